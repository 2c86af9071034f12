// The receive audio's playback, driven as the output's callback drives it: Opus frames of a known
// signal (tone bursts) come in with their arrival times, and blocks are pulled with the monotonic
// time of their first sample. What comes out is compared with what went in.

#include "engine/receive_playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/codec/opus_codec.h"
#include "support/burst_alignment.h"
#include "support/jack_tone_source.h"

namespace orvex {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr double kNsPerSample = 1e9 / 48000.0;
constexpr int kFrame = 240;
constexpr std::int64_t kFrameNs = 5 * kMs;
constexpr std::int64_t kStationClock = 777 * 1000 * kMs;  // the station's clock, far from ours
constexpr std::int64_t kOurStart = 5000 * kMs;
constexpr std::int64_t kOutputLatency = 2 * kMs;
constexpr std::size_t kBlock = 64;

using Signal = test::JackToneSource;

struct Played {
    std::vector<float> out;
    std::int64_t firstNs = 0;  // our time of out[0]
    ReceiveStats stats;
};

// `frames` frames of the bursts, frame k arriving at `arrive(k)` (our clock; -1: lost); blocks
// pulled until every frame could have played. `before` runs ahead of each block.
Played Play(int frames, const std::function<std::int64_t(int)>& arrive,
            const ReceiveSettings& settings = {},
            const std::function<void(ReceivePlayback&, std::int64_t)>& before = nullptr) {
    OpusFrameEncoder encoder;
    EXPECT_TRUE(encoder.Open({kFrame, OpusSettings::BitrateFor(kFrame), 5, 5}));
    struct Sent {
        std::int64_t at;
        std::vector<std::uint8_t> packet, previous;
        int k;
    };
    std::vector<Sent> sent;
    std::vector<std::uint8_t> last;
    for (int k = 0; k < frames; ++k) {
        float pcm[kFrame];
        for (int i = 0; i < kFrame; ++i) pcm[i] = Signal::Sample(std::int64_t(k) * kFrame + i);
        std::uint8_t packet[link::kMaxAudioPacket];
        const std::size_t n = encoder.Encode(pcm, packet, sizeof packet);
        std::vector<std::uint8_t> p(packet, packet + n);
        const std::int64_t at = arrive(k);
        if (at >= 0) sent.push_back({at, p, last, k});
        last = p;
    }
    std::stable_sort(sent.begin(), sent.end(),
                     [](const Sent& a, const Sent& b) { return a.at < b.at; });

    ReceivePlayback playback;
    playback.SetSettings(settings);
    Played played;
    played.firstNs = kOurStart;
    std::size_t next = 0;
    const std::int64_t end = sent.empty() ? kOurStart : sent.back().at + 300 * kMs;
    for (std::int64_t b = 0;; ++b) {
        BlockClock clock;
        clock.nsPerSample = kNsPerSample;
        clock.firstSampleNs = kOurStart + std::int64_t(double(b * kBlock) * kNsPerSample);
        if (clock.firstSampleNs > end) break;
        const std::int64_t callbackNs = clock.firstSampleNs - kOutputLatency;
        while (next < sent.size() && sent[next].at <= callbackNs) {
            const Sent& s = sent[next++];
            link::AudioFrame f;
            f.sequence = std::uint32_t(s.k);
            f.captureMicros = std::uint64_t((kStationClock + s.k * kFrameNs) / 1000);
            f.frameSamples = kFrame;
            f.packet = s.packet.data();
            f.packetSize = s.packet.size();
            f.previous = s.previous.empty() ? nullptr : s.previous.data();
            f.previousSize = s.previous.size();
            playback.Deliver(f, s.at);
        }
        if (before) before(playback, clock.firstSampleNs);
        std::vector<float> block(kBlock, 0.0f);
        playback.MixInto(block.data(), kBlock, clock, 48000);
        played.out.insert(played.out.end(), block.begin(), block.end());
    }
    played.stats = playback.Stats();
    return played;
}

// Our time at which frame k is complete at the station and crosses a clean 10 ms path.
std::int64_t Clean(int k) { return kOurStart + 20 * kMs + (k + 1) * kFrameNs + 10 * kMs; }

TEST(ReceivePlayback, ACleanPathPlaysEveryBurstAtOneDelay) {
    const Played p = Play(400, Clean);  // two seconds, twenty bursts
    EXPECT_EQ(p.stats.counts.lost, 0u);
    EXPECT_EQ(p.stats.counts.received, 400u);
    const std::vector<test::BurstAt> bursts = test::FindBursts(p.out, 0.9);
    ASSERT_GE(bursts.size(), 19u);
    // Burst j starts at station sample j * 4800, i.e. at the capture time of frame 20 j.
    std::vector<double> delays;
    for (const test::BurstAt& b : bursts) {
        EXPECT_EQ(b.burst, bursts.front().burst + std::int64_t(&b - &bursts.front()))
            << "whole and in order";
        const double heardNs = double(p.firstNs) + double(b.position) * kNsPerSample;
        const double sentNs = double(kOurStart + 20 * kMs) + double(b.burst) * 100.0 * kMs;
        delays.push_back(heardNs - sentNs);
    }
    // The first frames teach the buffer the path's base only as they come: in the first gap the
    // delay may fall onto it (a quiet frame trimmed, unheard), and from then on it stays.
    EXPECT_LE(delays[1], delays[0] + 2 * kNsPerSample) << "it falls, never rises";
    for (std::size_t i = 1; i < delays.size(); ++i)
        EXPECT_NEAR(delays[i], delays[1], 2 * kNsPerSample)
            << "the delay moves by a sample at most";
    // The frame, the path, the guard and Opus's own 2.5 ms; the block that brings the frame.
    EXPECT_LT(delays[1], double(5 + 10 + 1 + 3 + 2) * kMs + kBlock * kNsPerSample);
}

TEST(ReceivePlayback, LossesAreRecoveredOrConcealedAndCounted) {
    // Single losses every 40 frames, and a burst of five at frame 310.
    const Played p = Play(600, [](int k) {
        if (k % 40 == 20) return std::int64_t(-1);
        if (k >= 310 && k < 315) return std::int64_t(-1);
        return Clean(k);
    });
    const audio::JitterCounts& c = p.stats.counts;
    EXPECT_EQ(c.lost, 15u + 5u);
    EXPECT_EQ(c.lost, c.recovered + c.concealed);
    EXPECT_GE(c.recovered, 13u) << "single losses after the first come back from the copy";
    EXPECT_GE(c.concealed, 4u) << "most of the burst is concealed";
}

TEST(ReceivePlayback, TheMuteCoversTheOwnSignalsEchoAndNothingElse) {
    // A key-down at 1.0 s and up at 1.3 s; the own signal comes back 40 ms later than that, plus
    // the buffer's cushion, the frame (the station sends it once it is whole) and the codec's
    // 2.5 ms; the hang is 100 ms. The same run without the mute is the reference.
    ReceiveSettings settings, unmuted;
    settings.hangMs = unmuted.hangMs = 100;
    unmuted.muteWhileKeying = false;
    const std::int64_t down = kOurStart + 1000 * kMs, up = kOurStart + 1300 * kMs;
    const auto run = [&](const ReceiveSettings& s) {
        bool told = false;
        return Play(500, Clean, s, [&](ReceivePlayback& pb, std::int64_t now) {
            pb.SetReturnDelayNs(40 * kMs);
            if (!told && now >= down) {
                pb.KeyEdge(true, down);
                told = true;
            }
            if (now >= up) pb.KeyEdge(false, up);
        });
    };
    const Played p = run(settings);
    const Played reference = run(unmuted);
    ASSERT_EQ(p.out.size(), reference.out.size());
    const auto peak = [&](const Played& x, std::int64_t fromNs, std::int64_t toNs) {
        float m = 0;
        for (std::size_t i = 0; i < x.out.size(); ++i) {
            const std::int64_t t = x.firstNs + std::int64_t(double(i) * kNsPerSample);
            if (t >= fromNs && t < toNs) m = std::max(m, std::fabs(x.out[i]));
        }
        return m;
    };
    const auto difference = [&](std::int64_t fromNs, std::int64_t toNs) {
        float m = 0;
        for (std::size_t i = 0; i < p.out.size(); ++i) {
            const std::int64_t t = p.firstNs + std::int64_t(double(i) * kNsPerSample);
            if (t >= fromNs && t < toNs) m = std::max(m, std::fabs(p.out[i] - reference.out[i]));
        }
        return m;
    };
    const std::int64_t echo = 40 * kMs + p.stats.delayNs + kFrameNs + 2500 * 1000;
    EXPECT_GT(peak(reference, down + echo, up + echo), 0.2f) << "the reference plays the mark";
    EXPECT_LT(difference(kOurStart, down + echo - 5 * kMs), 1e-6f)
        << "untouched until 5 ms before the key-down's echo";
    // The gain follows with a 2 ms time constant: 10 ms into the mute it is below 1 %.
    EXPECT_LT(peak(p, down + echo - 5 * kMs + 10 * kMs, up + echo + 100 * kMs), 0.01f)
        << "muted from the echo of the key-down to the hang after the key-up";
    EXPECT_LT(difference(up + echo + 100 * kMs + 20 * kMs, kOurStart + 2400 * kMs), 1e-3f)
        << "untouched again once the hang and the fade have passed";
}

TEST(ReceivePlayback, VolumeScalesAndOffIsSilent) {
    ReceiveSettings loud, half, off;
    loud.volume = 100;
    half.volume = 50;
    off.enabled = false;
    const auto peakOf = [](const Played& p) {
        float m = 0;
        for (const float s : p.out) m = std::max(m, std::fabs(s));
        return m;
    };
    const float full = peakOf(Play(100, Clean, loud));
    EXPECT_NEAR(full, Signal::kAmplitude, 0.1);
    EXPECT_NEAR(peakOf(Play(100, Clean, half)), full / 2, 0.05);
    EXPECT_EQ(peakOf(Play(100, Clean, off)), 0.0f);
}

}  // namespace
}  // namespace orvex
