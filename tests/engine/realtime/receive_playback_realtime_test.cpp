// The receive audio's playback runs in the output's callback: per block it must not allocate,
// free or lock, whatever the frames do (in order, lost, late, a mute, a change of frame length).
// The link's hand-over (Deliver) is counted too: it copies into the fixed ring only.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/receive_playback.h"
#include "platform/codec/opus_codec.h"
#include "platform/realtime/rt_section.h"
#include "support/rt_calls/rt_calls.h"

namespace orvex {
namespace {

TEST(ReceivePlaybackRealtime, MixingAllocatesNothingAndTakesNoLock) {
    if (!test::RtCallsCounted()) GTEST_SKIP() << "the sanitizer owns the allocator";
    OpusFrameEncoder enc5, enc10;
    ASSERT_TRUE(enc5.Open({240, 48000, 5, 5}));
    ASSERT_TRUE(enc10.Open({480, 32000, 5, 5}));
    ReceivePlayback playback;
    float pcm[480];
    std::uint8_t packet[320], previous[320];
    std::size_t previousSize = 0;
    const test::RtCalls before = test::RtCalls::Now();
    std::int64_t now = 1'000'000'000;
    std::uint32_t seq = 0;
    for (int block = 0; block < 3000; ++block) {
        rt::Section section;
        const bool tens = block >= 2000;  // the station restarted with 10 ms frames
        const int frame = tens ? 480 : 240;
        if (block % (frame / 64 + 1) == 0) {
            for (int i = 0; i < frame; ++i)
                pcm[i] = 0.3f * std::sin(0.05f * float(seq * frame + i));
            const std::size_t n = (tens ? enc10 : enc5).Encode(pcm, packet, sizeof packet);
            link::AudioFrame f;
            f.sequence = seq++;
            f.captureMicros = std::uint64_t(now / 1000);
            f.frameSamples = frame;
            f.packet = packet;
            f.packetSize = n;
            f.previous = previousSize ? previous : nullptr;
            f.previousSize = previousSize;
            if (block % 97 != 5) playback.Deliver(f, now + 3'000'000);  // now and then lost
            std::copy(packet, packet + n, previous);
            previousSize = n;
        }
        if (block == 1000) playback.KeyEdge(true, now);
        if (block == 1200) playback.KeyEdge(false, now);
        float out[64] = {};
        BlockClock clock{now + 5'000'000, 1e9 / 48000};
        playback.MixInto(out, 64, clock, 48000);
        now += 64 * 1'000'000'000LL / 48000;
    }
    test::ExpectNoRtCalls(test::RtCalls::Now() - before, "the receive audio's playback");
    EXPECT_GT(playback.Stats().counts.received, 500u);
}

}  // namespace
}  // namespace orvex
