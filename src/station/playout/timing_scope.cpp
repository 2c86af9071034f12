#include "station/playout/timing_scope.h"

#include <cstdio>

namespace orvex::station {

void ScopeBank::Reset(std::int64_t nowNs) {
    startNs.store(nowNs, std::memory_order_relaxed);
    for (auto* c :
         {&datagrams, &late, &early, &lostTicks, &dropped, &bursts, &watchdogReleases,
          &keydownReleases, &tuneReleases, &overReleases, &gapsStretched, &marksStretched})
        c->store(0, std::memory_order_relaxed);
    stretchedNs.store(0, std::memory_order_relaxed);
    stretchMaxNs.store(0, std::memory_order_relaxed);
    tickNs.store(0, std::memory_order_relaxed);
    tickLearned.store(false, std::memory_order_relaxed);
    delayNs.store(0, std::memory_order_relaxed);
    delayMaxNs.store(0, std::memory_order_relaxed);
    interArrival.Reset();
    edgeLateness.Reset();
}

TimingScope::TimingScope() {
    const std::int64_t now = MonotonicNs();
    for (ScopeBank& b : banks_) b.Reset(now);
}

void TimingScope::Rotate(std::int64_t nowNs) {
    const int next = 1 - live_.load(std::memory_order_relaxed);
    banks_[static_cast<std::size_t>(next)].Reset(nowNs);
    live_.store(next, std::memory_order_release);
}

namespace {

std::string Ms(std::int64_t ns, int decimals = 3) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f ms", decimals,
                  static_cast<double>(ns) / static_cast<double>(kNsPerMs));
    return text;
}

}  // namespace

std::string TimingScope::Report(const ScopeBank& b, std::int64_t nowNs, bool adaptive) {
    auto get = [](const std::atomic<std::uint64_t>& a) {
        return std::to_string(a.load(std::memory_order_relaxed));
    };
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s",
                  static_cast<double>(nowNs - b.startNs.load(std::memory_order_relaxed)) /
                      static_cast<double>(kNsPerS));
    const std::int64_t tick = b.tickNs.load(std::memory_order_relaxed);
    std::string out;
    out += "scope: session " + std::string(seconds) + ", datagrams " + get(b.datagrams) +
           ", late " + get(b.late) + ", early " + get(b.early) + ", lost ticks " +
           get(b.lostTicks) + ", dropped " + get(b.dropped) + ", bursts " + get(b.bursts) + "\n";
    out +=
        "scope: tick " + (tick > 0 ? Ms(tick, 1) : std::string("unknown")) +
        (b.tickLearned.load(std::memory_order_relaxed) ? " (learned)" : "") + ", playout delay " +
        Ms(b.delayNs.load(std::memory_order_relaxed), 1) +
        (adaptive ? " (auto, highest " + Ms(b.delayMaxNs.load(std::memory_order_relaxed), 1) + ")"
                  : std::string()) +
        "\n";
    out += "scope: inter-arrival jitter p50 " + Ms(b.interArrival.Percentile(0.50)) + ", p99 " +
           Ms(b.interArrival.Percentile(0.99)) + ", max " + Ms(b.interArrival.Max()) + "\n";
    out += "scope: edges " + std::to_string(b.edgeLateness.Count()) +
           ", played after deadline p50 " + Ms(b.edgeLateness.Percentile(0.50)) + ", p99 " +
           Ms(b.edgeLateness.Percentile(0.99)) + ", max " + Ms(b.edgeLateness.Max()) + "\n";
    out += "scope: distorted: gaps stretched " + get(b.gapsStretched) + ", marks stretched " +
           get(b.marksStretched) + ", by " + Ms(b.stretchedNs.load(std::memory_order_relaxed), 1) +
           " in all (longest " + Ms(b.stretchMaxNs.load(std::memory_order_relaxed), 1) +
           "), late ticks " + get(b.late) + "\n";
    out += "scope: watchdog releases " + get(b.watchdogReleases) + ", key-down limit " +
           get(b.keydownReleases) + ", tune limit " + get(b.tuneReleases) + ", over limit " +
           get(b.overReleases);
    return out;
}

}  // namespace orvex::station
