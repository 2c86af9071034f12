// The bounded queue the receiving threads hand their input reports through: first in first out
// across many wrap-arounds, a full queue refuses without touching what it holds, ready() tells
// the truth, and values pushed by several threads at once all come out whole, each thread's in
// its own order.

#include "platform/realtime/mpsc_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace orvex {
namespace {

struct Tagged {
    std::uint32_t producer;
    std::uint32_t serial;
    std::uint64_t check;
};
Tagged Make(std::uint32_t producer, std::uint32_t serial) {
    return {producer, serial, (std::uint64_t{producer} << 32 | serial) * 0x9E3779B97F4A7C15ull};
}
bool Whole(const Tagged& t) {
    return t.check == (std::uint64_t{t.producer} << 32 | t.serial) * 0x9E3779B97F4A7C15ull;
}

TEST(MpscQueue, KeepsOrderAndRefusesWhenFullAcrossManyWrapArounds) {
    MpscQueue<Tagged, 8> queue;
    static_assert(MpscQueue<Tagged, 8>::capacity() == 8);
    EXPECT_FALSE(queue.ready());
    EXPECT_FALSE(queue.pop().has_value());

    std::uint32_t pushed = 0;
    std::uint32_t popped = 0;
    for (int round = 0; round < 50; ++round) {
        int room = 0;
        while (queue.push(Make(0, pushed))) {
            ++pushed;
            ++room;
        }
        ASSERT_EQ(pushed - popped, 8u);
        ASSERT_LE(room, 8);
        // Refused, and what it holds is unchanged: the oldest still comes out first.
        EXPECT_FALSE(queue.push(Make(0, 999999)));
        EXPECT_TRUE(queue.ready());
        const int take = 1 + round % 8;
        for (int i = 0; i < take; ++i) {
            const std::optional<Tagged> t = queue.pop();
            ASSERT_TRUE(t.has_value());
            EXPECT_EQ(t->serial, popped);
            ++popped;
        }
    }
    while (const std::optional<Tagged> t = queue.pop()) EXPECT_EQ(t->serial, popped++);
    EXPECT_EQ(popped, pushed);
    EXPECT_FALSE(queue.ready());
}

// Several producers and one consumer on threads of their own (run under the thread sanitizer
// too): nothing is lost that was accepted, nothing comes out twice or torn, and each producer's
// values come out in the order it pushed them.
TEST(MpscQueue, ConcurrentProducersLoseNothingAcceptedAndKeepTheirOwnOrder) {
    constexpr std::uint32_t kProducers = 4;
    constexpr std::uint32_t kEach = 20000;
    MpscQueue<Tagged, 64> queue;
    std::atomic<std::uint32_t> accepted{0};
    std::atomic<std::uint32_t> running{kProducers};
    std::vector<std::thread> producers;
    for (std::uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (std::uint32_t s = 0; s < kEach; ++s) {
                // Retry a full queue: the consumer catches up.
                while (!queue.push(Make(p, s))) std::this_thread::yield();
                ++accepted;
            }
            --running;
        });
    }
    std::vector<std::int64_t> next(kProducers, 0);
    std::uint32_t received = 0;
    bool torn = false;
    bool outOfOrder = false;
    for (;;) {
        const bool finished = running.load() == 0;
        while (const std::optional<Tagged> t = queue.pop()) {
            if (!Whole(*t) || t->producer >= kProducers) {
                torn = true;
                continue;
            }
            outOfOrder = outOfOrder || t->serial != next[t->producer];
            next[t->producer] = t->serial + 1;
            ++received;
        }
        if (finished) break;
    }
    for (std::thread& t : producers) t.join();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(outOfOrder);
    EXPECT_EQ(received, accepted.load());
    EXPECT_EQ(received, kProducers * kEach);
    EXPECT_FALSE(queue.ready());
}

}  // namespace
}  // namespace orvex
