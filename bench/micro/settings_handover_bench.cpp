// What the keying step pays to take its settings: the newest KeyerSettings from the triple buffer
// (LatestValue::Read, once per input report), against the reference of handing the same value
// through the command ring (push on the control side, pop on the step's), which is how a setting
// reached the step before. Both on one thread: the cost of the operations, not of contention.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/keyer_settings.h"
#include "platform/realtime/latest_value.h"
#include "platform/realtime/spsc_ring.h"

namespace {

using orvex::KeyerSettings;

// One publication every `range(0)` reads: the operator moves a control now and then, the step
// runs every tick.
void BM_SettingsRead(benchmark::State& state) {
    orvex::LatestValue<KeyerSettings> value;
    KeyerSettings s;
    const std::int64_t every = state.range(0);
    std::int64_t i = 0;
    for (auto _ : state) {
        if (++i % every == 0) {
            s.activeTime = static_cast<int>(i);
            value.Publish(s);
        }
        benchmark::DoNotOptimize(value.Read().activeTime);
    }
}
BENCHMARK(BM_SettingsRead)->ArgName("publish_every")->Arg(1)->Arg(1000);

// The reference: the whole value pushed and popped through a ring on every step.
void BM_SettingsThroughRing(benchmark::State& state) {
    orvex::SpscRing<KeyerSettings, 256> ring;
    KeyerSettings s;
    std::int64_t i = 0;
    for (auto _ : state) {
        s.activeTime = static_cast<int>(++i);
        ring.push(s);
        benchmark::DoNotOptimize(ring.pop()->activeTime);
    }
}
BENCHMARK(BM_SettingsThroughRing);

}  // namespace

BENCHMARK_MAIN();
