#include "platform/audio/period_watch.h"

#include <cstdio>

namespace orvex {

std::string PeriodWatch::TakeChange(const char* what) {
    if (Cycles() == 0) return {};
    const uint32_t period = Period();
    const int64_t latency = LatencyNs();
    if (period == reportedPeriod_ && latency == reportedLatencyNs_) return {};
    Reported(period, latency);
    char line[160];
    std::snprintf(line, sizeof line, "%s now %u frames, latency %.2f ms", what, period,
                  static_cast<double>(latency) / 1e6);
    return line;
}

}  // namespace orvex
