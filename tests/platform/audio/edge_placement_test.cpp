// Where a timed edge sounds: at its step's time plus the output's latency, at that exact sample
// inside whichever block covers it, whatever the block size. A capture output with a made-up
// clock stands for the device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/audio/capture_output.h"
#include "platform/audio/sidetone.h"
#include "tone_formula.h"

namespace orvex {
namespace {

using Switch = CaptureOutput::Switch;

constexpr uint32_t kRate = 48000;
constexpr int64_t kOrigin = 5'000'000'000;  // the made-up clock's time of the first sample

// The time of sample n of the capture, as its clock tells it (n / S exactly).
int64_t TimeOfSample(int64_t n) { return kOrigin + n * 1'000'000'000 / kRate; }

class EdgePlacement : public testing::Test {
protected:
    void Build(int64_t latencyNs, double rampMs = 0.0, double seconds = 10.0) {
        auto capture = std::make_unique<CaptureOutput>();
        out = capture.get();
        out->UseClock(kOrigin, latencyNs);
        tone = std::make_unique<Sidetone>(std::move(capture));
        tone->SetToneFormat(kRate);
        tone->SetRampMs(rampMs);
        ASSERT_TRUE(tone->BuildTone(1000, seconds, 1.0));
    }
    bool Silent(std::size_t from, std::size_t n) const {
        const auto& s = out->Samples();
        return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                           s.begin() + static_cast<std::ptrdiff_t>(from + n),
                           [](int32_t v) { return v == 0; });
    }
    std::vector<int32_t> Recorded(std::size_t from, std::size_t n) const {
        const auto& s = out->Samples();
        return {s.begin() + static_cast<std::ptrdiff_t>(from),
                s.begin() + static_cast<std::ptrdiff_t>(from + n)};
    }

    CaptureOutput* out = nullptr;
    std::unique_ptr<Sidetone> tone;
};

// Marks and gaps keyed at 1 ms ticks, 30/30 ms and an odd 7 ticks of 3 ms, played through blocks
// of every size a device may use: each edge lands on the sample of its time plus the latency.
TEST_F(EdgePlacement, EveryEdgeSoundsAtItsSampleWhateverTheBlock) {
    struct Case {
        std::size_t block;
        int64_t tickNs;
        int ticksOn;
        int ticksOff;
    };
    const Case cases[] = {{32, 1'000'000, 1, 1},   {64, 30'000'000, 1, 1},
                          {256, 30'000'000, 1, 1}, {1024, 30'000'000, 1, 1},
                          {1024, 1'000'000, 1, 2}, {441, 3'000'000, 7, 3},
                          {1, 5'000'000, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << " tick " << c.tickNs);
        const int64_t latency = static_cast<int64_t>(c.block) * 1'000'000'000 / kRate + 1'000'000;
        Build(latency);
        // Edges are given as a keying thread would: before the block that plays them is pulled.
        std::vector<Switch> expected;
        int64_t t = TimeOfSample(100) - latency + 3'333;  // between two samples
        const int64_t endTime = TimeOfSample(48000);
        std::size_t pulled = 0;
        while (t + latency < endTime - 100'000'000) {
            const int64_t on = t;
            const int64_t off = t + c.ticksOn * c.tickNs;
            tone->ToneOn(on);
            tone->ToneOff(off);
            for (const int64_t edge : {on, off}) {
                const double pos = static_cast<double>(edge + latency - kOrigin) * kRate / 1e9;
                expected.push_back({static_cast<int64_t>(std::floor(pos + 0.5)), edge == on});
            }
            t = off + c.ticksOff * c.tickNs;
            // Pull up to the block holding the next edge's time (never past it).
            const auto upTo = static_cast<std::size_t>(static_cast<double>(t - kOrigin) * kRate /
                                                       1e9 / static_cast<double>(c.block)) *
                              c.block;
            if (upTo > pulled) pulled += out->Pull(upTo - pulled, c.block);
        }
        out->Pull(48000 - pulled, c.block);
        // Within half a sample of the exact edge (the clock's rounding), and so each mark and
        // gap of its keyed length to the sample.
        ASSERT_EQ(out->Switches().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(out->Switches()[i].on, expected[i].on);
            EXPECT_LE(std::llabs(out->Switches()[i].position - expected[i].position), 1) << i;
        }
        for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
            const int64_t keyed = expected[i + 1].position - expected[i].position;
            const int64_t heard = out->Switches()[i + 1].position - out->Switches()[i].position;
            EXPECT_LE(std::llabs(heard - keyed), 1) << i;
        }
        // Each mark is the tone from phase 0, silence around it.
        const auto first = static_cast<std::size_t>(out->Switches()[0].position);
        const auto second = static_cast<std::size_t>(out->Switches()[1].position);
        EXPECT_TRUE(Silent(0, first));
        EXPECT_EQ(Recorded(first, second - first),
                  test::FormulaSamples(kRate, 1000, 1.0, second - first));
        EXPECT_TRUE(Silent(second, static_cast<std::size_t>(out->Switches()[2].position) - second));
        EXPECT_EQ(tone->LateEdges(), 0u);
        EXPECT_EQ(tone->DroppedEdges(), 0u);
    }
}

TEST_F(EdgePlacement, AnEdgeWhoseSampleHasGonePlaysAtOnceAndIsCounted) {
    const int64_t latency = 2'000'000;  // 96 samples
    Build(latency);
    out->Pull(1000, 64);
    // Its sample (500) went out long ago: it plays at the next block's first sample.
    tone->ToneOn(TimeOfSample(500) - latency);
    out->Pull(64, 64);
    // In time again: at its own sample inside the next block.
    tone->ToneOff(TimeOfSample(1100) - latency);
    out->Pull(128, 64);
    EXPECT_EQ(out->Switches(), (std::vector<Switch>{{1000, true}, {1100, false}}));
    EXPECT_EQ(Recorded(1000, 100), test::FormulaSamples(kRate, 1000, 1.0, 100));
    EXPECT_EQ(tone->LateEdges(), 1u);
}

TEST_F(EdgePlacement, AnEdgeAfterTheBlockWaitsForItsBlock) {
    Build(0);
    tone->ToneOn(TimeOfSample(200));
    out->Pull(128, 64);
    EXPECT_TRUE(out->Switches().empty());
    EXPECT_TRUE(tone->IsSounding());  // the control side has switched; the sound follows
    out->Pull(128, 64);
    EXPECT_EQ(out->Switches(), (std::vector<Switch>{{200, true}}));
    EXPECT_TRUE(Silent(0, 200));
    EXPECT_EQ(Recorded(200, 56), test::FormulaSamples(kRate, 1000, 1.0, 56));
}

TEST_F(EdgePlacement, AFullRingDropsEdgesWithoutBlockingAndTheLastSwitchStillHolds) {
    Build(0);
    // Far more edges than the ring holds, with no block pulled in between; the last is a
    // key-up, which must not be lost for good: a stuck tone would be the worst outcome.
    const std::size_t pairs = ToneRenderer::kEdgeCapacity;
    for (std::size_t i = 0; i < pairs; ++i) {
        tone->ToneOn(TimeOfSample(static_cast<int64_t>(10 + 20 * i)));
        tone->ToneOff(TimeOfSample(static_cast<int64_t>(20 + 20 * i)));
    }
    EXPECT_EQ(tone->DroppedEdges(), 2 * pairs - ToneRenderer::kEdgeCapacity);
    out->Pull(4096, 256);
    // The edges that fitted played at their samples, then the dropped ones' last switch.
    ASSERT_GE(out->Switches().size(), 2u);
    EXPECT_EQ(out->Switches()[0], (Switch{10, true}));
    EXPECT_EQ(out->Switches()[1], (Switch{20, false}));
    EXPECT_FALSE(out->Switches().back().on);
    EXPECT_TRUE(Silent(static_cast<std::size_t>(out->Switches().back().position) + 1, 1000));
    // And the ring works as before afterwards.
    tone->ToneOn(TimeOfSample(5000));
    out->Pull(1024, 256);
    EXPECT_EQ(out->Switches().back(), (Switch{5000, true}));
}

TEST_F(EdgePlacement, RiseAndFallFollowARaisedCosineFromTheEdgeSample) {
    struct Case {
        double rampMs;
        std::size_t block;
    };
    for (const Case c : {Case{1.0, 64}, Case{5.0, 1024}, Case{10.0, 128}}) {
        SCOPED_TRACE(c.rampMs);
        Build(0, c.rampMs);
        const auto ramp = static_cast<std::size_t>(std::lround(c.rampMs * kRate / 1000));
        const std::size_t on = 300;
        const std::size_t off = on + 2400;  // 50 ms mark
        tone->ToneOn(TimeOfSample(on));
        tone->ToneOff(TimeOfSample(off));
        out->Pull(off + ramp + 2048, c.block);
        const auto formula = test::FormulaSamples(kRate, 1000, 1.0, off - on + ramp);
        const auto& s = out->Samples();
        EXPECT_TRUE(Silent(0, on));
        for (std::size_t k = 0; k < off - on + ramp; ++k) {
            double level = 1.0;
            if (k < ramp) level = 0.5 * (1.0 - std::cos(std::numbers::pi * k / ramp));
            if (k >= off - on)
                level = 0.5 * (1.0 + std::cos(std::numbers::pi * (k - (off - on)) / ramp));
            ASSERT_NEAR(s[on + k], formula[k] * level, 1.0) << k;
        }
        EXPECT_TRUE(Silent(off + ramp, 2048));
    }
}

TEST_F(EdgePlacement, NoRampKeepsTheFormulaSampleForSample) {
    Build(0, 0.0);
    tone->ToneOn(TimeOfSample(10));
    tone->ToneOff(TimeOfSample(1010));
    out->Pull(2000, 256);
    EXPECT_EQ(Recorded(10, 1000), test::FormulaSamples(kRate, 1000, 1.0, 1000));
    EXPECT_TRUE(Silent(1010, 990));
}

}  // namespace
}  // namespace orvex
