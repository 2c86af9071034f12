// The sidetone's operations through a capture output: switching, run-out, volume, rebuilds.

#include "platform/audio/sidetone.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/audio/capture_output.h"
#include "tone_formula.h"

namespace orvex {
namespace {

using Switch = CaptureOutput::Switch;

// Each test plays the audio device's part itself: samples are made only when it calls Pull, so a
// key change falls at an exact sample index and nothing depends on a clock.
class SidetoneTest : public testing::Test {
protected:
    static constexpr uint32_t kRate = 48000;

    SidetoneTest() {
        auto capture = std::make_unique<CaptureOutput>();
        // The pointer is taken before the move, which leaves capture null. The sidetone owns the
        // output from then on.
        out = capture.get();
        tone = std::make_unique<Sidetone>(std::move(capture));
        // The format has to be set before a build: with a rate of 0 the tone comes out with length
        // 0.
        tone->SetToneFormat(kRate);
    }

    // Samples [from, from + n) of the recording.
    std::vector<int32_t> Recorded(std::size_t from, std::size_t n) const {
        // The range is not checked: from + n must not exceed the samples pulled so far, or the
        // iterators run past the end.
        const auto& s = out->Samples();
        return {s.begin() + static_cast<std::ptrdiff_t>(from),
                s.begin() + static_cast<std::ptrdiff_t>(from + n)};
    }
    // An n of 0 counts as silent, since all_of is true for an empty range.
    bool SilentFrom(std::size_t from, std::size_t n) const {
        const auto part = Recorded(from, n);
        return std::all_of(part.begin(), part.end(), [](int32_t s) { return s == 0; });
    }

