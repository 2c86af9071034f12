#include "edge_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvex::bench {

Summary Summarise(std::vector<double> v) {
    Summary s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / double(v.size());
    s.p99 = v[std::min(v.size() - 1, size_t(std::ceil(0.99 * double(v.size()))) - 1)];
    s.max = v.back();
    return s;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<EdgeRow> ReadEdgeLog(const std::string& path) {
    std::vector<EdgeRow> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        EdgeRow r;
        std::stringstream ss(line);
        std::string field;
        std::getline(ss, field, ',');
        r.scheduled = std::atoll(field.c_str());
        std::getline(ss, field, ',');
        r.actual = std::atoll(field.c_str());
        std::getline(ss, field, ',');
        r.key = std::atoi(field.c_str());
        std::getline(ss, field, ',');
        r.ptt = std::atoi(field.c_str());
        std::getline(ss, r.cause);
        rows.push_back(r);
    }
    return rows;
}

std::vector<EdgeRow> KeyEdges(const std::vector<EdgeRow>& rows) {
    std::vector<EdgeRow> out;
    int key = 0;
    for (const EdgeRow& r : rows) {
        if (r.key != key) out.push_back(r);
        key = r.key;
    }
    return out;
}

long long Figure(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + label.size());
}

double FigureMs(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + label.size());
}

}  // namespace orvex::bench
