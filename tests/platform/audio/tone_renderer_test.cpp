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

}  // namespace
}  // namespace orvex