    // Not owned; valid only as long as tone lives.
    CaptureOutput* out = nullptr;
    std::unique_ptr<Sidetone> tone;
};

TEST_F(SidetoneTest, BuiltToneIsSilentUntilToneOn) {
    ASSERT_TRUE(tone->BuildTone(800, 1.0, 1.0));
    EXPECT_EQ(tone->ToneLength(), 48000);
    // A built tone that is not keyed still delivers full blocks, filled with zeros.
    EXPECT_EQ(out->Pull(480), 480u);
    EXPECT_TRUE(SilentFrom(0, 480));
    EXPECT_TRUE(out->Switches().empty());
}

TEST_F(SidetoneTest, ToneOnStartsAtPhaseZeroAndSecondToneOnChangesNothing) {
    ASSERT_TRUE(tone->BuildTone(1000, 1.0, 1.0));
    out->Pull(100);  // key up for a while
    tone->ToneOn();
    out->Pull(300);
    tone->ToneOn();  // still held: the tone goes on from where it is
    out->Pull(300);
    EXPECT_EQ(out->Switches(), (std::vector<Switch>{{100, true}}));
    // The comparison runs across the second ToneOn, at sample 400. That is 300 samples or 6.25
    // periods into the tone, near a peak, so a restart at zero there would show.
    EXPECT_EQ(Recorded(100, 600), test::FormulaSamples(kRate, 1000, 1.0, 600));
    EXPECT_EQ(out->Samples()[100], 0);
    // At 1000 Hz a period is 48 samples, so the first peak lies 12 samples after the start at 100.
    EXPECT_NEAR(out->Samples()[112], 2147483647.0, 4.0);
}

TEST_F(SidetoneTest, EveryKeyDownStartsAgainFromPhaseZero) {
    // A period at 800 Hz is 60 samples, so each key-up after 250 samples cuts the tone 10 samples
    // into its fifth period. A phase carried over to the next key-down would not match the
    // formula.
    ASSERT_TRUE(tone->BuildTone(800, 1.0, 1.0));
    const auto formula = test::FormulaSamples(kRate, 800, 1.0, 250);
    for (int key = 0; key < 3; ++key) {
        SCOPED_TRACE(key);
        // The recording keeps growing, so each pass notes where its own stretch begins: 0, 327 and
        // 654.
        const std::size_t at = out->Samples().size();
        tone->ToneOn();
        out->Pull(250, 64);
        EXPECT_EQ(Recorded(at, 250), formula);
        tone->ToneOff();
        out->Pull(77);
        EXPECT_TRUE(SilentFrom(at + 250, 77));
    }
}

TEST_F(SidetoneTest, ToneOffTwiceChangesNothingTheSecondTime) {
    ASSERT_TRUE(tone->BuildTone(800, 1.0, 1.0));
    tone->ToneOn();
    out->Pull(200);
    tone->ToneOff();
    out->Pull(100);
    tone->ToneOff();
    out->Pull(100);
    EXPECT_EQ(out->Switches(), (std::vector<Switch>{{0, true}, {200, false}}));
    EXPECT_TRUE(SilentFrom(200, 200));
    EXPECT_FALSE(tone->IsSounding());
}

// With no ToneOn before it, a ToneOff leaves no entry in the switch log.
TEST_F(SidetoneTest, ToneOffWhileSilentAfterBuildChangesNothing) {
    ASSERT_TRUE(tone->BuildTone(800, 1.0, 1.0));
    tone->ToneOff();
    out->Pull(100);
    EXPECT_TRUE(out->Switches().empty());
}

TEST_F(SidetoneTest, OffAndOnBetweenTwoBlocksRestartsThePhase) {
    // A key-up and key-down shorter than one device block must still start a fresh tone.
    ASSERT_TRUE(tone->BuildTone(800, 1.0, 1.0));
    tone->ToneOn();
    out->Pull(150);
    tone->ToneOff();
    tone->ToneOn();
    out->Pull(150);
    // 150 samples are 2.5 periods. A tone running on would also be near zero here but heading
    // down, so it takes the samples that follow to prove the restart.
    EXPECT_EQ(Recorded(150, 150), test::FormulaSamples(kRate, 800, 1.0, 150));
    // The key-up has no entry of its own: both requests come before the next Pull, which takes
    // them up as a single new start.
    EXPECT_EQ(out->Switches(), (std::vector<Switch>{{0, true}, {150, true}}));
}

TEST_F(SidetoneTest, HeldKeyFallsSilentAtTheBuiltLengthThenSwitchesAsUsual) {
    // 1/100 s = 480 samples stands in for the 1800 s and 10 s tones of the program.
    ASSERT_TRUE(tone->BuildTone(800, 0.01, 1.0));
    ASSERT_EQ(tone->ToneLength(), 480);
    tone->ToneOn();
    out->Pull(1000, 128);
    EXPECT_EQ(Recorded(0, 480), test::FormulaSamples(kRate, 800, 1.0, 480));
    EXPECT_TRUE(SilentFrom(480, 520));
    // Running out ends the sounding state by itself, with no ToneOff. That is why the next ToneOn
    // is accepted and not ignored as a repeat.
    EXPECT_FALSE(tone->IsSounding());

    // Key still down: a ToneOn now plays the tone again from its beginning...
    tone->ToneOn();
    out->Pull(200);
    EXPECT_EQ(Recorded(1000, 200), test::FormulaSamples(kRate, 800, 1.0, 200));
    // ...and the usual off and on follow.
    tone->ToneOff();
    out->Pull(50);
    EXPECT_TRUE(SilentFrom(1200, 50));
    // The run-out at sample 480 is not in the log; only key requests are.
    EXPECT_EQ(out->Switches(), (std::vector<Switch>{{0, true}, {1000, true}, {1200, false}}));
}

TEST_F(SidetoneTest, ToneOffThenOnAfterRunOutWorkAsUsual) {
    ASSERT_TRUE(tone->BuildTone(800, 0.01, 1.0));
    tone->ToneOn();
    out->Pull(600);
    tone->ToneOff();
    out->Pull(10);
    tone->ToneOn();
    out->Pull(100);
    EXPECT_EQ(Recorded(610, 100), test::FormulaSamples(kRate, 800, 1.0, 100));
    // The ToneOff at 600 is logged although the tone had already run out at 480. After a build
    // with no key-down, by contrast, a ToneOff is not logged.
    EXPECT_EQ(out->Switches(), (std::vector<Switch>{{0, true}, {600, false}, {610, true}}));
}

TEST_F(SidetoneTest, ToneRunningOutMidBlockLeavesTheRestSilent) {
    ASSERT_TRUE(tone->BuildTone(800, 0.01, 1.0));
    tone->ToneOn();
    out->Pull(500);  // one block past the end
    EXPECT_EQ(Recorded(0, 480), test::FormulaSamples(kRate, 800, 1.0, 480));
    EXPECT_TRUE(SilentFrom(480, 20));
}

// Three stretches of 48 samples, one full period each, are pulled at volumes 100, 50 and 0.
// Samples() holds the tone before the volume is applied and Played() holds it afterwards, so the
// volume must alter the second without disturbing the phase of the first.
TEST_F(SidetoneTest, VolumeAppliesAtOnceAlsoDuringATone) {
    ASSERT_TRUE(tone->BuildTone(1000, 1.0, 1.0));
    tone->SetToneVolume(100);
    tone->ToneOn();
    out->Pull(48);
    tone->SetToneVolume(50);
    out->Pull(48);
    tone->SetToneVolume(0);
    out->Pull(48);

    const auto formula = test::FormulaSamples(kRate, 1000, 1.0, 144);
    EXPECT_EQ(out->Samples(), formula);  // the formula values, whatever the volume
    const auto& played = out->Played();
    for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(played[i], formula[i]);
    // Volume 50 is slightly less than half: 50 * 65535 / 100 = 32767.5 is truncated to 32767. The
    // 0.5 tolerance leaves room only for rounding to a whole sample.
    const double half = 32767.0 / 65535.0;
    for (std::size_t i = 48; i < 96; ++i) EXPECT_NEAR(played[i], formula[i] * half, 0.5) << i;
    for (std::size_t i = 96; i < 144; ++i) EXPECT_EQ(played[i], 0) << i;
    EXPECT_EQ(tone->ToneVolume(), 0u);
}

TEST_F(SidetoneTest, VolumeIsKeptAcrossARebuild) {
    tone->SetToneVolume(50);
    ASSERT_TRUE(tone->BuildTone(1000, 1.0, 1.0));
    tone->ToneOn();
    // 13 samples reach just as far as index 12, the first peak at 1000 Hz, where the gain is
    // easiest to read.
    out->Pull(13);
    EXPECT_NEAR(out->Played()[12], 2147483647.0 * 32767.0 / 65535.0, 4.0);
}

TEST_F(SidetoneTest, RebuildWhileSoundingStopsTheToneAndLeavesOneOpenOutput) {
    ASSERT_TRUE(tone->BuildTone(800, 1800.0, 1.0));
    tone->ToneOn();
    out->Pull(300);
    ASSERT_TRUE(tone->BuildTone(1000, 10.0, 1.0));  // frequency changed during a key-down
    // One more open than closes means that the rebuild closed the old stream. The next check
    // covers the order, as a new stream opened before the old one was closed would give the same
    // difference.
    EXPECT_EQ(out->Opens() - out->Closes(), 1);
    EXPECT_EQ(out->OpenedWhileOpen(), 0);
    EXPECT_TRUE(out->IsOpen());
    EXPECT_EQ(tone->ToneLength(), 480000);
    EXPECT_FALSE(tone->IsSounding());

    out->Pull(100);  // the old tone is gone and the new one waits for a key-down
    EXPECT_TRUE(SilentFrom(300, 100));
    tone->ToneOn();
    out->Pull(100);
    // The new tone starts at 400: 300 samples of the old tone, then 100 of silence. A rebuild does
    // not carry the held key over.
    EXPECT_EQ(Recorded(400, 100), test::FormulaSamples(kRate, 1000, 1.0, 100));
}

TEST_F(SidetoneTest, ManyRebuildsNeverLeaveMoreThanOneOpenOutput) {
    // This makes 17 builds, and each one after the first interrupts a tone that is still sounding.
    for (int f = 400; f <= 1200; f += 50) {
        ASSERT_TRUE(tone->BuildTone(f, 10.0, 1.0));
        tone->ToneOn();
        out->Pull(10);
        EXPECT_EQ(out->Opens() - out->Closes(), 1);
    }
    EXPECT_EQ(out->OpenedWhileOpen(), 0);
    tone->ToneClose();
    EXPECT_EQ(out->Opens(), out->Closes());
    EXPECT_FALSE(out->IsOpen());
}

TEST_F(SidetoneTest, ToneCloseReleasesTheOutputAndLaterSwitchesDoNothing) {
    ASSERT_TRUE(tone->BuildTone(800, 1.0, 1.0));
    tone->ToneOn();
    tone->ToneClose();
    EXPECT_FALSE(out->IsOpen());
    EXPECT_EQ(out->Closes(), 1);
    tone->ToneOn();
    tone->ToneOff();
    tone->SetToneVolume(30);
    // A closed output delivers no samples at all, unlike an open one with the key up, which
    // delivers zeros.
    EXPECT_EQ(out->Pull(100), 0u);
    tone->ToneClose();  // twice: nothing more
    EXPECT_EQ(out->Closes(), 1);
}

TEST_F(SidetoneTest, ToneCloseAndSwitchesWithoutABuildDoNothing) {
    tone->ToneOn();
    tone->ToneOff();
    tone->ToneClose();
    EXPECT_EQ(out->Opens(), 0);
    // Closing reaches the output only if a build has opened it.
    EXPECT_EQ(out->Closes(), 0);
    EXPECT_FALSE(tone->IsBuilt());
}

TEST_F(SidetoneTest, NoDeviceLeavesTheToneSilentAndEverythingElseWorking) {
    out->SetOpenFails(true);
    EXPECT_FALSE(tone->BuildTone(800, 1800.0, 1.0));
    EXPECT_FALSE(tone->IsBuilt());
    tone->SetToneVolume(80);
    tone->ToneOn();
    tone->ToneOff();
    tone->ToneClose();
    // An open that failed is not paired with a close.
    EXPECT_EQ(out->Closes(), 0);
    // ToneVolume() gives the packed level, not the percentage. It is kept even though no device
    // was open to receive it.
    EXPECT_EQ(tone->ToneVolume(), ToneVolumeLevel(80));

    // A device that turns up is used at the next build (the next frequency change).
    out->SetOpenFails(false);
    EXPECT_TRUE(tone->BuildTone(800, 10.0, 1.0));
    tone->ToneOn();
    EXPECT_EQ(out->Pull(10), 10u);
}

TEST_F(SidetoneTest, BuildWithoutAFormatDoesNotSound) {
    Sidetone fresh(std::make_unique<CaptureOutput>());
    EXPECT_EQ(fresh.ToneFormat().nSamplesPerSec, 0u);
    fresh.BuildTone(800, 10.0, 1.0);
    EXPECT_EQ(fresh.ToneLength(), 0);
    fresh.ToneOn();
    // The cast holds because fresh was constructed with a CaptureOutput just above.
    auto& capture = static_cast<CaptureOutput&>(fresh.Output());
    capture.Pull(100);
    // This also passes if nothing was recorded, so the build may either refuse to open or open and
    // stay silent.
    EXPECT_TRUE(std::all_of(capture.Samples().begin(), capture.Samples().end(),
                            [](int32_t s) { return s == 0; }));
}

// Lends a capture that outlives the sidetone using it.
class LentOutput : public AudioOutput {
public:
    // The sidetone owns and destroys this wrapper, not the capture behind it, so the capture's
    // counters can still be read after the sidetone is gone.
    explicit LentOutput(CaptureOutput& capture) : capture_(capture) {}
    bool Open(const WaveFormat& f, ToneRenderer& r) override { return capture_.Open(f, r); }
    void Close() override { capture_.Close(); }
    bool IsOpen() const override { return capture_.IsOpen(); }

private:
    CaptureOutput& capture_;
};

TEST(SidetoneLifetime, DestroyingTheSidetoneClosesItsOutput) {
    CaptureOutput capture;
    {
        Sidetone tone(std::make_unique<LentOutput>(capture));
        tone.SetToneFormat(48000);
        ASSERT_TRUE(tone.BuildTone(800, 1.0, 1.0));
        tone.ToneOn();
        capture.Pull(10);
    }
    // The tone was still sounding when the scope ended, with no ToneClose before it; the
    // destructor alone must have closed the output, and only once.
    EXPECT_FALSE(capture.IsOpen());
    EXPECT_EQ(capture.Opens(), 1);
    EXPECT_EQ(capture.Closes(), 1);
}

}  // namespace
}  // namespace orvex
