// The format record and the volume level passed to the output.

#include <gtest/gtest.h>

#include "platform/audio/capture_output.h"
#include "platform/audio/sidetone.h"
#include "platform/audio/wave_format.h"

namespace orvex {
namespace {

// The derived fields must agree with each other: one channel of 32 bits makes a 4-byte block, and
// 4 bytes times the rate gives the bytes per second, 192000 at 48000 Hz. Tag 1 is plain PCM, which
// needs no extra bytes after the record.
TEST(ToneFormat, DescribesMono32BitPcmAtTheGivenRate) {
    for (uint32_t rate : {48000u, 44100u, 8000u, 96000u}) {
        SCOPED_TRACE(rate);
        const WaveFormat f = MakeToneFormat(rate);
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.nChannels, 1);
        EXPECT_EQ(f.nSamplesPerSec, rate);
        EXPECT_EQ(f.nAvgBytesPerSec, 4 * rate);
        EXPECT_EQ(f.nBlockAlign, 4);
        EXPECT_EQ(f.wBitsPerSample, 32);
        EXPECT_EQ(f.cbSize, 0);
    }
}

TEST(ToneFormat, SetToneFormatFillsTheRecordTheOutputIsOpenedWith) {
    auto capture = std::make_unique<CaptureOutput>();
    CaptureOutput* out = capture.get();
    Sidetone tone(std::move(capture));
    tone.SetToneFormat(48000);
    EXPECT_EQ(tone.ToneFormat().nAvgBytesPerSec, 192000u);
    EXPECT_EQ(tone.ToneFormat().nBlockAlign, 4);
    ASSERT_TRUE(tone.BuildTone(800, 1.0, 1.0));
    // Compares the whole record as the output received it at the build, not just the sidetone's
    // own copy.
    EXPECT_EQ(out->Format(), MakeToneFormat(48000));
}

// The level is volume * 65535 / 100 with the fraction dropped, written to both the low and the
// high 16 bits. Volume 50 gives 32767.5, hence 32767 or 0x7FFF in each half.
TEST(ToneVolume, LevelIsTruncatedAndPackedInBothHalves) {
    struct Case {
        int volume;
        uint32_t packed;
    };
    const Case cases[] = {
        {100, 0xFFFFFFFFu},
        {50, 0x7FFF7FFFu},
        {1, 0x028F028Fu},  // 655 = 0x028F
        {0, 0u},
        {99, 0xFD6FFD6Fu},  // 64879 = 0xFD6F
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(ToneVolumeLevel(c.volume), c.packed);
        EXPECT_EQ(ToneVolumeLevel(c.volume) & 0xFFFF, ToneVolumeLevel(c.volume) >> 16);
    }
    EXPECT_EQ(ToneVolumeLevel(1) & 0xFFFF, 655u);
    EXPECT_EQ(ToneVolumeLevel(50) & 0xFFFF, 32767u);
}

TEST(ToneVolume, OutOfRangeVolumeKeepsThe16BitRuleWithoutOverflow) {
    // The level is the low 16 bits of the truncated quotient; a huge volume must not overflow
    // the multiplication on the way there.
    EXPECT_EQ(ToneVolumeLevel(200), 0xFFFEFFFEu);  // 131070 -> 0xFFFE
    // The product is 65,535,000,000, too large for 32 bits, so it is formed in 64. The quotient
    // 655,350,000 has the low 16 bits 0xD8F0.
    const int64_t big = (static_cast<int64_t>(1000000) * 65535) / 100;
    // Widened to 32 bits unsigned again, so that the shift by 16 below is not done in signed int.
    const auto low = static_cast<uint32_t>(static_cast<uint16_t>(big));
    EXPECT_EQ(ToneVolumeLevel(1000000), low << 16 | low);
}

}  // namespace
}  // namespace orvex
