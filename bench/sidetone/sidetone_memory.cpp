// Memory of the sidetone at start: SetToneFormat(48000) and BuildTone(800, 1800 s, 1.0), as the
// main window does when it is first shown. A tone computed into a buffer would take 86,400,000
// samples = 345,600,000 bytes; synthesised while it plays it must stay under 1 MB.
//
// Measured as the growth of the resident set and of the heap in use across the build, once
// with an output that opens no device (the sidetone's own cost) and once with the sound card
// (which adds whatever the audio library loads; on a machine without sound it finds nothing).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/audio/capture_output.h"
#include "platform/audio/portaudio_output.h"
#include "platform/audio/sidetone.h"

namespace orvex {
namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when unreadable.
long StatusKb(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    const std::size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
            std::sscanf(line + len + 1, "%ld", &value);
            break;
        }
    }
    std::fclose(f);
    return value;
}

void MeasureStartup(benchmark::State& state, std::unique_ptr<AudioOutput> (*make)()) {
    for (auto _ : state) {
        const long rss0 = StatusKb("VmRSS");
        const long hwm0 = StatusKb("VmHWM");
        const std::size_t heap0 = mallinfo2().uordblks;

        auto tone = std::make_unique<Sidetone>(make());
        tone->SetToneFormat(48000);
        const bool opened = tone->BuildTone(800, 1800.0, 1.0);
        tone->SetToneVolume(100);

        const long rss1 = StatusKb("VmRSS");
        const long hwm1 = StatusKb("VmHWM");
        const std::size_t heap1 = mallinfo2().uordblks;
        state.counters["rss_growth_kB"] = static_cast<double>(rss1 - rss0);
        state.counters["peak_rss_growth_kB"] = static_cast<double>(hwm1 - hwm0);
        state.counters["heap_growth_B"] =
            static_cast<double>(static_cast<long long>(heap1) - static_cast<long long>(heap0));
        state.counters["tone_samples"] = static_cast<double>(tone->ToneLength());
        state.counters["precomputed_buffer_kB"] = tone->ToneLength() * 4.0 / 1024.0;
        state.counters["device_open"] = opened ? 1 : 0;
        tone->ToneClose();
    }
}

void BM_SidetoneStartupMemoryNoDevice(benchmark::State& state) {
    MeasureStartup(state, [] { return std::unique_ptr<AudioOutput>(new CaptureOutput); });
}
BENCHMARK(BM_SidetoneStartupMemoryNoDevice)->Iterations(1);

void BM_SidetoneStartupMemorySoundCard(benchmark::State& state) {
    MeasureStartup(state, [] { return std::unique_ptr<AudioOutput>(new PortAudioOutput); });
}
BENCHMARK(BM_SidetoneStartupMemorySoundCard)->Iterations(1);

}  // namespace
}  // namespace orvex
