// The sidetone through a real audio server: jackd with its dummy driver, started by the test
// under a private name, at 48 kHz and several periods. Orvex's JACK output plays into it, keyed
// by a thread that sleeps to each edge's moment and switches the tone with that moment's time,
// as the keyer's step does; a second client records every frame with the server's time of it.
// Every mark and gap must come out at its keyed length to within a couple of samples, the
// first mark after a silence whole, and the time from each key-down to its mark's first frame
// the same for every mark. The output's callback is real-time code: this executable counts what
// it allocates and locks (rt_calls.h), and that must be nothing.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/jack_output.h"
#include "platform/audio/receive_audio_source.h"
#include "platform/audio/sidetone.h"
#include "support/jack_dummy.h"
#include "support/rt_calls/rt_calls.h"
#include "support/sidetone_run.h"

namespace orvex {
namespace {

using test::LevelSource;
using test::SleepUntil;

constexpr uint32_t kRate = 48000;
// Prime, so half its period is never a whole number of samples: within half a second the tone
// is exactly 0 only at its first sample, so the
// recording shows where each mark begins and ends.
constexpr int kFrequency = 701;
// Generous beyond one period: the keying thread of a test may wake late on a loaded machine or
// under the thread sanitizer, and a late edge would move its mark.
constexpr double kMarginMs = 25.0;
constexpr int kAttempts = 4;

struct Pattern {
    const char* name;
    int64_t tickNs;
    int ticksOn;
    int ticksOff;
    int marks;
};

struct Keyed {
    int64_t on;
    int64_t off;
};

TEST(JackSidetone, EveryMarkAndGapAtItsKeyedLengthAtAConstantLatency) {
    const uint32_t periods[] = {64, 256, 1024};
    const Pattern patterns[] = {
        {"30/30 ms", 30'000'000, 1, 1, 8},
        {"one long mark after a silence", 5'000'000, 60, 1, 1},
        {"1-tick marks at a 1 ms tick", 1'000'000, 1, 1, 24},
    };
    for (const uint32_t period : periods) {
        SCOPED_TRACE(testing::Message() << "period " << period);
        // A run in which the server itself dropped frames (its timer fell behind on a loaded
        // machine: an xrun) says nothing about the sidetone; it is run again, a few times at most.
        bool judged = false;
        for (int attempt = 0; attempt < kAttempts && !judged; ++attempt) {
            const test::RtCalls rtBefore = test::RtCalls::Now();
            test::DummyJackServer server(period, kRate);
            // Not a skip: without the server the sidetone is untested, and that must show.
            ASSERT_TRUE(server.Running()) << server.Error();

            test::JackRecorder recorder(server.Name(), 8.0);
            ASSERT_TRUE(recorder.Open());
            auto output = test::JackOutputTo(server.Name(), kMarginMs);
            JackOutput* jack = output.get();
            Sidetone tone(std::move(output));
            tone.SetToneFormat(kRate);
            ASSERT_TRUE(tone.BuildTone(kFrequency, 60.0, 1.0));
            ASSERT_TRUE(recorder.ConnectFrom(jack->PortName()));
            EXPECT_NE(jack->Describe().find("JACK"), std::string::npos);
            const int64_t latency = jack->LatencyNs();

            // The keying thread: each pattern after 150 ms of silence.
            std::vector<std::vector<Keyed>> keyed(std::size(patterns));
            std::thread keyer([&] {
                // Real-time, as Orvex's keying thread is, where the system grants it.
                sched_param param{};
                param.sched_priority = 30;
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
                int64_t t = MonotonicNs() + 200'000'000;
                for (std::size_t p = 0; p < std::size(patterns); ++p) {
                    const Pattern& pat = patterns[p];
                    for (int m = 0; m < pat.marks; ++m) {
                        const int64_t on = t;
                        const int64_t off = on + pat.ticksOn * pat.tickNs;
                        SleepUntil(on);
                        tone.ToneOn(on);
                        SleepUntil(off);
                        tone.ToneOff(off);
                        keyed[p].push_back({on, off});
                        t = off + pat.ticksOff * pat.tickNs;
                    }
                    t += 150'000'000;
                }
                // A server starved of CPU falls behind the clock: give it time to play the last
                // marks.
                SleepUntil(t + latency + 250'000'000);
            });
            keyer.join();
            recorder.Stop();
            const uint64_t late = tone.LateEdges();
            // The server first: the clients' threads then end on their own (see Stop()).
            server.Stop();
            tone.ToneClose();
            // (The dummy driver counts every cycle that woke a few microseconds late as an
            // xrun; only a jump in its frame count loses frames.)
            if (recorder.Irregular() > 0) {
                std::printf("period %u: the server's frame count jumped, run again\n", period);
                continue;
            }
            judged = true;

            test::ExpectNoRtCalls(test::RtCalls::Now() - rtBefore, "in the output's callback");
            EXPECT_EQ(late, 0u);
            const std::vector<test::Mark> marks = test::FindMarks(recorder.Samples());
            std::size_t total = 0;
            for (const auto& k : keyed) total += k.size();
            std::printf("period %u: latency %.3f ms\n", period, static_cast<double>(latency) / 1e6);
            ASSERT_EQ(marks.size(), total);

            const double nsPerSample = 1e9 / kRate;
            std::size_t m = 0;
            std::vector<double> latencies;
            for (std::size_t p = 0; p < std::size(patterns); ++p) {
                SCOPED_TRACE(patterns[p].name);
                for (std::size_t i = 0; i < keyed[p].size(); ++i, ++m) {
                    const Keyed& k = keyed[p][i];
                    const double markLen = static_cast<double>(marks[m].end - marks[m].start);
                    EXPECT_NEAR(markLen, static_cast<double>(k.off - k.on) / nsPerSample, 2.0) << i;
                    if (i + 1 < keyed[p].size()) {
                        const double gap = static_cast<double>(marks[m + 1].start - marks[m].end);
                        EXPECT_NEAR(
                            gap, static_cast<double>(keyed[p][i + 1].on - k.off) / nsPerSample, 2.0)
                            << i;
                    }
                    const int64_t heard = recorder.TimeOfFrame(marks[m].start);
                    latencies.push_back(static_cast<double>(heard - k.on) / 1e6);
                }
            }
            // The first mark after each silence is whole: its latency is every other mark's. The
            // bound leaves room for the output following a server that falls behind the clock (at
            // most 100 ppm, 0.2 ms over this run); a healthy server keeps it within a sample.
            const auto [lo, hi] = std::minmax_element(latencies.begin(), latencies.end());
            EXPECT_LT(*hi - *lo, 0.25) << "latency from " << *lo << " to " << *hi << " ms";
            // (Its level is the output's latency plus the difference between the recorder's
            // and the output's first cycle wake-ups, which the scheduler decides: the benchmark
            // reports it.)
        }
        EXPECT_TRUE(judged) << "the JACK server dropped frames in every one of " << kAttempts
                            << " runs";
    }
}

// Audio mixed into the same blocks (the station's receive audio) leaves every edge where it
// was: a source that adds a level of exactly 0.25 to every sample it is given, once per block
// after the tone, and counts its blocks. With the level taken off again the recording shows the
// tone's marks at their keyed lengths and one latency, as without the source.
TEST(JackSidetone, AudioMixedIntoTheBlocksMovesNoEdge) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::unique_ptr<test::DummyJackServer> started =
            test::StartDummyJackServer(256, kRate);
        test::DummyJackServer& server = *started;
        ASSERT_TRUE(server.Running()) << server.Error();
        test::JackRecorder recorder(server.Name(), 4.0);
        ASSERT_TRUE(recorder.Open());
        auto output = test::JackOutputTo(server.Name(), kMarginMs);
        JackOutput* jack = output.get();
        LevelSource source;
        Sidetone tone(std::move(output));
        tone.SetReceiveSource(&source);
        tone.SetToneFormat(kRate);
        ASSERT_TRUE(tone.BuildTone(kFrequency, 60.0, 0.5));
        ASSERT_TRUE(recorder.ConnectFrom(jack->PortName()));
        std::vector<Keyed> keyed;
        std::thread keyer([&] {
            int64_t t = MonotonicNs() + 200'000'000;
            for (int m = 0; m < 12; ++m) {
                const int64_t on = t, off = t + (m % 2 ? 5'000'000 : 30'000'000);
                SleepUntil(on);
                tone.ToneOn(on);
                SleepUntil(off);
                tone.ToneOff(off);
                keyed.push_back({on, off});
                t = off + 20'000'000;
            }
            SleepUntil(t + jack->LatencyNs() + 250'000'000);
        });
        keyer.join();
        recorder.Stop();
        server.Stop();
        tone.ToneClose();
        tone.SetReceiveSource(nullptr);
        if (recorder.Irregular() > 0) continue;  // the server dropped frames: run again
        EXPECT_GT(source.blocks.load(), 100u);
        EXPECT_EQ(source.lastRate.load(), kRate);
        // From the first frame the output played (the level alone) on.
        const std::vector<float>& recorded = recorder.Samples();
        const auto first = std::find(recorded.begin(), recorded.end(), 0.25f);
        ASSERT_NE(first, recorded.end());
        const auto skipped = static_cast<int64_t>(first - recorded.begin());
        std::vector<float> level(first, recorded.end());
        for (float& v : level)
            if (!std::isnan(v)) v -= 0.25f;
        std::vector<test::Mark> marks = test::FindMarks(level);
        for (test::Mark& m : marks) {
            m.start += skipped;
            m.end += skipped;
        }
        ASSERT_EQ(marks.size(), keyed.size());
        std::vector<double> latencies;
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(marks[i].end - marks[i].start),
                        static_cast<double>(keyed[i].off - keyed[i].on) * kRate / 1e9, 2.0)
                << i;
            latencies.push_back(
                static_cast<double>(recorder.TimeOfFrame(marks[i].start) - keyed[i].on) / 1e6);
        }
        const auto [lo, hi] = std::minmax_element(latencies.begin(), latencies.end());
        EXPECT_LT(*hi - *lo, 0.25) << "latency from " << *lo << " to " << *hi << " ms";
        return;
    }
    ADD_FAILURE() << "the JACK server dropped frames in every one of " << kAttempts << " runs";
}

