// The schedule of a JACK server's frames against the monotonic clock, with made-up cycles: which
// moment each cycle's first frame stands for, and so at which frame a timed edge sounds.

#include "platform/audio/frame_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace orvex {
namespace {

constexpr int64_t kRate = 48000;
constexpr double kNsPerSample = 1e9 / kRate;
constexpr int64_t kStartNs = 7'000'000'000;

// A server's cycles: cycle k holds frames from `firstFrame` + k * period on, and its callback
// runs at the moment its first frame stands for on the card's clock, plus the scheduler's delay.
struct Server {
    uint32_t period = 1024;
    uint32_t firstFrame = 0;
    double ppm = 0.0;  // how much slower than the monotonic clock the card runs

    uint32_t FrameOf(int64_t k) const {
        return firstFrame + static_cast<uint32_t>(k * static_cast<int64_t>(period));
    }
    // When cycle k's first frame is played, on the monotonic clock.
    int64_t DueNs(int64_t k) const {
        const double ns = static_cast<double>(k) * period * kNsPerSample * (1.0 + ppm * 1e-6);
        return kStartNs + static_cast<int64_t>(std::llround(ns));
    }
};

// The frame (by the server's count, as a real number) at which the schedule of one cycle puts a
// moment.
double FrameAt(const BlockClock& clock, uint32_t cycleFrame, int64_t ns) {
    return cycleFrame + static_cast<double>(ns - clock.firstSampleNs) / clock.nsPerSample;
}

TEST(FrameSchedule, AHealthyServerKeepsOneScheduleWhateverItsWakeUps) {
    // Wake-ups late by up to 0.3 ms at random, the first on time: no mark may move.
    const Server server;
    FrameSchedule schedule(kNsPerSample);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int64_t> delay(0, 300'000);
    for (int64_t k = 0; k < 3000; ++k) {  // a minute at 1024 frames
        const BlockClock c =
            schedule.Cycle(server.DueNs(k) + (k == 0 ? 0 : delay(rng)), server.FrameOf(k), 1024);
        if (k == 10) schedule.EdgePlayed();
        ASSERT_NEAR(static_cast<double>(c.firstSampleNs - server.DueNs(k)), 0.0, 1.0) << k;
    }
}

TEST(FrameSchedule, ALateFirstWakeUpIsTakenBackAtOnceOnlyUntilTheFirstEdge) {
    const Server server;
    constexpr int64_t kLate = 80'000;  // the first callback ran 80 us late (4 samples)
    {
        // No edge yet: the next cycle that wakes on time moves the schedule back to it, so that
        // every edge has its whole margin.
        FrameSchedule schedule(kNsPerSample);
        schedule.Cycle(server.DueNs(0) + kLate, server.FrameOf(0), 1024);
        const BlockClock c = schedule.Cycle(server.DueNs(1), server.FrameOf(1), 1024);
        EXPECT_EQ(c.firstSampleNs, server.DueNs(1));
    }
    {
        // A mark keyed to sound from cycle 2 into cycle 5, the on-time wake-up in cycle 3, after
        // its first edge: the mark keeps its keyed length to a fraction of a sample (a step
        // here lengthened it by the 4 samples of the late start).
        FrameSchedule schedule(kNsPerSample);
        int64_t k = 0;
        for (; k < 3; ++k) schedule.Cycle(server.DueNs(k) + kLate, server.FrameOf(k), 1024);
        const BlockClock onClock = schedule.Cycle(server.DueNs(k) + kLate, server.FrameOf(k), 1024);
        const uint32_t onFrame = server.FrameOf(k);
        const int64_t onNs = onClock.firstSampleNs + 500'000;
        schedule.EdgePlayed();
        BlockClock offClock{};
        for (++k; k <= 6; ++k) offClock = schedule.Cycle(server.DueNs(k), server.FrameOf(k), 1024);
        const uint32_t offFrame = server.FrameOf(6);
        const int64_t offNs = onNs + 60'000'000;  // 2880 samples later
        const double length = FrameAt(offClock, offFrame, offNs) - FrameAt(onClock, onFrame, onNs);
        EXPECT_NEAR(length, 2880.0, 0.5);
    }
}

TEST(FrameSchedule, ACardClockThatDriftsIsFollowedSlowly) {
    struct Case {
        double ppm;
    };
    for (const Case& cs : {Case{50.0}, Case{-50.0}, Case{-99.0}}) {
        SCOPED_TRACE(testing::Message() << cs.ppm << " ppm");
        Server server;
        server.ppm = cs.ppm;
        FrameSchedule schedule(kNsPerSample);
        BlockClock last{};
        double worstLengthError = 0.0;
        for (int64_t k = 0; k < 6000; ++k) {  // two minutes
            const BlockClock c = schedule.Cycle(server.DueNs(k), server.FrameOf(k), 1024);
            if (k == 1) schedule.EdgePlayed();
            const int64_t late = server.DueNs(k) - c.firstSampleNs;  // the card against the plan
            // Never more than a window's drift early (an edge keeps its margin), never more
            // than the dead band and a window's slew late (the latency stays put).
            ASSERT_GE(late, -10'000) << k;
            ASSERT_LE(late, FrameSchedule::kDeadBandNs + 10'000) << k;
            if (k > 0) {
                // A 20 ms mark across two cycles: within a fraction of a sample of its length.
                const int64_t on = last.firstSampleNs + 10'000'000;
                const double length = FrameAt(c, server.FrameOf(k), on + 20'000'000) -
                                      FrameAt(last, server.FrameOf(k - 1), on);
                worstLengthError = std::max(worstLengthError, std::abs(length - 960.0));
            }
            last = c;
        }
        EXPECT_LT(worstLengthError, 0.5);
    }
}

TEST(FrameSchedule, TheServersCountWrapsWithoutAJump) {
    // From just before the 32-bit count wraps to beyond half its range: every cycle keeps its
    // place on the one schedule.
    Server server;
    server.firstFrame = UINT32_MAX - 10 * 1024 + 1;
    FrameSchedule schedule(kNsPerSample);
    for (int64_t k = 0; k < (int64_t{1} << 31) / 1024; ++k) {
        const BlockClock c = schedule.Cycle(server.DueNs(k), server.FrameOf(k), 1024);
        ASSERT_NEAR(static_cast<double>(c.firstSampleNs - server.DueNs(k)), 0.0, 2.0) << k;
    }
}

// A driver change: PipeWire moves a node from its dummy driver to the sink's, and the frame
// count jumps by far more than the time that passed (+71680 frames in one 64-frame cycle). The
// new driver's cycles also start 3 ms later than the old schedule said. While a mark plays, the
// blocks follow one another (no step: the mark keeps its length); in the first silence the
// schedule anchors on the new driver's wake-ups.
TEST(FrameSchedule, AJumpOfTheFrameCountReanchorsInTheNextSilenceNeverInAMark) {
    struct Row {
        const char* name;
        int64_t jump;  // frames added to the count at cycle 20
    };
    // (A timer driver changing its period: the count moves by the new period while the time
    // moved by the old one, 20 ms apart at 64 and 1024 frames.)
    const Row rows[] = {{"forward, dummy to sink driver", 71680},
                        {"backward", -275008},
                        {"a timer driver's change of period", -960}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server server;
        server.period = 64;
        FrameSchedule schedule(kNsPerSample);
        constexpr int64_t kLaterNs = 3'000'000;
        int64_t k = 0;
        for (; k < 20; ++k) schedule.Cycle(server.DueNs(k), server.FrameOf(k), 64, false);
        schedule.EdgePlayed();  // a mark is sounding
        const int64_t before = server.DueNs(19);
        for (; k < 25; ++k) {
            const auto frame = static_cast<uint32_t>(server.FrameOf(k) + row.jump);
            const BlockClock c = schedule.Cycle(server.DueNs(k) + kLaterNs, frame, 64, false);
            // The block after the last one, whatever the count says.
            EXPECT_NEAR(static_cast<double>(c.firstSampleNs - before),
                        static_cast<double>(k - 19) * 64 * kNsPerSample, 1.0)
                << k;
        }
        EXPECT_EQ(schedule.Jumps(), 1u);
        // Silence: on the new driver's wake-up, and there from then on.
        for (; k < 40; ++k) {
            const auto frame = static_cast<uint32_t>(server.FrameOf(k) + row.jump);
            const BlockClock c = schedule.Cycle(server.DueNs(k) + kLaterNs, frame, 64, true);
            EXPECT_NEAR(static_cast<double>(c.firstSampleNs - (server.DueNs(k) + kLaterNs)), 0.0,
                        1.0)
                << k;
        }
        EXPECT_EQ(schedule.Jumps(), 1u);
    }
}

// A server that skipped cycles (a starved client) moves its count on by the time that passed:
// not a jump, and the schedule stays exactly where it was.
TEST(FrameSchedule, SkippedCyclesAreNoJump) {
    Server server;
    server.period = 256;
    FrameSchedule schedule(kNsPerSample);
    for (int64_t k = 0; k < 40; ++k) {
        if (k >= 10 && k < 13) continue;  // three cycles never run for us
        const BlockClock c = schedule.Cycle(server.DueNs(k), server.FrameOf(k), 256, true);
        EXPECT_NEAR(static_cast<double>(c.firstSampleNs - server.DueNs(k)), 0.0, 1.0) << k;
    }
    EXPECT_EQ(schedule.Jumps(), 0u);
    EXPECT_EQ(schedule.Skips(), 1u);  // one hole, of three cycles
}

// PipeWire's graph clock hands in each block's own time, and our own count of frames: a block
// more than kJumpNs off the schedule is a jump (the null sink's clock moves by a whole new
// quantum in the cycle after the quantum grows), followed in the next silence as above.
TEST(FrameSchedule, OnTheGraphClockAStepOfTheTimeReanchorsInTheNextSilence) {
    FrameSchedule schedule(kNsPerSample, FrameSchedule::Times::GraphClock);
    int64_t t = kStartNs;
    uint32_t frames = 0;
    const auto block = [&](uint32_t n, bool quiet) {
        const BlockClock c = schedule.Cycle(t, frames, n, quiet);
        frames += n;
        t += static_cast<int64_t>(n * kNsPerSample);
        return c;
    };
    for (int k = 0; k < 50; ++k) block(64, true);
    schedule.EdgePlayed();
    // Small wobbles of the graph's estimate move nothing.
    const int64_t due = t;
    t += 30'000;
    EXPECT_NEAR(static_cast<double>(block(64, false).firstSampleNs - due), 0.0, 1.0);
    t -= 30'000;
    EXPECT_EQ(schedule.Jumps(), 0u);
    // A step of 20 ms back while a mark sounds: followed only once it is over.
    t -= 20'000'000;
    const int64_t expected = t + 20'000'000;
    EXPECT_NEAR(static_cast<double>(block(1024, false).firstSampleNs - expected), 0.0, 1.0);
    EXPECT_EQ(schedule.Jumps(), 1u);
    const int64_t quietAt = t;
    EXPECT_EQ(block(1024, true).firstSampleNs, quietAt);
    EXPECT_EQ(block(1024, true).firstSampleNs, quietAt + static_cast<int64_t>(1024 * kNsPerSample));
    EXPECT_EQ(schedule.Jumps(), 1u);
}

}  // namespace
}  // namespace orvex
