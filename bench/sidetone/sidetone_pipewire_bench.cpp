// The sidetone as an operator on a PipeWire desktop hears it: a private PipeWire with WirePlumber
// and a null sink (started by the benchmark, tests/support/private_pipewire.h), Orvex through
// PipeWire's own stream, through its JACK interface (the benchmark runs itself again with
// PipeWire's libjack, as pw-jack does) and through ALSA's default device, and beside them the
// JACK server with its dummy driver that the tests use. A keying thread sleeps to each edge's
// moment and switches the tone with that moment's time, as the keyer's step does: marks and gaps
// of 3 to 7 ticks of 5 ms at random. A recorder linked to Orvex's node takes each block in the
// cycle that plays it, with the graph clock's time of that cycle. Per path and graph:
//
//   key -> sound   key-down to the mark's first frame on the graph's clock, ms
//   mark error     |recorded mark length - keyed length|, ms
//   late / lost    edges played after their sample had gone / marks never heard
//
//   build/bench/orvex_bench_sidetone_pipewire [--seconds S] [--margin MS] [--path
//   stream|jack|alsa|dummy|all]

#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/jack_output.h"
#include "platform/audio/pipewire_output.h"
#include "platform/audio/portaudio_output.h"
#include "platform/audio/sidetone.h"
#include "support/jack_dummy.h"
#include "support/private_pipewire.h"
#include "support/sidetone_run.h"

namespace {

using namespace orvex;
using test::Percentile;
using test::PipeWiresLibJack;
using test::SleepUntil;

constexpr uint32_t kRate = 48000;
constexpr int kFrequency = 701;

enum class Path { Stream, Jack, Alsa };

struct Graph {
    const char* name;
    uint32_t forced;  // clock.force-quantum before the start
    bool idle;        // no other client on the sink
    uint32_t holder;  // another client forcing this quantum (0: none)
    bool changes;     // 64 -> 1024 at a third of the run, back at two thirds
};

const Graph kGraphs[] = {
    {"idle sink, asks 64", 0, true, 0, false},
    {"quantum 64", 64, false, 0, false},
    {"quantum 256", 256, false, 0, false},
    {"quantum 1024", 1024, false, 0, false},
    {"held at 256 by a client", 0, false, 256, false},
    {"64 -> 1024 -> 64 playing", 64, false, 0, true},
};

struct Keyed {
    int64_t on, off;
};

void PrintRow(const char* path, const char* graph, uint32_t quantum, double latencyMs,
              const std::vector<double>& keyToSound, const std::vector<double>& markErrMs,
              uint64_t late, uint64_t dropped, std::size_t heard, std::size_t keyed) {
    std::printf("%-6s %-26s %6u %7.2f | %7.2f %7.2f %7.2f | %6.3f %6.3f | %4llu %4llu %5zu/%zu\n",
                path, graph, quantum, latencyMs, Percentile(keyToSound, 0.5),
                Percentile(keyToSound, 0.99), Percentile(keyToSound, 1.0),
                Percentile(markErrMs, 0.99), Percentile(markErrMs, 1.0),
                static_cast<unsigned long long>(late), static_cast<unsigned long long>(dropped),
                heard, keyed);
    std::fflush(stdout);
}

// Keys random marks into `tone` for `seconds`; `during(m)` runs before mark m.
std::vector<Keyed> Key(Sidetone& tone, double seconds, int64_t tailNs, uint32_t seed,
                       const std::function<void(int64_t elapsedNs)>& during) {
    std::vector<Keyed> keyed;
    std::thread keyer([&] {
        sched_param param{};
        param.sched_priority = 30;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> ticks(3, 7);
        constexpr int64_t kTick = 5'000'000;
        const int64_t begin = MonotonicNs() + 200'000'000;
        int64_t t = begin;
        const int64_t end = t + static_cast<int64_t>(seconds * 1e9);
        while (t < end) {
            if (during) during(t - begin);
            t = std::max(t, MonotonicNs() + 5'000'000);
            const int64_t on = t;
            const int64_t off = on + ticks(random) * kTick;
            SleepUntil(on);
            tone.ToneOn(on);
            SleepUntil(off);
            tone.ToneOff(off);
            keyed.push_back({on, off});
            t = off + ticks(random) * kTick;
        }
        SleepUntil(t + tailNs);
    });
    keyer.join();
    return keyed;
}

// Pairs each keyed mark with a recorded one: in order when every mark was heard, else the
// recorded mark nearest to the key-down plus `latencyNs`.
template <typename TimeOf>
void Judge(const std::vector<Keyed>& keyed, const std::vector<test::Mark>& marks, int64_t latencyNs,
           TimeOf timeOf, std::vector<double>& keyToSound, std::vector<double>& markErrMs) {
    const double nsPerSample = 1e9 / kRate;
    std::size_t m = 0;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const Keyed& k = keyed[i];
        if (marks.size() == keyed.size()) {
            m = i;
        } else {
            const int64_t expected = k.on + latencyNs;
            while (m + 1 < marks.size() && timeOf(marks[m].end) < expected) ++m;
            if (m >= marks.size()) break;
        }
        keyToSound.push_back(static_cast<double>(timeOf(marks[m].start) - k.on) / 1e6);
        const double len = static_cast<double>(marks[m].end - marks[m].start);
        markErrMs.push_back(std::fabs(len - static_cast<double>(k.off - k.on) / nsPerSample) *
                            nsPerSample / 1e6);
    }
}

