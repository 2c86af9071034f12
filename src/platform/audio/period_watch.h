#pragma once
// The period and latency an output's callback is running with, and what changed since the
// operator was last told. The callback stores (atomics only); one normal thread takes the line.

#include <atomic>
#include <cstdint>
#include <string>

namespace orvex {

class PeriodWatch {
public:
    // Callback side: this cycle's period in frames and the renderer's latency.
    void Store(uint32_t periodFrames, int64_t latencyNs) noexcept {
        period_.store(periodFrames, std::memory_order_relaxed);
        latencyNs_.store(latencyNs, std::memory_order_relaxed);
        cycles_.fetch_add(1, std::memory_order_release);
    }
    uint64_t Cycles() const noexcept { return cycles_.load(std::memory_order_acquire); }
    uint32_t Period() const noexcept { return period_.load(std::memory_order_relaxed); }
    int64_t LatencyNs() const noexcept { return latencyNs_.load(std::memory_order_relaxed); }

    // What the start-up line said: later changes are measured from it.
    void Reported(uint32_t periodFrames, int64_t latencyNs) noexcept {
        reportedPeriod_ = periodFrames;
        reportedLatencyNs_ = latencyNs;
    }
    // "<what> now 1024 frames, latency 22.33 ms" once per change of either, else "".
    std::string TakeChange(const char* what);

    void Reset() noexcept {
        period_.store(0, std::memory_order_relaxed);
        latencyNs_.store(0, std::memory_order_relaxed);
        cycles_.store(0, std::memory_order_relaxed);
        reportedPeriod_ = 0;
        reportedLatencyNs_ = 0;
    }

private:
    std::atomic<uint32_t> period_{0};
    std::atomic<int64_t> latencyNs_{0};
    std::atomic<uint64_t> cycles_{0};
    uint32_t reportedPeriod_ = 0;
    int64_t reportedLatencyNs_ = 0;
};

}  // namespace orvex
