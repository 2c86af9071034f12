// The tick thread's start/stop rules and its deadline arithmetic. Real threads run briefly; the
// tests count ticks loosely and never judge how long anything took.
#include "platform/tick/tick_timer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/wait_until.h"

namespace orvex {
namespace {

using test::WaitUntil;

TEST(TickTimer, NextDeadlineKeepsPhaseAndSkipsWhatWasMissed) {
    struct Case {
        std::int64_t previous, now, period, next;
    } cases[] = {
        {0, 3, 10, 10},   // on time: previous + period, whatever the procedure took
        {0, 10, 10, 10},  // due right now: runs at once
        {0, 15, 10, 10},  // less than a period late: the late tick still runs (no lost tick)
        {0, 25, 10, 20},  // a whole period late: deadline 10 is skipped, not burst
        {0, 39, 10, 30},  // two skipped
        {100, 100, 5, 105},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TickTimer::NextDeadline(c.previous, c.now, c.period), c.next)
            << c.previous << " " << c.now << " " << c.period;
}

struct TickCounter {
    std::atomic<int> calls{0};
    TickTimer timer{[this] { calls.fetch_add(1); }};
};

TEST(TickTimer, TicksWhileEnabledWithOneThread) {
    TickCounter t;
    EXPECT_EQ(t.timer.LiveTimers(), 0);
    t.timer.Start(1);
    EXPECT_EQ(t.timer.LiveTimers(), 1);
    ASSERT_TRUE(WaitUntil([&] { return t.calls.load() >= 3; }));
    t.timer.Start(1);  // already running: nothing new
    EXPECT_EQ(t.timer.LiveTimers(), 1);
    EXPECT_TRUE(t.timer.Enabled());
    t.timer.StopAndJoin();
    EXPECT_EQ(t.timer.LiveTimers(), 0);
    EXPECT_EQ(t.timer.Ticks(), static_cast<std::uint64_t>(t.calls.load()));
}

TEST(TickTimer, StoppedTimerEndsWithoutAnotherCall) {
    TickCounter t;
    t.timer.Start(2);
    ASSERT_TRUE(WaitUntil([&] { return t.calls.load() >= 1; }));
    t.timer.Stop();
    const int atStop = t.calls.load();
    EXPECT_FALSE(t.timer.Enabled());
    ASSERT_TRUE(WaitUntil([&] { return t.timer.LiveTimers() == 0; }));
    EXPECT_EQ(t.calls.load(), atStop);
}

TEST(TickTimer, RestartWhileStoppedTimerLivesKeepsOneTimer) {
    TickCounter t;
    // A long period keeps the stopped thread alive while Start runs again.
    for (int round = 0; round < 20; ++round) {
        t.timer.Start(round % 2 ? 1 : 10);
        EXPECT_EQ(t.timer.LiveTimers(), 1);
        t.timer.Stop();
        EXPECT_LE(t.timer.LiveTimers(), 1);
    }
    t.timer.Start(1);
    const int before = t.calls.load();
    ASSERT_TRUE(WaitUntil([&] { return t.calls.load() > before; }));
    EXPECT_EQ(t.timer.LiveTimers(), 1);
}

TEST(TickTimer, StartAfterTheOldTimerEndedStartsANewOne) {
    TickCounter t;
    t.timer.Start(1);
    t.timer.StopAndJoin();
    EXPECT_EQ(t.timer.LiveTimers(), 0);
    const int before = t.calls.load();
    t.timer.Start(1);
    EXPECT_EQ(t.timer.LiveTimers(), 1);
    ASSERT_TRUE(WaitUntil([&] { return t.calls.load() > before; }));
}

}  // namespace
}  // namespace orvex
