// The pipeline benchmark's arithmetic: pure functions over the recorded times, so that the
// figures do not depend on anything that happened while they were taken.

#include <algorithm>
#include <cmath>
#include <limits>

#include "pipeline_bench.h"

namespace orvex::bench {

namespace {
constexpr double kNsPerMs = 1e6;

double Rank(const std::vector<double>& sorted, double fraction) {
    // Nearest rank: the smallest sample with at least `fraction` of the samples at or below it.
    const auto n = sorted.size();
    auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(n)));
    rank = std::clamp<std::size_t>(rank, 1, n);
    return sorted[rank - 1];
}
}  // namespace

Summary Summarise(std::vector<double>& samplesMs) {
    Summary s;
    s.n = samplesMs.size();
    if (samplesMs.empty()) return s;
    std::sort(samplesMs.begin(), samplesMs.end());
    s.p50 = Rank(samplesMs, 0.50);
    s.p99 = Rank(samplesMs, 0.99);
    s.max = samplesMs.back();
    return s;
}

IntervalStats AnalyseIntervals(const std::vector<std::int64_t>& arrivalNs, std::int64_t periodNs,
                               std::int64_t fromNs, std::int64_t toNs) {
    IntervalStats stats;
    std::vector<double> deviations;
    std::int64_t previous = -1;
    for (const std::int64_t t : arrivalNs) {
        if (t < fromNs || t > toNs) continue;
        ++stats.datagrams;
        if (previous >= 0) {
            const std::int64_t interval = t - previous;
            deviations.push_back(static_cast<double>(std::llabs(interval - periodNs)) / kNsPerMs);
            if (2 * interval < periodNs) {
                ++stats.duplicated;
            } else if (2 * interval > 3 * periodNs) {
                const double periods =
                    static_cast<double>(interval) / static_cast<double>(periodNs);
                stats.lost += static_cast<std::size_t>(std::llround(periods)) - 1;
            }
        }
        previous = t;
    }
    stats.deviation = Summarise(deviations);
    return stats;
}

SequenceCheck CheckSequence(const std::vector<std::int64_t>& arrivalNs,
                            const std::vector<std::int64_t>& reportNs, std::int64_t periodNs,
                            std::int64_t fromNs, std::int64_t toNs) {
    SequenceCheck check;
    // Index of the latest report produced at or before t, or -1.
    const auto latest = [&](std::int64_t t) {
        return std::upper_bound(reportNs.begin(), reportNs.end(), t) - reportNs.begin() - 1;
    };
    const auto prompt = [&](std::size_t i) {
        const auto r = latest(arrivalNs[i]);
        return r >= 0 && 2 * (arrivalNs[i] - reportNs[static_cast<std::size_t>(r)]) < periodNs;
    };
    const auto begin = static_cast<std::size_t>(
        std::lower_bound(arrivalNs.begin(), arrivalNs.end(), fromNs) - arrivalNs.begin());
    const auto end = static_cast<std::size_t>(
        std::upper_bound(arrivalNs.begin(), arrivalNs.end(), toNs) - arrivalNs.begin());
    std::size_t first = begin;
    while (first < end && !prompt(first)) ++first;
    std::size_t last = end;
    while (last > first && !prompt(last - 1)) --last;
    if (first >= last) return check;
    --last;
    check.valid = true;
    check.reports =
        static_cast<std::size_t>(latest(arrivalNs[last]) - latest(arrivalNs[first]) + 1);
    check.delta = static_cast<long>(last - first + 1) - static_cast<long>(check.reports);
    return check;
}

LatencyStats AnalyseLatency(const std::vector<Toggle>& toggles,
                            const std::vector<Arrival>& arrivals,
                            const std::vector<std::int64_t>& reportNs) {
    LatencyStats stats;
    std::vector<double> reportToDatagram;
    std::vector<double> contactToAir;
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        const Toggle& toggle = toggles[i];
        const std::int64_t next =
            i + 1 < toggles.size() ? toggles[i + 1].ns : std::numeric_limits<std::int64_t>::max();
        const auto carries = [&](const Arrival& a) {
            return a.ns > toggle.ns && ((a.status & 1) != 0) == toggle.closed;
        };
        // Arrivals are in time order: start at the first one after the change, whatever an
        // earlier change found.
        auto arrival = std::partition_point(arrivals.begin(), arrivals.end(),
                                            [&](const Arrival& a) { return a.ns <= toggle.ns; });
        arrival = std::find_if(arrival, arrivals.end(), carries);
        if (arrival == arrivals.end() || arrival->ns >= next) {
            ++stats.missed;
            continue;
        }
        // The report that read the new contact: normally the first one produced after the
        // change. The board reads its clock just before the contacts, so a report stamped a
        // moment before the change can already carry it; that shows as a first later report
        // produced after the datagram arrived.
        auto report = std::lower_bound(reportNs.begin(), reportNs.end(), toggle.ns);
        if (report == reportNs.end() || *report > arrival->ns) {
            if (report == reportNs.begin()) {
                ++stats.missed;
                continue;
            }
            --report;
        }
        reportToDatagram.push_back(static_cast<double>(arrival->ns - *report) / kNsPerMs);
        contactToAir.push_back(static_cast<double>(arrival->ns - toggle.ns) / kNsPerMs);
    }
    stats.reportToDatagram = Summarise(reportToDatagram);
    stats.contactToAir = Summarise(contactToAir);
    return stats;
}

Summary AnalyseStampToArrival(const std::vector<std::int64_t>& arrivalNs,
                              const std::vector<std::int64_t>& stampNs, std::int64_t fromNs,
                              std::int64_t toNs) {
    std::vector<double> samples;
    for (const std::int64_t t : arrivalNs) {
        if (t < fromNs || t > toNs) continue;
        const auto after = std::upper_bound(stampNs.begin(), stampNs.end(), t);
        if (after == stampNs.begin()) continue;
        samples.push_back(static_cast<double>(t - *(after - 1)) / kNsPerMs);
    }
    return Summarise(samples);
}

}  // namespace orvex::bench
