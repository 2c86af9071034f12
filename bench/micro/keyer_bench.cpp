// One keyer step runs for every input report of the board (every 1 to 10 ms) on the engine
// thread; it must cost next to nothing. The contacts follow a squeeze-and-release pattern so
// every branch of each mode is taken.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "domain/keyer/key_timing.h"
#include "domain/keyer/paddle_keyer.h"

namespace {

using orvex::KeyerInputs;
using orvex::PaddleKeyer;

// J2 bytes for DotIO 3, DashIO 2 (active low): open, dot, dash, both; 64 steps in all.
std::array<std::uint8_t, 64> ContactPattern() {
    std::array<std::uint8_t, 64> pattern{};
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::uint8_t open = 0x0F, dot = 0x07, dash = 0x0B, both = 0x03;
        const std::size_t phase = (i / 8) % 4;
        pattern[i] = phase == 0 ? open : phase == 1 ? dot : phase == 2 ? both : dash;
    }
    return pattern;
}

void BM_KeyerStep(benchmark::State& state) {
    const auto pattern = ContactPattern();
    PaddleKeyer keyer;
    KeyerInputs in;
    in.Mode = static_cast<int>(state.range(0));
    in.Timing = {10, 30, 10, 10};
    std::size_t i = 0;
    for (auto _ : state) {
        in.RxPortJ2 = pattern[i++ & 63];
        benchmark::DoNotOptimize(keyer.Step(in));
    }
}
BENCHMARK(BM_KeyerStep)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void BM_CalcKeyTiming(benchmark::State& state) {
    orvex::KeyTimingSettings settings{50, 5, QStringLiteral("0.7"), QStringLiteral("3.4"),
                                      QStringLiteral("1.2")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvex::CalcKeyTiming(settings));
    }
}
BENCHMARK(BM_CalcKeyTiming);

void BM_CharsPerMinuteText(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvex::CharsPerMinuteText(96));
    }
}
BENCHMARK(BM_CharsPerMinuteText);

}  // namespace

BENCHMARK_MAIN();
