#pragma once
// A bounded queue of plain values that any number of threads push to and one at a time pops
// from (a sequence number per cell says whose turn the cell is). Push
// and pop never allocate and never take a lock; a push never waits for a pop, a full queue
// refuses. The data plane's receiving threads hand their reports to the step through it.
//
// The consumer side may pass between threads that are ordered otherwise (the step token), as
// with SpscRing.

#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace orvex {

template <typename T, std::size_t Cells>
class MpscQueue {
    static_assert(Cells >= 2 && (Cells & (Cells - 1)) == 0, "cells: a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "values are copied in and out as they are");

public:
    MpscQueue() {
        for (std::size_t i = 0; i < Cells; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
    }
    MpscQueue(const MpscQueue&) = delete;
    MpscQueue& operator=(const MpscQueue&) = delete;

    // Any thread. False, leaving the queue as it was, when it is full.
    bool push(const T& value) {
        std::size_t pos = enqueue_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos % Cells];
            const std::size_t seq = cell.seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (enqueue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.seq.store(pos + 1, std::memory_order_seq_cst);
                    return true;
                }
            } else if (diff < 0) {
                return false;  // full
            } else {
                pos = enqueue_.load(std::memory_order_relaxed);
            }
        }
    }

    // The consumer. The oldest value whose push has completed, or nothing.
    std::optional<T> pop() {
        const std::size_t pos = dequeue_.load(std::memory_order_relaxed);
        Cell& cell = cells_[pos % Cells];
        if (cell.seq.load(std::memory_order_acquire) != pos + 1) return std::nullopt;
        const T value = cell.value;
        cell.seq.store(pos + Cells, std::memory_order_release);
        dequeue_.store(pos + 1, std::memory_order_relaxed);
        return value;
    }

    // Whether the next pop would find a value. Sequentially consistent, so that a producer that
    // pushed and then found the consumer's flag taken, and a consumer that cleared its flag and
    // then asks here, cannot both miss the value.
    bool ready() const {
        const std::size_t pos = dequeue_.load(std::memory_order_seq_cst);
        return cells_[pos % Cells].seq.load(std::memory_order_seq_cst) == pos + 1;
    }

    static constexpr std::size_t capacity() { return Cells; }

private:
    struct Cell {
        std::atomic<std::size_t> seq;
        T value;
    };
    Cell cells_[Cells];
    alignas(64) std::atomic<std::size_t> enqueue_{0};
    alignas(64) std::atomic<std::size_t> dequeue_{0};
};

}  // namespace orvex