// The server's period changed after the client started (jack_bufsize; PipeWire's JACK interface
// does it whenever the graph's quantum changes): the cycles run with the new period, the latency
// follows it, and the change is reported once.
TEST(JackSidetone, FollowsTheServersPeriodAfterAChange) {
    // jackd allows a few servers per machine at once: another suite's may still be closing.
    std::unique_ptr<test::DummyJackServer> started;
    for (int attempt = 0; attempt < 10; ++attempt) {
        started = std::make_unique<test::DummyJackServer>(256, kRate);
        if (started->Running() || started->Error().find("Too many servers") == std::string::npos)
            break;
        started.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(started);
    test::DummyJackServer& server = *started;
    ASSERT_TRUE(server.Running()) << server.Error();
    auto output = test::JackOutputTo(server.Name(), 1.0);
    JackOutput* jack = output.get();
    Sidetone tone(std::move(output));
    tone.SetToneFormat(kRate);
    ASSERT_TRUE(tone.BuildTone(kFrequency, 60.0, 1.0));
    EXPECT_EQ(jack->PeriodFrames(), 256u);
    EXPECT_NE(jack->Describe().find(" 256 frames"), std::string::npos) << jack->Describe();
    EXPECT_EQ(jack->TakeChange(), "");

    const std::string command =
        "JACK_DEFAULT_SERVER=" + server.Name() + " jack_bufsize 1024 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const int64_t deadline = MonotonicNs() + 10'000'000'000;
    while (jack->PeriodFrames() != 1024 && MonotonicNs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(jack->PeriodFrames(), 1024u);
    const int64_t wanted = static_cast<int64_t>(1024 * 1e9 / kRate) + 1'000'000;
    EXPECT_NEAR(static_cast<double>(jack->LatencyNs()), static_cast<double>(wanted), 1.0);
    EXPECT_EQ(jack->TakeChange(), "JACK period now 1024 frames, latency 22.33 ms");
    EXPECT_EQ(jack->TakeChange(), "");
    server.Stop();
    tone.ToneClose();
}

}  // namespace
}  // namespace orvex
