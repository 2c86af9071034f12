// The sidetone through a real PipeWire: a private daemon with WirePlumber and a null sink,
// started by the test (support/private_pipewire.h). Orvex plays into it through PipeWire's own
// stream and through PipeWire's JACK interface, keyed by a thread that sleeps to each edge's
// moment and switches the tone with that moment's time, as the keyer's step does; a capture of
// the sink's monitor records every frame against the graph's clock. A table of the graphs an
// operator's desktop runs: an idle sink, a playing one, the quantum forced to 64, 256 or 1024
// before the start, held by another program, or changed from 64 to 1024 and back while the
// tone plays. Every mark and gap must come out at its keyed length to within a couple of
// samples, and the time from key-down to sound the same for every mark (it moves once at each
// change of quantum, and only there). The callbacks are real-time code: this executable
// counts what they allocate and lock (rt_calls.h), and that must be nothing.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/jack_output.h"
#include "platform/audio/pipewire_output.h"
#include "platform/audio/portaudio_output.h"
#include "platform/audio/receive_audio_source.h"
#include "platform/audio/sidetone.h"
#include "support/jack_dummy.h"
#include "support/library_thread_skip.h"
#include "support/private_pipewire.h"
#include "support/rt_calls/rt_calls.h"
#include "support/sidetone_run.h"

