#pragma once
// The timing scope: what one session of one client looked like on the wire and on the lines.
//
// The playout thread writes it (relaxed atomic counters and fixed histograms: no allocation, no
// lock); the event loop reads it when it prints, on SIGUSR2 and at the end of a session. There
// are two banks: when a session ends the playout thread moves on to the other one, so the
// finished one can be printed while the next session is already counted.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/realtime/mono_clock.h"

namespace orvex::station {

// Counts of values in fixed bins of `BinNs`, the last bin holding everything beyond.
template <int Bins, std::int64_t BinNs>
class AtomicHistogram {
public:
    void Add(std::int64_t ns) {
        if (ns < 0) ns = 0;
        const std::int64_t bin = std::min<std::int64_t>(ns / BinNs, Bins - 1);
        bins_[static_cast<std::size_t>(bin)].fetch_add(1, std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_relaxed);
        std::int64_t max = max_.load(std::memory_order_relaxed);
        while (ns > max && !max_.compare_exchange_weak(max, ns, std::memory_order_relaxed)) {
        }
    }
    void Reset() {
        for (auto& b : bins_) b.store(0, std::memory_order_relaxed);
        count_.store(0, std::memory_order_relaxed);
        max_.store(0, std::memory_order_relaxed);
    }
    std::uint64_t Count() const { return count_.load(std::memory_order_relaxed); }
    std::int64_t Max() const { return max_.load(std::memory_order_relaxed); }
    // The upper edge of the bin holding the p-th fraction of the values (0 when empty).
    std::int64_t Percentile(double p) const {
        const std::uint64_t n = Count();
        if (n == 0) return 0;
        const std::uint64_t rank = static_cast<std::uint64_t>(p * static_cast<double>(n - 1)) + 1;
        std::uint64_t seen = 0;
        for (int i = 0; i < Bins; ++i) {
            seen += bins_[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
            if (seen >= rank) return std::min(static_cast<std::int64_t>(i + 1) * BinNs, Max());
        }
        return Max();
    }

private:
    std::array<std::atomic<std::uint32_t>, Bins> bins_{};
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::int64_t> max_{0};
};

struct ScopeBank {
    std::atomic<std::int64_t> startNs{0};
    std::atomic<std::uint64_t> datagrams{0};
    std::atomic<std::uint64_t> late{0};
    std::atomic<std::uint64_t> early{0};
    std::atomic<std::uint64_t> lostTicks{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> bursts{0};
    std::atomic<std::uint64_t> watchdogReleases{0};
    std::atomic<std::uint64_t> keydownReleases{0};
    std::atomic<std::uint64_t> tuneReleases{0};
    std::atomic<std::uint64_t> overReleases{0};
    // Elements the playout had to lengthen (a late tick that changed the key), and by how much.
    std::atomic<std::uint64_t> gapsStretched{0};
    std::atomic<std::uint64_t> marksStretched{0};
    std::atomic<std::int64_t> stretchedNs{0};
    std::atomic<std::int64_t> stretchMaxNs{0};
    std::atomic<std::int64_t> tickNs{0};
    std::atomic<bool> tickLearned{false};
    std::atomic<std::int64_t> delayNs{0};
    std::atomic<std::int64_t> delayMaxNs{0};
    // |interval between arrivals - tick|, 10 µs bins up to 200 ms.
    AtomicHistogram<20000, 10 * kNsPerUs> interArrival;
    // Edge played after its deadline: actual time after the write - scheduled time, 1 µs bins
    // up to 20 ms.
    AtomicHistogram<20000, kNsPerUs> edgeLateness;

    void Reset(std::int64_t nowNs);
};

class TimingScope {
public:
    TimingScope();
    ScopeBank& Live() { return banks_[live_.load(std::memory_order_relaxed)]; }
    const ScopeBank& Live() const { return banks_[live_.load(std::memory_order_relaxed)]; }
    // Playout thread: the session ended; the bank just finished stays readable as Finished().
    void Rotate(std::int64_t nowNs);
    const ScopeBank& Finished() const { return banks_[1 - live_.load(std::memory_order_relaxed)]; }

    // Lines for the report, each starting with "scope: ". `adaptive` names the playout mode.
    static std::string Report(const ScopeBank& bank, std::int64_t nowNs, bool adaptive);

private:
    std::array<ScopeBank, 2> banks_;
    std::atomic<int> live_{0};
};

}  // namespace orvex::station
