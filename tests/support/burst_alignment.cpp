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

// The first burst from `from` on that starts whole after a silence of 20 ms, its number that of
// its frequency (0..7); match -1 when there is none. The sound may begin in the middle of one
// (the recording started before it came, or it came in the middle of one).
BurstAt Acquire(const std::vector<float>& r, std::size_t from, double minMatch) {
    BurstAt found{0, -1, -1};
    std::size_t quiet = 0;
    for (std::size_t i = from; i < r.size() && found.match < minMatch; ++i) {
        if (std::fabs(r[i]) < 0.02f) {
            ++quiet;
            continue;
        }
        if (quiet >= 960) {
            // Which of the eight frequencies it is: the best match among them near the onset.
            const auto onset = static_cast<std::int64_t>(i);
            found = {0, onset, -1};
            for (std::int64_t b = 0; b < 8; ++b) {
                const BurstAt c = Best(r, onset, 240, b);
                if (c.match > found.match) found = c;
            }
        }
        quiet = 0;
    }
    return found.match >= minMatch ? found : BurstAt{0, -1, -1};
}

std::vector<BurstAt> FindBursts(const std::vector<float>& r, double minMatch) {
    std::vector<BurstAt> out;
    const BurstAt first = Acquire(r, 0, minMatch);
    if (first.match < 0) return out;
    out.push_back(first);
    // Then one a period on each from the last one found; the search span covers a delay that
    // moved by a few frames since. Two missed in a row: the delay jumped further (a cushion that
    // grew at once), and the next burst is acquired afresh, its number from its frequency and
    // its distance from the last one.
    const auto size = static_cast<std::int64_t>(r.size());
    int missed = 0;
    for (std::int64_t next = first.burst + 1;; ++next) {
        const BurstAt& last = out.back();
        const std::int64_t around = last.position + (next - last.burst) * Signal::kPeriodSamples;
        if (around + Signal::kBurstSamples + 960 > size) break;
        const BurstAt c = Best(r, around, 960, next);
        if (c.match >= minMatch) {
            out.push_back(c);
            missed = 0;
            continue;
        }
        if (++missed < 2) continue;
        BurstAt again =
            Acquire(r, static_cast<std::size_t>(std::max<std::int64_t>(around, 0)), minMatch);
        if (again.match < 0) break;
        const std::int64_t estimate =
            last.burst +
            (again.position - last.position + Signal::kPeriodSamples / 2) / Signal::kPeriodSamples;
        const std::int64_t offset = ((again.burst - estimate) % 8 + 12) % 8 - 4;  // -4 .. 3
        again.burst = estimate + offset;
        if (again.burst <= last.burst) break;
        out.push_back(again);
        next = again.burst;
        missed = 0;
    }
    return out;
}

std::vector<BurstDelay> BurstDelays(std::vector<BurstAt>& bursts, std::int64_t firstSampleNs,
                                    std::int64_t recordingStartNs, double rate) {
    std::vector<BurstDelay> out;
    if (bursts.empty()) return out;
    const double nsPerSample = 1e9 / rate;
    const auto outputNs = [&](std::int64_t position) {
        return recordingStartNs +
               static_cast<std::int64_t>(static_cast<double>(position) * nsPerSample);
    };
    const auto cycle = static_cast<double>(8 * Signal::kPeriodSamples);
    const double sinceFirst =
        static_cast<double>(outputNs(bursts[0].position) - firstSampleNs) / nsPerSample;
    const auto shift =
        static_cast<std::int64_t>(std::floor(
            (sinceFirst - static_cast<double>(bursts[0].burst * Signal::kPeriodSamples)) / cycle)) *
        8;
    for (BurstAt& b : bursts) {
        b.burst += shift;
        out.push_back({b.burst,
                       firstSampleNs +
                           static_cast<std::int64_t>(
                               static_cast<double>(b.burst * Signal::kPeriodSamples) * nsPerSample),
                       outputNs(b.position)});
    }
    return out;
}

}  // namespace orvex::test
