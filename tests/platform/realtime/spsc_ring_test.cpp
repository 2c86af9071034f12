// The single-producer, single-consumer ring that carries edges, arrivals, commands and events
// between Orvex's and orvex-keyd's threads: first in first out across many wrap-arounds, a full
// ring refuses without touching what it holds, and a value pushed on one thread comes out whole
// on another, also when a side changes threads on a hand-over.

#include "platform/realtime/spsc_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace orvex {
namespace {

// Two words that must always travel together: a torn copy shows as a mismatch.
struct Pair {
    std::uint64_t value;
    std::uint64_t check;
};
Pair Make(std::uint64_t v) { return {v, ~v * 0x9E3779B97F4A7C15ull}; }
bool Whole(const Pair& p) { return p.check == ~p.value * 0x9E3779B97F4A7C15ull; }

TEST(SpscRing, KeepsOrderAndRefusesWhenFullAcrossManyWrapArounds) {
    SpscRing<Pair, 8> ring;
    EXPECT_TRUE(ring.empty());
    EXPECT_FALSE(ring.pop().has_value());
    static_assert(SpscRing<Pair, 8>::capacity() == 8);

    // Fill and drain by different amounts each round, so that the indices cross the end of the
    // slots at every offset.
    std::uint64_t pushed = 0;
    std::uint64_t popped = 0;
    for (int round = 0; round < 50; ++round) {
        while (ring.push(Make(pushed))) ++pushed;
        ASSERT_EQ(ring.size(), 8u);
        ASSERT_FALSE(ring.empty());
        // Refused, and what it holds is unchanged: the oldest still comes out first.
        EXPECT_FALSE(ring.push(Make(999999)));
        const int take = 1 + round % 8;
        for (int i = 0; i < take; ++i) {
            const auto p = ring.pop();
            ASSERT_TRUE(p.has_value());
            ASSERT_EQ(p->value, popped) << "round " << round;
            ++popped;
        }
        ASSERT_EQ(ring.size(), 8u - static_cast<std::size_t>(take));
    }
    while (const auto p = ring.pop()) ASSERT_EQ(p->value, popped++);
    EXPECT_EQ(popped, pushed);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.size(), 0u);
}

TEST(SpscRing, ValuesCrossBetweenTwoThreadsWholeAndInOrder) {
    constexpr std::uint64_t kCount = 200000;
    SpscRing<Pair, 64> ring;
    std::thread producer([&] {
        for (std::uint64_t v = 0; v < kCount; ++v) {
            while (!ring.push(Make(v))) std::this_thread::yield();
        }
    });
    std::uint64_t next = 0;
    while (next < kCount) {
        const auto p = ring.pop();
        if (!p) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_TRUE(Whole(*p)) << "value " << next;
        ASSERT_EQ(p->value, next);
        ++next;
    }
    producer.join();
    EXPECT_TRUE(ring.empty());
}

TEST(SpscRing, ASideMayChangeThreadsWhenTheTwoAreOrdered) {
    // The consumer's side passes back and forth between two threads through an atomic turn, as
    // the data plane's step token passes it; the producer runs on a third.
    constexpr std::uint64_t kCount = 100000;
    SpscRing<Pair, 16> ring;
    std::thread producer([&] {
        for (std::uint64_t v = 0; v < kCount; ++v) {
            while (!ring.push(Make(v))) std::this_thread::yield();
        }
    });
    std::atomic<int> turn{0};
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> torn{false}, outOfOrder{false};
    const auto consumer = [&](int me) {
        while (next.load() < kCount) {
            if (turn.load(std::memory_order_acquire) != me) {
                std::this_thread::yield();
                continue;
            }
            // A few values on this thread, then hand the side over.
            for (int i = 0; i < 5 && next.load() < kCount; ++i) {
                const auto p = ring.pop();
                if (!p) break;
                if (!Whole(*p)) torn = true;
                if (p->value != next.load()) outOfOrder = true;
                next.fetch_add(1);
            }
            turn.store(1 - me, std::memory_order_release);
        }
    };
    std::thread a(consumer, 0);
    std::thread b(consumer, 1);
    a.join();
    b.join();
    producer.join();
    EXPECT_FALSE(torn.load());
    EXPECT_FALSE(outOfOrder.load());
    EXPECT_EQ(next.load(), kCount);
    EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace orvex
