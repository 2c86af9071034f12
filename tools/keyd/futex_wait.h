#pragma once
// Waiting for "a deadline or a wake-up, whichever comes first" without a lock: a futex word
// that the waker increments. The deadline is absolute on CLOCK_MONOTONIC, like every other
// time in orvex-keyd.

#include <atomic>
#include <cstdint>

namespace orvex::keyd {

// Sleeps while `word` still holds `expected`, until woken or until `deadlineNs` (absolute,
// CLOCK_MONOTONIC; a value beyond any real time waits without a deadline).
void FutexWaitUntil(std::atomic<uint32_t>& word, uint32_t expected, int64_t deadlineNs);
// Increments `word` and wakes its waiter.
void FutexWake(std::atomic<uint32_t>& word);

}  // namespace orvex::keyd
