#include "soak_analysis.h"

#include <algorithm>
#include <cmath>

namespace orvex::soak {
namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    const auto k = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))) -
                   (p > 0 ? 1 : 0);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

template <typename T>
T median(std::vector<T> v) {
    if (v.empty()) return T{};
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

std::size_t firstAfter(const std::vector<Datagram>& record, std::int64_t skipUs) {
    if (record.empty()) return 0;
    std::size_t i = 0;
    while (i < record.size() && record[i].us - record.front().us < skipUs) ++i;
    return i;
}

}  // namespace

std::vector<Datagram> ParseRecord(const QByteArray& text) {
    std::vector<Datagram> out;
    out.reserve(static_cast<std::size_t>(text.count('\n')));
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype comma = line.indexOf(',');
        if (comma <= 0) continue;
        bool okTime = false;
        bool okByte = false;
        const qint64 us = line.left(comma).trimmed().toLongLong(&okTime);
        const int status = line.mid(comma + 1).trimmed().toInt(&okByte, 0);
        if (okTime && okByte && status >= 0 && status < 256)
            out.push_back({us, static_cast<std::uint8_t>(status)});
    }
    return out;
}

GapFigures Gaps(const std::vector<Datagram>& record, double tickMs, std::int64_t skipUs) {
    GapFigures g;
    const std::size_t first = firstAfter(record, skipUs);
    if (first + 1 >= record.size()) return g;
    const std::int64_t start = record[first].us;
    g.datagrams = static_cast<std::int64_t>(record.size() - first);
    const double spanMs = static_cast<double>(record.back().us - start) / 1000.0;
    g.expected = static_cast<std::int64_t>(std::llround(spanMs / tickMs)) + 1;
    std::vector<double> intervals;
    intervals.reserve(record.size() - first);
    for (std::size_t i = first + 1; i < record.size(); ++i) {
        const double ms = static_cast<double>(record[i].us - record[i - 1].us) / 1000.0;
        intervals.push_back(ms);
        g.over2ms += ms > 2;
        g.over5ms += ms > 5;
        g.over10ms += ms > 10;
        if (ms > 50) {
            ++g.over50ms;
            const double atMs = static_cast<double>(record[i - 1].us - start) / 1000.0;
            if (g.firstOver50AtS < 0) g.firstOver50AtS = atMs / 1000.0;
            // The grid's phase is unknown: measure it from the first large gap.
            const double phase = std::fmod(atMs - g.firstOver50AtS * 1000.0, 100.0);
            if (phase < 2.0 || phase > 98.0) ++g.over50OnGrid100;
            if (g.large.size() < 20) g.large.push_back({atMs / 1000.0, ms});
        }
        g.maxMs = std::max(g.maxMs, ms);
    }
    g.p99Ms = percentile(intervals, 99);
    g.p9999Ms = percentile(intervals, 99.99);
    return g;
}

RunFigures Runs(const std::vector<Datagram>& record, double tickMs, std::int64_t skipUs) {
    RunFigures r;
    const std::size_t first = firstAfter(record, skipUs);
    struct Run {
        bool down;
        std::int64_t count;
        double ms;
    };
    std::vector<Run> runs;
    std::size_t i = first;
    while (i < record.size()) {
        const bool down = (record[i].status & 1) != 0;
        std::size_t j = i;
        while (j < record.size() && ((record[j].status & 1) != 0) == down) ++j;
        // Duration: from the run's first datagram to the next run's first.
        const std::int64_t endUs = j < record.size() ? record[j].us : record[j - 1].us;
        runs.push_back({down, static_cast<std::int64_t>(j - i),
                        static_cast<double>(endUs - record[i].us) / 1000.0});
        i = j;
    }
    // The first and last runs are cut by the window.
    if (runs.size() < 3) return r;
    runs = std::vector<Run>(runs.begin() + 1, runs.end() - 1);
    r.runs = static_cast<std::int64_t>(runs.size());
    std::vector<std::int64_t> downCounts, upCounts;
    std::vector<double> downMs, upMs;
    for (const Run& run : runs) {
        (run.down ? downCounts : upCounts).push_back(run.count);
        (run.down ? downMs : upMs).push_back(run.ms);
    }
    r.medianDown = median(downCounts);
    r.medianUp = median(upCounts);
    r.medianDownMs = median(downMs);
    r.medianUpMs = median(upMs);
    for (const Run& run : runs) {
        if (run.count != (run.down ? r.medianDown : r.medianUp)) ++r.offCount;
        const double off = std::abs(run.ms - (run.down ? r.medianDownMs : r.medianUpMs));
        if (off > 2 * tickMs) {
            ++r.offTime;
            r.worstOffMs = std::max(r.worstOffMs, off);
        }
    }
    return r;
}

}  // namespace orvex::soak