namespace orvex {
namespace {

using test::LevelSource;
using test::PipeWiresLibJack;
using test::SleepUntil;

constexpr uint32_t kRate = 48000;
constexpr int kFrequency = 701;  // prime: the tone is exactly 0 only at its first sample
// Beyond one quantum, for a keying thread that wakes late on a loaded machine.
constexpr double kMarginMs = 25.0;
constexpr int64_t kMarkNs = 30'000'000;
constexpr int kAttempts = 3;

enum class Path { Stream, Jack, Alsa };
enum class Sink { Idle, Playing, HeldAt256 };

struct Case {
    const char* name;
    Sink sink;
    uint32_t forced;       // clock.force-quantum before the start (0: none)
    bool changes = false;  // 64 -> 1024 after a third of the marks, back to 64 after two thirds
};

const Case kCases[] = {
    {"idle sink, the quantum Orvex asks for", Sink::Idle, 0},
    {"playing sink, quantum 64", Sink::Playing, 64},
    {"quantum 256", Sink::Playing, 256},
    {"quantum 1024", Sink::Playing, 1024},
    {"another client holds 256", Sink::HeldAt256, 0},
    {"64 -> 1024 -> 64 while playing", Sink::Playing, 64, true},
};

struct Keyed {
    int64_t on;
    int64_t off;
};

struct Outcome {
    bool judged = false;
    std::string describe;
};

// One run of a case: true when it could be judged (the graph's clock ran without a hole).
// `source`: audio mixed into the tone's blocks (as the station's receive audio is), which adds
// exactly 0.25 to every sample; taken off again before the marks are read.
bool RunCase(Path path, const Case& c, test::PrivatePipeWire& pw,
             ReceiveAudioSource* source = nullptr) {
    const test::RtCalls rtBefore = test::RtCalls::Now();
    EXPECT_TRUE(pw.ForceQuantum(c.forced));
    std::unique_ptr<test::PipeWireClient> holder;
    if (c.sink != Sink::Idle) {
        const bool held = c.sink == Sink::HeldAt256;
        holder = std::make_unique<test::PipeWireClient>(test::PipeWireClient::Role::Holder, 0.0,
                                                        held ? 256 : 1024, held);
        EXPECT_TRUE(holder->Open());
    }
    auto recorder =
        std::make_unique<test::PipeWireClient>(test::PipeWireClient::Role::Recorder, 6.0);
    EXPECT_TRUE(recorder->Open());

    AudioOutputOptions options;
    options.marginMs = kMarginMs;
    std::unique_ptr<AudioOutput> output;
    std::function<uint32_t()> period;
    std::function<uint32_t()> jumps;
    std::function<uint32_t()> skips = [] { return 0u; };
    std::function<double()> deviation = [] { return 0.0; };
    if (path == Path::Stream) {
        auto stream = std::make_unique<PipeWireOutput>(options);
        PipeWireOutput* s = stream.get();
        period = [s] { return s->PeriodFrames(); };
        jumps = [s] { return s->Jumps(); };
        skips = [s] { return s->Skips(); };
        deviation = [s] { return static_cast<double>(s->LargestDeviationNs()) / 1e6; };
        output = std::move(stream);
    } else if (path == Path::Alsa) {
        auto card = std::make_unique<PortAudioOutput>(options);
        PortAudioOutput* a = card.get();
        period = [a] { return a->BlockFrames(); };
        jumps = [] { return 0u; };
        output = std::move(card);
    } else {
        options.jackConnect = false;
        auto jack = std::make_unique<JackOutput>(options);
        JackOutput* j = jack.get();
        period = [j] { return j->PeriodFrames(); };
        jumps = [j] { return j->Jumps(); };
        skips = [j] { return j->Skips(); };
        output = std::move(jack);
    }
    AudioOutput* out = output.get();
    Sidetone tone(std::move(output));
    tone.SetReceiveSource(source);
    tone.SetToneFormat(kRate);
    if (!tone.BuildTone(kFrequency, 60.0, source != nullptr ? 0.5 : 1.0)) {
        ADD_FAILURE() << "the output did not open";
        return true;
    }
    // The recorder takes each block in the cycle that plays it.
    std::string node = "orvex-sidetone";
    if (path == Path::Alsa) node = "ALSA Playback";  // the node of ALSA's pipewire device
    if (path == Path::Jack) {
        // PipeWire's JACK interface links nothing by itself: to the sink, as jackConnect would
        // link to a sound card's ports.
        auto* jack = static_cast<JackOutput*>(out);
        node = jack->PortName().substr(0, jack->PortName().find(':'));
        EXPECT_TRUE(pw.Link(node, test::PrivatePipeWire::kSink));
    }
    if (!pw.Link(node, test::PipeWireClient::kRecorderNode)) {
        std::string ports;
        pw.Run({"pw-link", "-o"}, &ports);
        ADD_FAILURE() << "cannot link " << node << " to the recorder; output ports:\n" << ports;
    }
    const std::string line = out->Describe();
    const uint32_t skipsBefore = skips();
    const uint32_t startPeriod = period();
    if (c.forced > 0 && path != Path::Alsa) {
        EXPECT_EQ(startPeriod, c.forced) << line;
    }
    if (c.sink == Sink::HeldAt256) {
        EXPECT_EQ(startPeriod, 256u) << line;
    }
    // The start-up line names the block in use.
    EXPECT_NE(line.find(" " + std::to_string(startPeriod) + " frames"), std::string::npos) << line;

    const int marks = c.changes ? 24 : 10;
    std::vector<Keyed> keyed;
    std::thread changer;
    std::thread keyer([&] {
        sched_param param{};
        param.sched_priority = 30;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        int64_t t = MonotonicNs() + 200'000'000;
        for (int m = 0; m < marks; ++m) {
            if (c.changes && (m == marks / 3 || m == 2 * marks / 3)) {
                const uint32_t q = m == marks / 3 ? 1024 : 64;
                changer = std::thread([&pw, q] { pw.ForceQuantum(q); });
                changer.join();
                t = std::max(t, MonotonicNs() + 100'000'000);
            }
            SleepUntil(t);
            tone.ToneOn(t);
            SleepUntil(t + kMarkNs);
            tone.ToneOff(t + kMarkNs);
            keyed.push_back({t, t + kMarkNs});
            t += 2 * kMarkNs;
        }
        SleepUntil(t + 300'000'000);
    });
    // The change lines, polled as the engine does. Through ALSA a stream that follows a larger
    // period is a new node: linked to the recorder too.
    std::string change;
    std::atomic<bool> keying{true};
    std::thread poller([&] {
        while (keying.load()) {
            const std::string l = out->TakeChange();
            if (!l.empty()) change += (change.empty() ? "" : "; ") + l;
            if (!l.empty() && path == Path::Alsa)
                pw.Link(node, test::PipeWireClient::kRecorderNode);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    keyer.join();
    keying.store(false);
    poller.join();
    // Holes before the first mark change nothing (a stream joining the graph may cost it a
    // cycle).
    recorder->Stop(keyed.front().on - 50'000'000);
    const uint64_t late = tone.LateEdges();
    const uint64_t dropped = tone.DroppedEdges();
    const uint32_t driverJumps = jumps();
    const uint32_t skipped = skips() - skipsBefore;
    tone.ToneClose();
    recorder->Close();
    if (holder) holder->Close();
    // (Through ALSA, where only the marks are counted, a hole changes nothing.)
    if (recorder->Irregular() > 0 && path != Path::Alsa) {
        std::printf("%s: the recorder missed a cycle, run again\n", c.name);
        return false;
    }
    // A cycle the server played without running Orvex's callback (the machine starved it of
    // CPU) is silence in the middle of whatever was sounding: not the sidetone's timing. (Through
    // PipeWire's JACK interface the cycle where the period changes is one such, every time.)
    const uint32_t changeSkips = path == Path::Jack && c.changes ? 2 : 0;
    if (skipped > changeSkips) {
        std::printf("%s: the server skipped Orvex's callback %u times, run again\n", c.name,
                    skipped);
        return false;
    }
    test::ExpectNoRtCalls(test::RtCalls::Now() - rtBefore, "in the output's callback");
    std::printf("%s: %s; jumps %u, largest step %.3f ms%s%s\n", c.name, line.c_str(), driverJumps,
                deviation(), change.empty() ? "" : "; ", change.c_str());
    // A change of quantum takes effect while the marks keyed just before it are still to be
    // played (the latency is a whole quantum): the two marks before it, and the one it falls
    // in, may take the difference once (and an edge of them come late, played at once), the
    // others keep their keyed lengths at a constant latency.
    const int changes[] = {marks / 3, 2 * marks / 3};
    const auto nearChange = [&](std::size_t i) {
        if (!c.changes) return false;
        for (const int ci : changes)
            if (static_cast<int>(i) >= ci - 2 && static_cast<int>(i) <= ci) return true;
        return false;
    };
    if (path != Path::Alsa) {
        EXPECT_LE(late, c.changes ? 2u : 0u);
    }
    EXPECT_EQ(dropped, 0u);
    if (c.changes) {
        EXPECT_FALSE(change.empty()) << "the change of quantum was not reported";
    }

    std::vector<float> heard = recorder->Samples();
    if (source != nullptr) {
        // Before the stream's first block the recording is silence; from it on, the level, as
        // the graph passed it on (its mixing may scale it): the value the gaps hold, the most
        // frequent one. Taken off exactly, the gaps are 0 again and the marks are the tone's.
        std::map<float, int> values;
        for (const float v : heard)
            if (v != 0.0f && !std::isnan(v)) ++values[v];
        float level = 0.0f;
        int most = 0;
        for (const auto& [v, n] : values)
            if (n > most) most = n, level = v;
        EXPECT_GT(level, 0.1f) << "the mixed audio was not heard";
        const auto first = std::find(heard.begin(), heard.end(), level);
        for (auto it = heard.begin(); it != heard.end(); ++it)
            *it = it < first ? 0.0f : (std::isnan(*it) ? *it : *it - level);
    }
    std::vector<test::Mark> found = test::FindMarks(heard);
    if (path == Path::Jack && c.changes) {
        // PipeWire's JACK interface runs no process callback in the cycle where the period
        // changes: that one period is silent, inside whatever mark it falls in. Only there; a
        // keyed gap is longer than that (30 ms, and a change of latency shortens one only in a
        // long silence).
        for (std::size_t i = 0; i + 1 < found.size() && found.size() > keyed.size();) {
            if (found[i + 1].start - found[i].end <= 1030) {
                std::printf("%s: one silent period inside mark %zu\n", c.name, i);
                found[i].end = found[i + 1].end;
                found.erase(found.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            } else {
                ++i;
            }
        }
    }
    if (path == Path::Alsa && c.changes) {
        // The edges keyed while the stream finds out that the period grew and opens again (up
        // to half a second each time) come late, played at once: those marks may shrink to
        // nothing. Every mark after that sounds.
        EXPECT_GE(found.size() + 2 * 8, keyed.size());
        std::printf("%s: %zu of %zu marks heard, %llu edges late\n", c.name, found.size(),
                    keyed.size(), static_cast<unsigned long long>(late));
        return true;
    }
    EXPECT_EQ(found.size(), keyed.size());
    if (found.size() != keyed.size()) return true;
    const double nsPerSample = 1e9 / kRate;
    std::vector<double> latency;
    for (std::size_t i = 0; i < keyed.size(); ++i)
        latency.push_back(static_cast<double>(recorder->TimeOfFrame(found[i].start) - keyed[i].on) /
                          1e6);
    // Through ALSA only what is heard at all is judged (the device's timing is its estimate).
    if (path == Path::Alsa) return true;
    if (path == Path::Jack && c.changes) {
        // Around a change of period PipeWire's JACK interface can leave out one more cycle than
        // its skip count shows, which moves one gap by exactly a 64-frame period. That is the
        // server's cycle, not an edge of Orvex's: run again, as for a counted skip.
        for (std::size_t i = 0; i + 1 < keyed.size(); ++i) {
            if (nearChange(i) || nearChange(i + 1)) continue;
            const double off = static_cast<double>(found[i + 1].start - found[i].end) -
                               static_cast<double>(keyed[i + 1].on - keyed[i].off) / nsPerSample;
            if (std::abs(std::abs(off) - 64.0) <= 2.0) {
                std::printf("%s: one more cycle left out after mark %zu, run again\n", c.name, i);
                return false;
            }
        }
    }
    int moves = 0;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (nearChange(i)) continue;
        EXPECT_NEAR(static_cast<double>(found[i].end - found[i].start),
                    static_cast<double>(keyed[i].off - keyed[i].on) / nsPerSample, 2.0)
            << "mark " << i;
        if (i + 1 < keyed.size() && !nearChange(i + 1)) {
            EXPECT_NEAR(static_cast<double>(found[i + 1].start - found[i].end),
                        static_cast<double>(keyed[i + 1].on - keyed[i].off) / nsPerSample, 2.0)
                << "gap after mark " << i;
        }
        // The latency, from one mark to the next judged one.
        std::size_t j = i + 1;
        while (j < keyed.size() && nearChange(j)) ++j;
        if (j < keyed.size() && std::abs(latency[j] - latency[i]) > 0.25) ++moves;
    }
    EXPECT_EQ(moves, c.changes ? 2 : 0) << "latency of the first mark " << latency.front()
                                        << " ms, of the last " << latency.back() << " ms";
    // Back at the quantum it started with, the latency is the one it started with.
    if (c.changes) {
        EXPECT_NEAR(latency.back(), latency.front(), 0.25);
    }
    return true;
}

void RunTable(Path path) {
    test::PrivatePipeWire pw;
    // Not a skip: without the daemon the sidetone on a desktop is untested, and that must show.
    ASSERT_TRUE(pw.Start()) << pw.Error();
    setenv("PIPEWIRE_LATENCY", "64/48000", 1);  // as Orvex's start asks its clients
    for (const Case& c : kCases) {
#if defined(__SANITIZE_THREAD__)
        // The sanitizer slows the test's recorder below a short cycle (64 frames, 1.3 ms),
        // which then misses cycles in every run. At 1024 frames it keeps up, so the output's
        // threads are still checked for races through a whole start, stream and stop; the
        // plain build judges every case.
        if (c.forced != 1024) continue;
#endif
        SCOPED_TRACE(c.name);
        bool judged = false;
        for (int attempt = 0; attempt < kAttempts && !judged; ++attempt)
            judged = RunCase(path, c, pw);
        EXPECT_TRUE(judged) << "the recorder missed a cycle in every one of " << kAttempts
                            << " runs";
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(PipeWireSidetone, ThroughItsOwnStreamEveryMarkAtItsLengthWhateverTheQuantum) {
    RunTable(Path::Stream);
}

// ALSA's default device is PipeWire's where pipewire-alsa is installed: a quantum far larger
// than the block asked for, from the start or from a change while playing, must not stall the
// stream. Timing through ALSA is the device's
// guess, so only what the operator would hear at all is judged: every mark, none dropped.
TEST(PipeWireSidetone, ThroughAlsaTheToneNeverFallsSilentWhateverTheQuantum) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("PortAudio");
    test::PrivatePipeWire pw;
    ASSERT_TRUE(pw.Start()) << pw.Error();
    const Case start{"ALSA, quantum 1024 from the start", Sink::Playing, 1024};
    EXPECT_TRUE(RunCase(Path::Alsa, start, pw));
    const Case change{"ALSA, 64 -> 1024 -> 64 while playing", Sink::Playing, 64, true};
    EXPECT_TRUE(RunCase(Path::Alsa, change, pw));
}

TEST(PipeWireSidetone, ThroughItsJackInterfaceEveryMarkAtItsLengthWhateverTheQuantum) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("PipeWire's libjack");
    if (PipeWiresLibJack()) {
        RunTable(Path::Jack);
        return;
    }
    // Run again with PipeWire's libjack in place of jackd's, as pw-jack does.
    test::LibraryPathEnvironment env(ORVEX_PIPEWIRE_JACK_DIR);
    std::string self = "/proc/self/exe";
    std::string filter =
        "--gtest_filter=PipeWireSidetone."
        "ThroughItsJackInterfaceEveryMarkAtItsLengthWhateverTheQuantum";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.Envp()), 0);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0)
        << "the run through pw-jack's library failed";
}

// The station's receive audio mixed into the stream's blocks leaves every edge at its sample:
// a source that adds a level of exactly 0.25 after the tone, once per block, at a quantum of
// 1024 (where a desktop's default sits, and where the sanitizer's recorder keeps up too).
TEST(PipeWireSidetone, AudioMixedIntoItsStreamMovesNoEdge) {
    test::PrivatePipeWire pw;
    ASSERT_TRUE(pw.Start()) << pw.Error();
    setenv("PIPEWIRE_LATENCY", "64/48000", 1);
    const Case quantum1024 = {"quantum 1024, with audio mixed in", Sink::Playing, 1024};
    bool judged = false;
    for (int attempt = 0; attempt < kAttempts && !judged; ++attempt) {
        LevelSource source;
        judged = RunCase(Path::Stream, quantum1024, pw, &source);
        EXPECT_GT(source.blocks.load(), 10u);
        EXPECT_EQ(source.lastRate.load(), kRate);
    }
    EXPECT_TRUE(judged) << "the recorder missed a cycle in every one of " << kAttempts << " runs";
}

}  // namespace
}  // namespace orvex
