#pragma once
// A fixed-capacity ring for exactly one producer thread and one consumer thread. Neither side
// ever waits, allocates or takes a lock: a full ring refuses the item (the producer counts it),
// an empty one returns false. This is how the real-time threads hand work to each other and to
// the event loop.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvex::keyd {

template <typename T, size_t Capacity>
class SpscRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    // Producer side. False when the ring is full (the item is not stored).
    bool Push(const T& item) {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= Capacity) return false;
        items_[head & (Capacity - 1)] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer side. False when the ring is empty.
    bool Pop(T* item) {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        *item = items_[tail & (Capacity - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    bool Empty() const {
        return tail_.load(std::memory_order_acquire) == head_.load(std::memory_order_acquire);
    }

private:
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
    std::array<T, Capacity> items_{};
};

}  // namespace orvex::keyd
