/*
 * Produces a sine sample by sample: the constructor fixes peak, angular frequency, time step and
 * length, and each Next() evaluates the sine at the running time, rounds it and clamps it. Tone
 * length and samples go through the same rounding.
 */
#include "platform/audio/tone_synth.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace orvex {

// Ties go to the even neighbour: 2.5 gives 2, and -2.5 has floor -3, which is odd, so it gives -2.
double RoundSampleHalfEven(double x) noexcept {
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff < 0.5) return lower;
    if (diff > 0.5) return lower + 1.0;
    // Exactly half way: take the even neighbour.
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

int32_t SampleFromDouble(double x) noexcept {
    if (std::isnan(x)) return 0;
    const double r = RoundSampleHalfEven(x);
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

int64_t ToneLengthFor(uint32_t sampleRate, double seconds) noexcept {
    const double n = RoundSampleHalfEven(static_cast<double>(sampleRate) * seconds);
    if (!(n > 0.0)) return 0;  // negative, zero or NaN
    // 2^62 samples is millions of years at any rate; the cap only keeps the conversion defined.
    constexpr double kCap = 4611686018427387904.0;
    if (n >= kCap) return static_cast<int64_t>(kCap);
    return static_cast<int64_t>(n);
}

// A rate of 0 gives step 0 and length 0, so the tone is silent from its first sample.
ToneSynth::ToneSynth(uint32_t sampleRate, int frequency, double seconds, double amplitude) noexcept
    : a_(2147483647.0 * amplitude),
      w_(2.0 * std::numbers::pi * static_cast<double>(frequency)),
      dt_(sampleRate ? 1.0 / static_cast<double>(sampleRate) : 0.0),
      length_(ToneLengthFor(sampleRate, seconds)) {}

int32_t ToneSynth::Next() noexcept {
    // The index stops at the length, so Finished() stays true until Restart().
    if (index_ >= length_) return 0;
    const int32_t s = SampleFromDouble(a_ * std::sin(w_ * t_));
    t_ += dt_;
    ++index_;
    return s;
}

}  // namespace orvex
