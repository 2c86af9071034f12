#pragma once
// What the station benchmark reads back: orvex-keyd's edge log and the figures of its report,
// and the statistics of a run (mean, p99, max, median). Pure; used after each run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvex::bench {

struct Summary {
    double mean = 0, p99 = 0, max = 0;
    size_t n = 0;
};

struct EdgeRow {
    int64_t scheduled, actual;
    int key, ptt;
    std::string cause;
};

// Mean, 99th percentile and maximum of `v`, and how many values it had.
Summary Summarise(std::vector<double> v);
double Median(std::vector<double> v);

// orvex-keyd's --edge-log, row by row (the header line skipped).
std::vector<EdgeRow> ReadEdgeLog(const std::string& path);
// Key edges only (a PTT-only change is not an edge of the Morse).
std::vector<EdgeRow> KeyEdges(const std::vector<EdgeRow>& rows);

// A number after `label` in the last line of orvex-keyd's report that holds it (-1: none).
long long Figure(const std::string& text, const std::string& label);
double FigureMs(const std::string& text, const std::string& label);

}  // namespace orvex::bench
