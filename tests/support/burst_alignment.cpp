#include "support/burst_alignment.h"

#include <cmath>

#include "support/jack_tone_source.h"

namespace orvex::test {
namespace {

using Signal = JackToneSource;

// Correlation of recording[at ...] with burst `burst`, normalised (1: the same shape).
double Match(const std::vector<float>& r, std::int64_t at, std::int64_t burst) {
    if (at < 0 || at + Signal::kBurstSamples > static_cast<std::int64_t>(r.size())) return 0;
    double xy = 0, xx = 0, yy = 0;
    for (std::int64_t n = 0; n < Signal::kBurstSamples; ++n) {
        const double x = Signal::Sample(burst * Signal::kPeriodSamples + n);
        const double y = r[static_cast<std::size_t>(at + n)];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// The best position for `burst` within `around` ± `span`.
BurstAt Best(const std::vector<float>& r, std::int64_t around, std::int64_t span,
             std::int64_t burst) {
    BurstAt best{burst, around, -1};
    for (std::int64_t at = around - span; at <= around + span; ++at) {
        const double m = Match(r, at, burst);
        if (m > best.match) best = {burst, at, m};
    }
    return best;
}

}  // namespace

std::vector<BurstAt> FindBursts(const std::vector<float>& r, double minMatch) {
    std::vector<BurstAt> out;
    // The first onset after a silence.
    std::size_t quiet = 0;
    std::int64_t onset = -1;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (std::fabs(r[i]) < 0.02f) {
            ++quiet;
            continue;
        }
        if (quiet >= 960) {
            onset = static_cast<std::int64_t>(i);
            break;
        }
        quiet = 0;
    }
    if (onset < 0) return out;
    // Which of the eight frequencies it is: the best match among them near the onset.
    BurstAt first{0, onset, -1};
    for (std::int64_t b = 0; b < 8; ++b) {
        const BurstAt c = Best(r, onset, 240, b);
        if (c.match > first.match) first = c;
    }
    if (first.match < minMatch) return out;
    out.push_back(first);
    // Then one a period on each; the search span covers a delay that moved by a few frames.
    for (std::int64_t k = 1;; ++k) {
        const std::int64_t around = first.position + k * Signal::kPeriodSamples;
        if (around + Signal::kBurstSamples + 960 > static_cast<std::int64_t>(r.size())) break;
        const BurstAt c = Best(r, around, 960, first.burst + k);
        if (c.match >= minMatch) out.push_back(c);
    }
    return out;
}

}  // namespace orvex::test
