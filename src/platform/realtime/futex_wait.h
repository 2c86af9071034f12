#pragma once
// Waiting for "a deadline or a wake-up, whichever comes first" without a lock: a futex word
// that the waker increments. The deadline is absolute on CLOCK_MONOTONIC (mono_clock.h). Used by
// orvex-keyd's playout thread (the waiter, real-time) and its receive thread and event loop
// (wakers); neither side allocates or locks.

#include <atomic>
#include <cstdint>

namespace orvex {

// Sleeps while `word` still holds `expected`, until woken or until `deadlineNs` (absolute,
// CLOCK_MONOTONIC; a value beyond any real time waits without a deadline).
void FutexWaitUntil(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                    std::int64_t deadlineNs);
// Increments `word` and wakes its waiter.
void FutexWake(std::atomic<std::uint32_t>& word);

}  // namespace orvex
