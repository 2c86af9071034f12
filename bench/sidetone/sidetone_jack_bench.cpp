// The sidetone as the operator hears it, through a real JACK server (jackd, dummy driver, a
// private server name, 48 kHz): a keying thread sleeps to each edge's moment on the monotonic
// clock and switches the tone with that moment's time, as the keyer's step does (marks and
// gaps of 3 to 7 ticks of 5 ms, at random); a recording client takes every frame with the
// server's time of its cycle. Per period and load:
//
//   key -> sound   time from the key-down to the mark's first frame (JACK frame time), ms
//   mark error     |recorded mark length - keyed length|, samples
//   late           edges that reached the callback after their sample had gone
//
// The reference is the latency the output set itself (one period plus the margin): the
// ratio key->sound / L shows whether every mark came out at it. "busy" runs a thread that
// spins without pause beside the keying thread, on a 2-core machine a whole core.
//
//   build/bench/orvex_bench_sidetone_jack [--seconds S] [--periods 32,64,...] [--margin MS]

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/jack_output.h"
#include "platform/audio/sidetone.h"
#include "support/jack_dummy.h"
#include "support/sidetone_run.h"

namespace {

using namespace orvex;
using test::Percentile;
using test::SleepUntil;

constexpr uint32_t kRate = 48000;
constexpr int kFrequency = 701;  // prime: exactly 0 only at its first sample (within 0.5 s)

struct Result {
    bool ok = false;
    std::string error;
    double latencyMs = 0;
    std::vector<double> keyToSound;  // ms
    std::vector<double> markError;   // samples
    uint64_t late = 0;
    int jumps = 0;  // cycles whose frames the server skipped or repeated (its own xruns)
    std::size_t keyed = 0;
    std::size_t heard = 0;
};

Result Run(uint32_t period, bool busy, double seconds, double marginMs) {
    Result r;
    const test::DummyJackServer server(period, kRate);
    if (!server.Running()) {
        r.error = server.Error();
        return r;
    }
    test::JackRecorder recorder(server.Name(), seconds + 2.0);
    if (!recorder.Open()) {
        r.error = "recorder cannot connect";
        return r;
    }
    auto output = test::JackOutputTo(server.Name(), marginMs);
    JackOutput* jack = output.get();
    Sidetone tone(std::move(output));
    tone.SetToneFormat(kRate);
    if (!tone.BuildTone(kFrequency, 60.0, 1.0) || !recorder.ConnectFrom(jack->PortName())) {
        r.error = "sidetone cannot open its JACK output";
        return r;
    }
    r.latencyMs = static_cast<double>(jack->LatencyNs()) / 1e6;

    std::atomic<bool> stop{false};
    std::thread spinner;
    if (busy) {
        spinner = std::thread([&] {
            volatile uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    }
    struct Keyed {
        int64_t on, off;
    };
    std::vector<Keyed> keyed;
    std::mt19937 random(period * 7 + (busy ? 1 : 0));
    std::uniform_int_distribution<int> ticks(3, 7);
    constexpr int64_t kTick = 5'000'000;
    std::thread keyer([&] {
        // Real-time, as Orvex's tick and keying threads are, where the system grants it.
        sched_param param{};
        param.sched_priority = 30;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        int64_t t = MonotonicNs() + 200'000'000;
        const int64_t end = t + static_cast<int64_t>(seconds * 1e9);
        while (t < end) {
            const int64_t on = t;
            const int64_t off = on + ticks(random) * kTick;
            SleepUntil(on);
            tone.ToneOn(on);
            SleepUntil(off);
            tone.ToneOff(off);
            keyed.push_back({on, off});
            t = off + ticks(random) * kTick;
        }
        SleepUntil(t + jack->LatencyNs() + 100'000'000);
    });
    keyer.join();
    stop = true;
    if (spinner.joinable()) spinner.join();
    recorder.Stop();
    r.late = tone.LateEdges();
    r.jumps = recorder.Irregular();
    tone.ToneClose();

    const auto marks = test::FindMarks(recorder.Samples());
    r.keyed = keyed.size();
    r.heard = marks.size();
    const double nsPerSample = 1e9 / kRate;
    // Pair each keyed mark with the recorded mark whose start is nearest to it plus L.
    std::size_t m = 0;
    for (const Keyed& k : keyed) {
        const int64_t expected = k.on + jack->LatencyNs();
        while (m + 1 < marks.size() && recorder.TimeOfFrame(marks[m].end) < expected) ++m;
        if (m >= marks.size()) break;
        const int64_t heard = recorder.TimeOfFrame(marks[m].start);
        r.keyToSound.push_back(static_cast<double>(heard - k.on) / 1e6);
        const double len = static_cast<double>(marks[m].end - marks[m].start);
        r.markError.push_back(std::fabs(len - static_cast<double>(k.off - k.on) / nsPerSample));
    }
    r.ok = true;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    double margin = 1.0;
    std::vector<uint32_t> periods = {32, 64, 128, 256, 1024};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--margin")) margin = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--periods")) {
            periods.clear();
            for (char* p = argv[i + 1]; *p;) {
                periods.push_back(static_cast<uint32_t>(std::strtoul(p, &p, 10)));
                if (*p == ',') ++p;
            }
        }
    }
    std::printf("sidetone through JACK (dummy driver, 48 kHz), %.0f s per run, margin %.1f ms\n",
                seconds, margin);
    std::printf("%6s %5s %8s | %28s %9s | %24s | %5s %9s %6s\n", "period", "load", "L (ms)",
                "key->sound p50/p99/max (ms)", "p99 / L", "mark err p50/p99/max (smp)", "late",
                "marks", "jumps");
    for (const uint32_t period : periods) {
        for (const bool busy : {false, true}) {
            const Result r = Run(period, busy, seconds, margin);
            if (!r.ok) {
                std::printf("%6u %5s  failed: %s\n", period, busy ? "busy" : "idle",
                            r.error.c_str());
                continue;
            }
            const double p99 = Percentile(r.keyToSound, 0.99);
            std::printf(
                "%6u %5s %8.3f | %8.3f %8.3f %8.3f   %9.4f | %6.1f %6.1f %6.1f     | %5llu "
                "%4zu/%zu %6d\n",
                period, busy ? "busy" : "idle", r.latencyMs, Percentile(r.keyToSound, 0.5), p99,
                Percentile(r.keyToSound, 1.0), p99 / r.latencyMs, Percentile(r.markError, 0.5),
                Percentile(r.markError, 0.99), Percentile(r.markError, 1.0),
                static_cast<unsigned long long>(r.late), r.heard, r.keyed, r.jumps);
            std::fflush(stdout);
        }
    }
    return 0;
}
