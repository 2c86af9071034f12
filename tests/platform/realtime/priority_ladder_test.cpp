// Fitting the thread priorities under a ceiling (RLIMIT_RTPRIO, RealtimeKit's maximum): the
// order of the threads must survive, or a read thread could hold the tick up.
#include "platform/realtime/priority_ladder.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(PriorityLadder, FitsUnderCeilings) {
    struct Case {
        int requested, ceiling, fitted;
    } cases[] = {
        // RealtimeKit's default maximum: the rungs pack under it, in order.
        {kTickPriority, 20, 20},
        {kReadPriority, 20, 19},
        {39, 20, 19},  // between two rungs: as the rung below
        {37, 20, 18},
        {60, 20, 20},  // above the ladder: the ceiling
        {10, 20, 10},  // well under the ceiling: unchanged
        {17, 20, 17},
        {19, 20, 18},  // under the packed rungs, never above them
        // A ceiling at or above the ladder changes nothing on it.
        {kTickPriority, 99, kTickPriority},
        {kReadPriority, 99, kReadPriority},
        {kTickPriority, 40, kTickPriority},
        {kTickPriority, 39, 39},
        {kReadPriority, 39, kReadPriority},
        // Tiny ceilings: never below the lowest real-time priority.
        {kTickPriority, 3, 3},
        {kReadPriority, 2, 1},
        {kReadPriority, 1, 1},
        // No real-time priority allowed at all.
        {kTickPriority, 0, 0},
        {kTickPriority, -5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitPriority(c.requested, c.ceiling), c.fitted)
            << "requested " << c.requested << " under " << c.ceiling;
}

TEST(PriorityLadder, AnotherProgramsLadderKeepsItsOwnOrder) {
    // A station daemon's two threads above Orvex's whole ladder: on Orvex's ladder both would
    // fit to the ceiling and tie.
    constexpr std::array<int, 2> station = {45, 43};
    EXPECT_EQ(FitPriority(45, 20, station), 20);
    EXPECT_EQ(FitPriority(43, 20, station), 19);
    EXPECT_EQ(FitPriority(45, 20), FitPriority(43, 20));
    EXPECT_EQ(FitPriority(43, 99, station), 43);
}

TEST(PriorityLadder, KeepsTheOrderUnderEveryCeiling) {
    for (int ceiling = 1; ceiling <= 99; ++ceiling) {
        for (int lower = 1; lower < 99; ++lower) {
            EXPECT_LE(FitPriority(lower, ceiling), FitPriority(lower + 1, ceiling))
                << lower << " under " << ceiling;
            EXPECT_LE(FitPriority(lower, ceiling), ceiling);
        }
        if (ceiling < static_cast<int>(kPriorityLadder.size())) continue;
        for (std::size_t i = 1; i < kPriorityLadder.size(); ++i)
            EXPECT_GT(FitPriority(kPriorityLadder[i - 1], ceiling),
                      FitPriority(kPriorityLadder[i], ceiling))
                << "rungs " << i - 1 << " and " << i << " under " << ceiling;
    }
}

}  // namespace
}  // namespace orvex
