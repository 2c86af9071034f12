#pragma once
// One clock for everything both programs time: CLOCK_MONOTONIC in nanoseconds. The tick's
// deadlines, the time of each input report's step and of each sidetone edge, orvex-keyd's
// arrival stamps, playout deadlines and edge times, and the benchmarks' send instants all use
// it, so they can be compared across threads and processes on the same machine. Safe on any
// thread, real-time ones included (a vDSO call: no lock, no allocation).

#include <time.h>

#include <cerrno>
#include <cstdint>

namespace orvex {

inline constexpr std::int64_t kNsPerUs = 1000;
inline constexpr std::int64_t kNsPerMs = 1000 * 1000;
inline constexpr std::int64_t kNsPerS = 1000 * 1000 * 1000;
// "Never" for deadlines: far enough to add a few seconds to without overflow.
inline constexpr std::int64_t kNever = INT64_MAX / 4;

inline std::int64_t MonotonicNs() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerS + ts.tv_nsec;
}

// `ns` on CLOCK_MONOTONIC as the timespec that clock_nanosleep and futex waits take.
inline timespec ToTimespec(std::int64_t ns) noexcept {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / kNsPerS);
    ts.tv_nsec = static_cast<long>(ns % kNsPerS);
    return ts;
}

// Sleeps until `deadlineNs` on CLOCK_MONOTONIC (absolute, so a late wake-up never shifts the
// next deadline), again after a signal. The tick's and the playout's way to wait.
inline void SleepUntilNs(std::int64_t deadlineNs) noexcept {
    const timespec at = ToTimespec(deadlineNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace orvex
