// What the audio callback spends on the tone: one iteration renders 1 ms of audio at 48000 Hz
// (48 samples) with the volume applied, as the callback does for a 32-bit integer device and for
// a float device. Also the cost of a ToneOn that changes nothing, which the text sender pays on
// every tick of a key-down.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/audio/capture_output.h"
#include "platform/audio/sample_convert.h"
#include "platform/audio/sidetone.h"
#include "platform/audio/tone_renderer.h"

namespace orvex {
namespace {

constexpr uint32_t kRate = 48000;
constexpr std::size_t kPerMs = kRate / 1000;

void KeepSounding(ToneRenderer& r) {
    if (!r.Sounding()) {
        r.RequestOff();
        r.RequestOn();
    }
}

void BM_ToneSynthesisPerMsInt32(benchmark::State& state) {
    ToneRenderer r(ToneSynth(kRate, 800, 1800.0, 1.0), 52428);  // volume 80
    r.RequestOn();
    std::vector<int32_t> out(kPerMs);
    for (auto _ : state) {
        const RenderBlock b = r.Render(out.data(), kPerMs);
        ApplyGain(out.data(), kPerMs, b.gain);
        benchmark::DoNotOptimize(out.data());
        KeepSounding(r);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPerMs));
    state.counters["audio_ms"] = benchmark::Counter(static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ToneSynthesisPerMsInt32);

void BM_ToneSynthesisPerMsFloat(benchmark::State& state) {
    ToneRenderer r(ToneSynth(kRate, 800, 1800.0, 1.0), 52428);
    r.RequestOn();
    std::vector<int32_t> chunk(kPerMs);
    std::vector<float> out(kPerMs);
    for (auto _ : state) {
        const RenderBlock b = r.Render(chunk.data(), kPerMs);
        ToFloat(chunk.data(), out.data(), kPerMs, b.gain);
        benchmark::DoNotOptimize(out.data());
        KeepSounding(r);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPerMs));
}
BENCHMARK(BM_ToneSynthesisPerMsFloat);

void BM_ToneSilencePerMs(benchmark::State& state) {
    ToneRenderer r(ToneSynth(kRate, 800, 1800.0, 1.0));
    std::vector<int32_t> out(kPerMs);
    for (auto _ : state) {
        const RenderBlock b = r.Render(out.data(), kPerMs);
        ApplyGain(out.data(), kPerMs, b.gain);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ToneSilencePerMs);

void BM_ToneOnWhileSounding(benchmark::State& state) {
    Sidetone tone(std::make_unique<CaptureOutput>());
    tone.SetToneFormat(kRate);
    tone.BuildTone(800, 1800.0, 1.0);
    tone.ToneOn();
    for (auto _ : state) {
        tone.ToneOn();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ToneOnWhileSounding);

void BM_ToneOffWhileSilent(benchmark::State& state) {
    Sidetone tone(std::make_unique<CaptureOutput>());
    tone.SetToneFormat(kRate);
    tone.BuildTone(800, 1800.0, 1.0);
    for (auto _ : state) {
        tone.ToneOff();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ToneOffWhileSilent);

}  // namespace
}  // namespace orvex

BENCHMARK_MAIN();
