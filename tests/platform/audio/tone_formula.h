#pragma once
// The tone written out the plain way, to check the synthesiser against: a running-sum time in
// double and the default (half-to-even) rounding of the floating-point unit.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace orvex::test {

inline std::vector<int32_t> FormulaSamples(uint32_t rate, int frequency, double amplitude,
                                           std::size_t count) {
    const double a = 2147483647.0 * amplitude;
    const double w = 2.0 * std::numbers::pi * frequency;
    const double dt = 1.0 / rate;
    double t = 0.0;
    std::vector<int32_t> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<int32_t>(std::nearbyint(a * std::sin(w * t))));
        t += dt;
    }
    return out;
}

}  // namespace orvex::test
