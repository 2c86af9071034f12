#pragma once
// Volume and device-format conversions of rendered blocks. Called from the audio callback:
// plain loops, no allocation.

#include <cstddef>
#include <cstdint>

#include "platform/audio/tone_synth.h"

namespace orvex {

// Scales 32-bit samples in place by the volume gain (0..1).
inline void ApplyGain(int32_t* samples, std::size_t n, double gain) noexcept {
    if (gain == 1.0) return;
    for (std::size_t k = 0; k < n; ++k)
        samples[k] = SampleFromDouble(static_cast<double>(samples[k]) * gain);
}

// 32-bit samples to float in [-1, 1) with the volume gain applied, for devices that take no
// 32-bit integers.
inline void ToFloat(const int32_t* samples, float* out, std::size_t n, double gain) noexcept {
    const double scale = gain / 2147483648.0;
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(samples[k] * scale);
}

}  // namespace orvex
