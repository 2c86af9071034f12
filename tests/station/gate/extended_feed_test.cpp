// The extended feed puts ticks back in order: each datagram repeats the last N ticks, so lost,
// overtaken and duplicated datagrams still give every tick once, in tick order.

#include "station/gate/extended_feed.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex::station {
namespace {

// Tick t's status byte in these tests: key down on odd ticks, the tick's low bits in 4..7.
uint8_t StatusOf(uint64_t t) { return uint8_t(((t & 0xF) << 4) | (t & 1)); }

link::StatusDatagram Datagram(uint64_t sequence, int count = 16) {
    link::StatusDatagram d;
    d.count = count;
    d.tickMicros = 5000;
    d.sequence = sequence;
    for (int i = 0; i < count; ++i) {
        const int64_t t = int64_t(sequence) - (count - 1) + i;
        d.history[i] = t < 0 ? 0 : StatusOf(uint64_t(t));
    }
    return d;
}

struct FeedCase {
    const char* name;
    std::vector<uint64_t> arrivals;  // sequence numbers, in arrival order
    std::vector<uint64_t> ticks;     // ticks handed on, in order
    uint64_t recovered;
    uint64_t lost;
    uint64_t stale;
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class ExtendedFeedTest : public ::testing::TestWithParam<FeedCase> {};

TEST_P(ExtendedFeedTest, HandsOnEveryTickOnceInOrder) {
    const FeedCase& c = GetParam();
    ExtendedFeed feed;
    std::vector<uint64_t> ticks;
    for (const uint64_t seq : c.arrivals) {
        uint8_t out[link::kMaxHistory];
        uint64_t first = 0;
        const int n = feed.Take(Datagram(seq), out, &first);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i], StatusOf(first + uint64_t(i))) << "tick " << first + uint64_t(i);
            ticks.push_back(first + uint64_t(i));
        }
    }
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(feed.Counts().recovered, c.recovered);
    EXPECT_EQ(feed.Counts().lost, c.lost);
    EXPECT_EQ(feed.Counts().stale, c.stale);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, ExtendedFeedTest,
    ::testing::Values(FeedCase{"InOrder", {0, 1, 2, 3}, {0, 1, 2, 3}, 0, 0, 0},
                      FeedCase{"OneLost", {0, 1, 3, 4}, {0, 1, 2, 3, 4}, 1, 0, 0},
                      FeedCase{"BurstOf15Lost",
                               {0, 16, 17},
                               {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
                               15,
                               0,
                               0},
                      FeedCase{"BurstLongerThanTheHistory",
                               {0, 20},
                               {0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
                               15,
                               4,
                               0},
                      FeedCase{"Reordered", {0, 2, 1, 3}, {0, 1, 2, 3}, 1, 0, 1},
                      FeedCase{"Duplicated", {0, 1, 1, 2, 2, 2}, {0, 1, 2}, 0, 0, 3},
                      FeedCase{"FirstDatagramsLost", {2, 3}, {0, 1, 2, 3}, 2, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtendedFeed, ResetStartsANewStream) {
    ExtendedFeed feed;
    uint8_t out[link::kMaxHistory];
    uint64_t first = 0;
    ASSERT_EQ(feed.Take(Datagram(100), out, &first), 16);
    feed.Reset();
    EXPECT_EQ(feed.Take(Datagram(0), out, &first), 1);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(feed.Counts().datagrams, 1u);
}

}  // namespace
}  // namespace orvex::station
