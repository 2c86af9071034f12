#pragma once
// Figures of a soak run from orvex-keyd's status record (one line per datagram: arrival time in
// µs, status byte). Pure functions, so the numbers can be checked by hand on a short record.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvex::soak {

struct Datagram {
    std::int64_t us = 0;
    std::uint8_t status = 0;
};

// Parses "<µs>,<byte>" lines; lines that do not parse (a header) are skipped.
std::vector<Datagram> ParseRecord(const QByteArray& text);

struct GapFigures {
    std::int64_t datagrams = 0;
    std::int64_t expected = 0;  // span / tick + 1
    std::int64_t over2ms = 0, over5ms = 0, over10ms = 0, over50ms = 0;
    double maxMs = 0;
    double p99Ms = 0, p9999Ms = 0;  // of the intervals between datagrams
    double firstOver50AtS = -1;     // arrival of the first gap over 50 ms, seconds into the run
    // Of the gaps over 50 ms: how many start within 2 ms of a multiple of 100 ms after the
    // first of them (stalls on a 100 ms grid show here as nearly all of them).
    std::int64_t over50OnGrid100 = 0;
    // The first gaps over 50 ms: where they start (s into the window) and how long they are.
    std::vector<std::pair<double, double>> large;
};

// Intervals between consecutive datagrams, from `skipUs` after the first on.
GapFigures Gaps(const std::vector<Datagram>& record, double tickMs, std::int64_t skipUs);

struct RunFigures {
    std::int64_t runs = 0;  // key-down and key-up runs, the first and last left out
    std::int64_t medianDown = 0, medianUp = 0;  // datagrams per run
    std::int64_t offCount = 0;  // runs whose datagram count differs from their median
    double medianDownMs = 0, medianUpMs = 0;
    std::int64_t offTime = 0;  // runs whose duration is more than 2 ticks off the median
    double worstOffMs = 0;     // the largest of those differences
};

// Runs of equal key bit (status bit 0).
RunFigures Runs(const std::vector<Datagram>& record, double tickMs, std::int64_t skipUs);

}  // namespace orvex::soak
