#pragma once
// The sine the operator hears, one sample at a time.
//
// Element i of a tone is round-half-to-even(A * sin(w * t_i)) with A = 2147483647 * amplitude,
// w = 2*pi*frequency, t_0 = 0 and t_(i+1) = t_i + 1/S. The time is a running sum in double, not
// i/S, so the values match a tone computed once into a buffer to the last unit. After the built
// length N = round(S * seconds) the tone is silent: a key held longer than that falls quiet.
//
// Nothing here allocates, locks or blocks: the audio callback drives it directly.

#include <cstdint>

namespace orvex {

// Round half to even, independent of the floating-point environment of the calling thread.
double RoundSampleHalfEven(double x) noexcept;

// A rounded sample value as a 32-bit integer: NaN gives silence, values past the 32-bit range
// saturate (an amplitude above 1 would otherwise overflow the conversion).
int32_t SampleFromDouble(double x) noexcept;

// The number of samples of a tone of `seconds` at `sampleRate`: round(S * seconds), 0 for a
// negative or NaN length, capped far beyond any real key-down.
int64_t ToneLengthFor(uint32_t sampleRate, double seconds) noexcept;

class ToneSynth {
public:
    ToneSynth() = default;
    ToneSynth(uint32_t sampleRate, int frequency, double seconds, double amplitude) noexcept;

    // Back to phase 0: the next sample is element 0.
    void Restart() noexcept {
        index_ = 0;
        t_ = 0.0;
    }

    // The current element (0 once the built length has run out), then one step on.
    int32_t Next() noexcept;

    bool Finished() const noexcept { return index_ >= length_; }
    int64_t Index() const noexcept { return index_; }
    int64_t Length() const noexcept { return length_; }

private:
    double a_ = 0.0;
    double w_ = 0.0;
    double dt_ = 0.0;
    int64_t length_ = 0;

    int64_t index_ = 0;
    double t_ = 0.0;
};

}  // namespace orvex
