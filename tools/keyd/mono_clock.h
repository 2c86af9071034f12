#pragma once
// One clock for everything orvex-keyd measures: CLOCK_MONOTONIC in nanoseconds. Arrival stamps,
// playout deadlines, edge times and the benchmark's send instants all use it, so they can be
// compared across threads and processes on the same machine.

#include <time.h>

#include <cstdint>

namespace orvex::keyd {

inline constexpr int64_t kNsPerUs = 1000;
inline constexpr int64_t kNsPerMs = 1000 * 1000;
inline constexpr int64_t kNsPerS = 1000 * 1000 * 1000;
// "Never" for deadlines: far enough to add a few seconds to without overflow.
inline constexpr int64_t kNever = INT64_MAX / 4;

inline int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kNsPerS + ts.tv_nsec;
}

inline timespec ToTimespec(int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / kNsPerS);
    ts.tv_nsec = static_cast<long>(ns % kNsPerS);
    return ts;
}

}  // namespace orvex::keyd
