#pragma once
// One value handed whole from a writer to a real-time reader, latest wins: a triple buffer.
// The writer (one thread at a time) publishes a complete value; the reader (one at a time) takes
// the newest complete value, or keeps the one it has when nothing new came. Neither ever waits,
// allocates or locks, and the reader never sees half of one value and half of another.
//
// The three slots: the writer fills its back slot, then swaps it with the middle one and marks
// the middle fresh; the reader, when the middle is fresh, swaps it with its front slot. A value
// published twice before the reader looks is simply replaced: settings, not events.
//
// "One at a time" as in SpscRing: a side may pass between threads that are ordered otherwise
// (the data plane's step token), since its own index is only touched by the side's holder.

#include <atomic>
#include <type_traits>

namespace orvex {

template <typename T>
class LatestValue {
    static_assert(std::is_trivially_copyable_v<T>, "values are copied in and out as they are");

public:
    explicit LatestValue(const T& initial = T{}) {
        for (Slot& s : slots_) s.value = initial;
    }
    LatestValue(const LatestValue&) = delete;
    LatestValue& operator=(const LatestValue&) = delete;

    // Writer: `value` becomes the one the reader takes next.
    void Publish(const T& value) {
        slots_[back_].value = value;
        const unsigned previous = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel);
        back_ = previous & kIndex;
    }

    // Reader: the latest value published (the initial one before any). The reference stays
    // valid and unchanged until the reader's next Read.
    const T& Read() {
        if ((middle_.load(std::memory_order_relaxed) & kFresh) != 0) {
            const unsigned previous = middle_.exchange(front_, std::memory_order_acq_rel);
            front_ = previous & kIndex;
        }
        return slots_[front_].value;
    }

private:
    static constexpr unsigned kIndex = 3;
    static constexpr unsigned kFresh = 4;
    struct alignas(64) Slot {
        T value;
    };
    Slot slots_[3];
    alignas(64) std::atomic<unsigned> middle_{1};
    alignas(64) unsigned back_ = 2;   // the writer's
    alignas(64) unsigned front_ = 0;  // the reader's
};

}  // namespace orvex
