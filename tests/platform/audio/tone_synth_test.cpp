// The synthesiser against the tone formula, and its rounding and length rules.

#include "platform/audio/tone_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tone_formula.h"

namespace orvex {
namespace {

// Takes the synth by reference and moves it on by n samples, so a second call continues where the
// first stopped. Asking for more than the built length is allowed; the rest is zeros.
std::vector<int32_t> Synthesise(ToneSynth& synth, std::size_t n) {
    std::vector<int32_t> out(n);
    for (auto& s : out) s = synth.Next();
    return out;
}

// Ties must round as nearbyint does in its default mode, because the formula samples are made with
// it and are compared for exact equality. The last two cases are ties near full scale, which a
// double still holds exactly.
TEST(RoundSampleHalfEven, TiesGoToTheEvenNeighbour) {
    struct Case {
        double in, out;
    };
    const Case cases[] = {{0.5, 0.0},
                          {1.5, 2.0},
                          {2.5, 2.0},
                          {-0.5, -0.0},
                          {-1.5, -2.0},
                          {-2.5, -2.0},
                          {2.4999, 2.0},
                          {2.5001, 3.0},
                          {-2.6, -3.0},
                          {7.0, 7.0},
                          {2147483646.5, 2147483646.0},
                          {-2147483646.5, -2147483646.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Equality treats -0.0 and 0.0 as the same, so the sign of a zero result is not checked.
        EXPECT_EQ(RoundSampleHalfEven(c.in), c.out);
    }
}

// Converting a double outside the int32_t range, or a NaN, is undefined in C++, so both have to be
// caught before the cast.
TEST(SampleFromDouble, SaturatesAndSilencesNaN) {
    EXPECT_EQ(SampleFromDouble(2147483647.0), 2147483647);
    EXPECT_EQ(SampleFromDouble(3.0e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(SampleFromDouble(-3.0e9), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(SampleFromDouble(std::nan("")), 0);
}

TEST(ToneLength, IsTheRoundedProductOfRateAndSeconds) {
    struct Case {
        uint32_t rate;
        double seconds;
        int64_t length;
    };
    const Case cases[] = {
        {48000, 1800.0, 86400000},  // the tone built at start
        {48000, 10.0, 480000},      // the tone built after a frequency change
        {48000, 1.0, 48000},
        {44100, 0.5, 22050},
        {3, 0.5, 2},  // 1.5 rounds to even
        {5, 0.5, 2},  // 2.5 rounds to even
        {48000, 0.0, 0},
        {48000, -1.0, 0},
        {0, 10.0, 0},  // no format set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.seconds << " s");
        EXPECT_EQ(ToneLengthFor(c.rate, c.seconds), c.length);
        // The constructor must arrive at the same length as the free function.
        EXPECT_EQ(ToneSynth(c.rate, 800, c.seconds, 1.0).Length(), c.length);
    }
    EXPECT_EQ(ToneLengthFor(48000, std::nan("")), 0);
    EXPECT_GT(ToneLengthFor(48000, 1e300), 0);  // capped, not undefined
}

TEST(ToneSynth, MatchesTheFormulaSampleForSample) {
    struct Case {
        uint32_t rate;
        int frequency;
        double amplitude;
    };
    const Case cases[] = {{48000, 1000, 1.0},
                          {48000, 800, 1.0},
                          {44100, 700, 1.0},
                          {8000, 440, 0.5},
                          {96000, 1234, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frequency << " Hz tone");
        // One second is built and c.rate samples are drawn, so the comparison covers the tone
        // exactly to its end.
        ToneSynth synth(c.rate, c.frequency, 1.0, c.amplitude);
        const auto got = Synthesise(synth, c.rate);
        // Equality is exact, with no tolerance. Changing the order of the floating-point
        // operations in the synth can alter a last bit and fail here.
        EXPECT_EQ(got, test::FormulaSamples(c.rate, c.frequency, c.amplitude, c.rate));
    }
}

TEST(ToneSynth, OneSecondAt1000HzStartsAtZeroAndPeaksAtAQuarterPeriod) {
    ToneSynth synth(48000, 1000, 1.0, 1.0);
    ASSERT_EQ(synth.Length(), 48000);
    const auto got = Synthesise(synth, 48000);
    EXPECT_EQ(got[0], 0);
    // A period is 48 samples, so the peak is at 12 and the trough at 36.
    EXPECT_NEAR(static_cast<double>(got[12]), 2147483647.0, 4.0);
    EXPECT_NEAR(static_cast<double>(got[36]), -2147483647.0, 4.0);
    EXPECT_TRUE(synth.Finished());
    EXPECT_EQ(synth.Next(), 0);  // silence past the built length
}

TEST(ToneSynth, TimeIsARunningSumNotIndexOverRate) {
    // Far into a long tone the two ways of counting time drift apart; the tone must follow the
    // running sum. Check that the test can tell them apart at all, then that the synth agrees.
    const uint32_t rate = 48000;
    // 2,000,000 samples are about 41.7 s, long enough for rounding errors to build up in the sum
    // yet inside the 60 s tone, so the synth does not run out.
    const std::size_t n = 2000000;
    ToneSynth synth(rate, 800, 60.0, 1.0);
    const auto got = Synthesise(synth, n);
    const auto formula = test::FormulaSamples(rate, 800, 1.0, n);
    const double w = 2.0 * std::numbers::pi * 800;
    int differsFromIndexTime = 0;
    for (std::size_t i = n - 1000; i < n; ++i) {
        // Here time is one division per sample, which does not accumulate error. The running sum
        // adds a rounded 1/48000 each time and does.
        const auto byIndex = static_cast<int32_t>(
            std::nearbyint(2147483647.0 * std::sin(w * (static_cast<double>(i) / rate))));
        if (byIndex != formula[i]) ++differsFromIndexTime;
    }
    // Without a difference in the last 1000 samples, the comparison below would pass for either
    // way of counting.
    ASSERT_GT(differsFromIndexTime, 0);
    EXPECT_EQ(got, formula);
}

TEST(ToneSynth, RestartGoesBackToPhaseZero) {
    ToneSynth synth(48000, 800, 1.0, 1.0);
    // 500 samples end 20 samples into a 60-sample period, so a synth that failed to restart would
    // give a different second run.
    const auto first = Synthesise(synth, 500);
    synth.Restart();
    EXPECT_EQ(synth.Index(), 0);
    EXPECT_EQ(Synthesise(synth, 500), first);
}

TEST(ToneSynth, AmplitudeAboveOneSaturatesInsteadOfWrapping) {
    ToneSynth synth(48000, 1000, 1.0, 2.0);
    const auto got = Synthesise(synth, 48);
    // The peak would be 2 * 2147483647 = 4294967294, which does not fit in 32 bits.
    EXPECT_EQ(got[12], std::numeric_limits<int32_t>::max());
    // The trough stops at -2147483648, one step below the -2147483647 that amplitude 1.0 can
    // reach.
    EXPECT_EQ(got[36], std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace orvex
