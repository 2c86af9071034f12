#include "platform/realtime/futex_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/realtime/mono_clock.h"

namespace orvex {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void FutexWaitUntil(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                    std::int64_t deadlineNs) {
    auto* address = reinterpret_cast<std::uint32_t*>(&word);
    if (deadlineNs >= kNever / 2) {
        syscall(SYS_futex, address, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
        return;
    }
    // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC.
    const timespec deadline = ToTimespec(deadlineNs);
    syscall(SYS_futex, address, FUTEX_WAIT_BITSET_PRIVATE, expected, &deadline, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void FutexWake(std::atomic<std::uint32_t>& word) {
    word.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
}

}  // namespace orvex
