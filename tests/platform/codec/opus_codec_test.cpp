#include "platform/codec/opus_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/realtime/rt_section.h"
#include "support/rt_calls/rt_calls.h"

namespace orvex {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The energy of `x` at `hz` (one bin of a discrete Fourier transform), relative to its whole
// energy: near 1 for a clean tone at that frequency.
double ToneShare(const std::vector<float>& x, double hz) {
    double re = 0, im = 0, all = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * kPi * hz * static_cast<double>(i) / 48000.0;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
        all += x[i] * x[i];
    }
    if (all == 0) return 0;
    return (re * re + im * im) * 2.0 / static_cast<double>(x.size()) / all;
}

TEST(OpusCodecTest, EveryFrameLengthCarriesATone) {
    for (const int frame : {120, 240, 480, 960}) {
        OpusFrameEncoder enc;
        ASSERT_TRUE(enc.Open({frame, OpusSettings::BitrateFor(frame), 5, 5})) << frame;
        OpusFrameDecoder dec;
        ASSERT_TRUE(dec.Open(frame));
        std::vector<float> in(frame), out(frame), heard;
        std::uint8_t packet[320];
        for (int f = 0; f < 48000 / frame; ++f) {
            for (int i = 0; i < frame; ++i)
                in[i] =
                    0.5f * static_cast<float>(std::sin(2 * kPi * 700.0 * (f * frame + i) / 48000));
            const std::size_t n = enc.Encode(in.data(), packet, sizeof packet);
            ASSERT_GT(n, 0u);
            ASSERT_LE(n, 320u);
            ASSERT_TRUE(dec.Decode(packet, n, out.data()));
            if (f * frame >= 4800) heard.insert(heard.end(), out.begin(), out.end());
        }
        EXPECT_GT(ToneShare(heard, 700.0), 0.9) << frame << " samples a frame";
    }
}

TEST(OpusCodecTest, RefusesWhatOpusHasNot) {
    OpusFrameEncoder enc;
    EXPECT_FALSE(enc.Open({100, 32000, 5, 5}));
    EXPECT_FALSE(enc.Open({240, 1000, 5, 5}));
    OpusFrameDecoder dec;
    EXPECT_FALSE(dec.Open(300));
    ASSERT_TRUE(dec.Open(240));
    std::vector<float> out(240, 1.0f);
    const std::uint8_t garbage[3] = {0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(dec.Decode(garbage, sizeof garbage, out.data()));
    for (const float s : out) ASSERT_EQ(s, 0.0f) << "a refused packet plays as silence";
}

// Encoding and decoding, concealment included, run per frame on real-time threads.
TEST(OpusCodecTest, PerFrameWorkAllocatesNothingAndTakesNoLock) {
    if (!test::RtCallsCounted()) GTEST_SKIP() << "the sanitizer owns the allocator";
    OpusFrameEncoder enc;
    ASSERT_TRUE(enc.Open({240, 32000, 5, 5}));
    OpusFrameDecoder dec;
    ASSERT_TRUE(dec.Open(240));
    float in[240], out[240];
    std::uint8_t packet[320];
    const test::RtCalls before = test::RtCalls::Now();
    {
        rt::Section section;
        for (int f = 0; f < 200; ++f) {
            for (int i = 0; i < 240; ++i)
                in[i] = 0.3f * static_cast<float>(std::sin(0.05 * (f * 240 + i)));
            const std::size_t n = enc.Encode(in, packet, sizeof packet);
            if (f % 7 == 3)
                dec.Conceal(out);
            else
                dec.Decode(packet, n, out);
        }
    }
    test::ExpectNoRtCalls(test::RtCalls::Now() - before, "Opus encode, decode and conceal");
}

}  // namespace
}  // namespace orvex
