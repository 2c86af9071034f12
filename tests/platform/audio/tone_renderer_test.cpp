// The switch handshake between the control thread and an audio thread pulling blocks.

#include "platform/audio/tone_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tone_formula.h"

namespace orvex {
namespace {

TEST(ToneRenderer, SoundingFollowsOnOffAndRunOut) {
    ToneRenderer r(ToneSynth(48000, 800, 0.001, 1.0));  // 48 samples
    std::vector<int32_t> buf(64);
    EXPECT_FALSE(r.Sounding());
    EXPECT_TRUE(r.RequestOn());
    EXPECT_TRUE(r.Sounding());
    EXPECT_FALSE(r.RequestOn());  // no restart while sounding
    r.Render(buf.data(), 32);
    EXPECT_TRUE(r.Sounding());
    r.Render(buf.data(), 32);  // ran out
    EXPECT_FALSE(r.Sounding());
    EXPECT_TRUE(r.RequestOn());  // the key still down starts it again
    EXPECT_TRUE(r.RequestOff());
    EXPECT_FALSE(r.RequestOff());
}

// An output keeps its sample schedule steady from the first edge it plays on: the block tells it
// whether it played one, not only whether its first sample did.
TEST(ToneRenderer, ABlockSaysWhetherItPlayedAnEdge) {
    ToneRenderer r(ToneSynth(48000, 800, 1.0, 1.0));
    std::vector<int32_t> buf(128);
    BlockClock clock{0, 1e9 / 48000};
    const auto next = [&] {
        const RenderBlock b = r.Render(buf.data(), buf.size(), &clock);
        clock.firstSampleNs += static_cast<int64_t>(128 * clock.nsPerSample);
        return b.switched;
    };
    EXPECT_FALSE(next());  // nothing asked
    r.RequestOn(static_cast<int64_t>(300 * clock.nsPerSample));
    EXPECT_FALSE(next());  // its sample is in the next block
    EXPECT_TRUE(next());   // ... mid-block, so `started` stays false
    EXPECT_FALSE(next());  // sounding, no new edge
    r.RequestOff();
    EXPECT_TRUE(next());
}

TEST(ToneRenderer, ConcurrentSwitchingAlwaysStartsAtPhaseZero) {
    // An audio thread renders blocks while this thread toggles the key as fast as it can. Every
    // block that takes up a ToneOn must begin with element 0 of the tone, every block after a
    // ToneOff must be silent, and nothing may race (run under the thread sanitizer build too).
    constexpr std::size_t kBlock = 32;
    ToneRenderer r(ToneSynth(48000, 1000, 10.0, 1.0));
    const auto formula = test::FormulaSamples(48000, 1000, 1.0, kBlock);
    std::atomic<bool> done{false};
    std::atomic<int> badBlocks{0};
    std::atomic<int> starts{0};

    std::thread audio([&] {
        std::vector<int32_t> buf(kBlock);
        while (!done.load()) {
            const RenderBlock b = r.Render(buf.data(), kBlock);
            if (b.started) {
                ++starts;
                if (buf != formula) ++badBlocks;
            }
            if (b.stopped) {
                for (int32_t s : buf)
                    if (s != 0) {
                        ++badBlocks;
                        break;
                    }
            }
        }
    });
    for (int i = 0; i < 20000; ++i) {
        r.RequestOn();
        r.SetLevel(static_cast<uint16_t>(i));
        r.RequestOff();
    }
    r.RequestOn();
    // Wait (without a clock) until the audio thread has taken up the last start.
    while (starts.load() == 0) std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_EQ(badBlocks.load(), 0);
}

// A change of period while the tone plays: a longer latency at once (the edges would come too
// late otherwise), a shorter one only once the tone is off and no edge waits, so no edge lands
// before the one it follows.
TEST(ToneRenderer, FollowsALongerLatencyAtOnceAndAShorterOneOnlyInASilence) {
    constexpr double kNs = 1e9 / 48000;
    ToneRenderer r(ToneSynth(48000, 701, 10.0, 1.0));
    r.SetLatencyNs(2'000'000);
    std::vector<int32_t> buf(64);
    BlockClock clock{1'000'000'000, kNs};
    const auto block = [&] {
        r.Render(buf.data(), buf.size(), &clock);
        clock.firstSampleNs += static_cast<int64_t>(64 * kNs);
    };
    // On, played: the tone sounds.
    r.RequestOn(clock.firstSampleNs - 2'000'000);
    block();
    ASSERT_FALSE(r.Quiet());
    EXPECT_TRUE(r.FollowLatency(22'000'000, clock.firstSampleNs));
    EXPECT_EQ(r.LatencyNs(), 22'000'000);
    // Shorter while sounding: kept.
    EXPECT_FALSE(r.FollowLatency(2'000'000, clock.firstSampleNs));
    // Off keyed now: it waits in the ring for its sample, 22 ms on; still kept.
    const int64_t offKeyed = clock.firstSampleNs;
    r.RequestOff(offKeyed);
    EXPECT_FALSE(r.FollowLatency(2'000'000, clock.firstSampleNs));
    while (clock.firstSampleNs < offKeyed + 22'000'000 + 2'000'000) block();
    ASSERT_TRUE(r.Quiet());
    // Off, but the next mark's edge already waits: kept (it would land 20 ms earlier).
    r.RequestOn(clock.firstSampleNs);
    EXPECT_FALSE(r.FollowLatency(2'000'000, clock.firstSampleNs));
    EXPECT_EQ(r.LatencyNs(), 22'000'000);
    r.RequestOff(clock.firstSampleNs + 1'000'000);
    while (clock.firstSampleNs < offKeyed + 2 * 22'000'000 + 4'000'000) block();
    ASSERT_TRUE(r.Quiet());
    // Off and nothing waiting: taken, and the next mark is keyed with it.
    EXPECT_TRUE(r.FollowLatency(2'000'000, clock.firstSampleNs));
    EXPECT_EQ(r.LatencyNs(), 2'000'000);
    EXPECT_FALSE(r.FollowLatency(2'000'000, clock.firstSampleNs));  // no change
}

}  // namespace
}  // namespace orvex