void RunPipeWire(Path path, double seconds, double marginMs) {
    test::PrivatePipeWire pw;
    if (!pw.Start()) {
        std::printf("PipeWire did not start: %s\n", pw.Error().c_str());
        return;
    }
    setenv("PIPEWIRE_LATENCY", "64/48000", 1);
    const char* pathName = path == Path::Stream ? "stream" : path == Path::Jack ? "jack" : "alsa";
    for (const Graph& g : kGraphs) {
        if (path == Path::Alsa && (g.idle || g.holder)) continue;
        pw.ForceQuantum(g.forced);
        std::unique_ptr<test::PipeWireClient> holder;
        if (!g.idle) {
            holder = std::make_unique<test::PipeWireClient>(
                test::PipeWireClient::Role::Holder, 0.0, g.holder ? g.holder : 1024, g.holder > 0);
            holder->Open();
        }
        test::PipeWireClient recorder(test::PipeWireClient::Role::Recorder, seconds + 3.0);
        recorder.Open();
        AudioOutputOptions options;
        options.marginMs = marginMs;
        options.jackConnect = false;
        std::unique_ptr<AudioOutput> output;
        std::string node = "orvex-sidetone";
        if (path == Path::Stream) output = std::make_unique<PipeWireOutput>(options);
        if (path == Path::Jack) output = std::make_unique<JackOutput>(options);
        if (path == Path::Alsa) {
            output = std::make_unique<PortAudioOutput>(options);
            node = "ALSA Playback";
        }
        AudioOutput* out = output.get();
        Sidetone tone(std::move(output));
        tone.SetToneFormat(kRate);
        if (!tone.BuildTone(kFrequency, 60.0, 1.0)) {
            std::printf("%-6s %-26s  the output did not open\n", pathName, g.name);
            continue;
        }
        if (path == Path::Jack) {
            const std::string port = static_cast<JackOutput*>(out)->PortName();
            node = port.substr(0, port.find(':'));
            pw.Link(node, test::PrivatePipeWire::kSink);
        }
        pw.Link(node, test::PipeWireClient::kRecorderNode);
        const std::string line = out->Describe();
        uint32_t quantum = 0;
        int64_t latencyNs = 0;
        if (auto* s = dynamic_cast<PipeWireOutput*>(out)) {
            quantum = s->PeriodFrames();
            latencyNs = s->LatencyNs();
        } else if (auto* j = dynamic_cast<JackOutput*>(out)) {
            quantum = j->PeriodFrames();
            latencyNs = j->LatencyNs();
        } else if (auto* a = dynamic_cast<PortAudioOutput*>(out)) {
            quantum = a->BlockFrames();
            latencyNs = a->LatencyNs();
        }
        int changed = 0;
        std::atomic<bool> keying{true};
        std::thread relinker([&] {
            while (keying.load()) {
                if (!out->TakeChange().empty() && path == Path::Alsa)
                    pw.Link(node, test::PipeWireClient::kRecorderNode);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const auto keyed = Key(tone, seconds, 300'000'000, quantum, [&](int64_t elapsed) {
            if (!g.changes) return;
            const auto third = static_cast<int64_t>(seconds * 1e9 / 3);
            if (changed == 0 && elapsed >= third) pw.ForceQuantum(1024), changed = 1;
            if (changed == 1 && elapsed >= 2 * third) pw.ForceQuantum(64), changed = 2;
        });
        keying.store(false);
        relinker.join();
        recorder.Stop(keyed.front().on - 50'000'000);
        const uint64_t late = tone.LateEdges();
        const uint64_t dropped = tone.DroppedEdges();
        tone.ToneClose();
        recorder.Close();
        if (holder) holder->Close();
        const auto marks = test::FindMarks(recorder.Samples());
        std::vector<double> keyToSound, markErr;
        Judge(
            keyed, marks, latencyNs, [&](int64_t f) { return recorder.TimeOfFrame(f); }, keyToSound,
            markErr);
        PrintRow(pathName, g.name, quantum, static_cast<double>(latencyNs) / 1e6, keyToSound,
                 markErr, late, dropped, marks.size(), keyed.size());
        if (recorder.Irregular() > 0)
            std::printf("       (the recorder missed %d cycles in that run)\n",
                        recorder.Irregular());
    }
}

void RunDummy(double seconds, double marginMs) {
    for (const uint32_t period : {64u, 256u, 1024u}) {
        const test::DummyJackServer server(period, kRate);
        if (!server.Running()) {
            std::printf("jackd did not start: %s\n", server.Error().c_str());
            return;
        }
        test::JackRecorder recorder(server.Name(), seconds + 3.0);
        recorder.Open();
        auto output = test::JackOutputTo(server.Name(), marginMs);
        JackOutput* jack = output.get();
        Sidetone tone(std::move(output));
        tone.SetToneFormat(kRate);
        if (!tone.BuildTone(kFrequency, 60.0, 1.0) || !recorder.ConnectFrom(jack->PortName())) {
            std::printf("dummy  JACK output did not open\n");
            return;
        }
        const auto keyed = Key(tone, seconds, jack->LatencyNs() + 100'000'000, period, nullptr);
        recorder.Stop();
        const uint64_t late = tone.LateEdges();
        const uint64_t dropped = tone.DroppedEdges();
        const int64_t latencyNs = jack->LatencyNs();
        tone.ToneClose();
        const auto marks = test::FindMarks(recorder.Samples());
        std::vector<double> keyToSound, markErr;
        Judge(
            keyed, marks, latencyNs, [&](int64_t f) { return recorder.TimeOfFrame(f); }, keyToSound,
            markErr);
        PrintRow("dummy", "jackd, dummy driver", period, static_cast<double>(latencyNs) / 1e6,
                 keyToSound, markErr, late, dropped, marks.size(), keyed.size());
    }
}

// This benchmark again, with PipeWire's libjack in place of jackd's (as pw-jack runs a program).
void RunUnderPwJack(int argc, char** argv) {
    test::LibraryPathEnvironment env(ORVEX_PIPEWIRE_JACK_DIR);
    std::vector<std::string> args = {"/proc/self/exe"};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--path") && i + 1 < argc) {
            ++i;
            continue;
        }
        args.emplace_back(argv[i]);
    }
    args.emplace_back("--path");
    args.emplace_back("jack");
    args.emplace_back("--no-header");
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argp.data(), env.Envp()) != 0) {
        std::printf("cannot run the benchmark again with PipeWire's libjack\n");
        return;
    }
    int st = 0;
    waitpid(pid, &st, 0);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    double margin = 1.0;
    std::string path = "all";
    bool header = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-header")) header = false;
        if (i + 1 >= argc) continue;
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--margin")) margin = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--path")) path = argv[i + 1];
    }
    if (header) {
        std::printf(
            "sidetone through PipeWire (private daemon, null sink, 48 kHz) and jackd's dummy "
            "driver, %.0f s per run, margin %.1f ms\n",
            seconds, margin);
        std::printf("%-6s %-26s %6s %7s | %23s | %13s | %4s %4s %8s\n", "path", "graph", "period",
                    "L (ms)", "key->sound p50/p99/max", "mark err p99/max", "late", "drop",
                    "marks");
    }
    std::fflush(stdout);
    if (path == "stream" || path == "all") RunPipeWire(Path::Stream, seconds, margin);
    if (path == "jack" || path == "all") {
        if (PipeWiresLibJack())
            RunPipeWire(Path::Jack, seconds, margin);
        else
            RunUnderPwJack(argc, argv);
    }
    if (path == "alsa" || path == "all") RunPipeWire(Path::Alsa, seconds, margin);
    if (path == "dummy" || path == "all") RunDummy(seconds, margin);
    return 0;
}
