#pragma once
// A fixed-size single-producer, single-consumer ring of plain values. Push and pop never
// allocate, never wait and never take a lock: the real-time path can use either end.
//
// "Single" means one at a time, not one thread for life: a side may pass from one thread to
// another when the two are ordered (for example by an atomic hand-over of the right to step),
// because every index the side keeps is read and written with acquire and release.

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace orvex {

template <typename T, std::size_t Capacity>
class SpscRing {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity: a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "values are copied in and out as they are");

public:
    // False, leaving the ring as it was, when it is full.
    bool push(const T& value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        if (tail - head == Capacity) return false;
        slots_[tail & (Capacity - 1)] = value;
        tail_.store(tail + 1, std::memory_order_seq_cst);
        return true;
    }

    std::optional<T> pop() {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (head == tail) return std::nullopt;
        T value = slots_[head & (Capacity - 1)];
        head_.store(head + 1, std::memory_order_seq_cst);
        return value;
    }

    // Either end may ask; the answer may be stale by the time it is used.
    bool empty() const {
        return head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_seq_cst);
    }
    std::size_t size() const {
        return tail_.load(std::memory_order_seq_cst) - head_.load(std::memory_order_seq_cst);
    }
    static constexpr std::size_t capacity() { return Capacity; }

private:
    std::array<T, Capacity> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace orvex
