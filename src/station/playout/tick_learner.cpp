#include "station/playout/tick_learner.h"

#include <algorithm>

namespace orvex::station {

void TickLearner::StartStream() {
    if (count_ >= 2 && !Locked()) lastBestNs_ = TickNs();
    count_ = 0;
}

void TickLearner::Reset() {
    count_ = 0;
    lockedNs_ = 0;
    lastBestNs_ = 0;
}

void TickLearner::Add(std::int64_t arrivalNs) {
    if (count_ == 0) firstNs_ = arrivalNs;
    const std::int64_t relative = arrivalNs - firstNs_;
    for (int c = 0; c < kCandidates; ++c) {
        const std::int64_t o = relative - count_ * static_cast<std::int64_t>(c + kMinMs) * kNsPerMs;
        if (count_ == 0) {
            low_[c] = high_[c] = o;
        } else {
            low_[c] = std::min(low_[c], o);
            high_[c] = std::max(high_[c], o);
        }
    }
    ++count_;
    if (Locked() || count_ < kMinSamples) return;
    // Lock once every other candidate's spread is well beyond the best one's (Rejects).
    const int best = BestIndex();
    for (int c = 0; c < kCandidates; ++c) {
        if (c != best && !Rejects(c, best)) return;
    }
    lockedNs_ = static_cast<std::int64_t>(best + kMinMs) * kNsPerMs;
}

int TickLearner::BestIndex() const {
    int best = 0;
    for (int c = 1; c < kCandidates; ++c) {
        if (high_[c] - low_[c] < high_[best] - low_[best]) best = c;
    }
    return best;
}

bool TickLearner::Rejects(int candidate, int best) const {
    const std::int64_t bestSpread = high_[best] - low_[best];
    const std::int64_t tick = static_cast<std::int64_t>(best + kMinMs) * kNsPerMs;
    return high_[candidate] - low_[candidate] >= 2 * bestSpread + 2 * tick;
}

std::int64_t TickLearner::TickNs() const {
    if (Locked()) return lockedNs_;
    const std::int64_t prior = lastBestNs_ != 0 ? lastBestNs_ : kDefaultNs;
    if (count_ < 4) return prior;
    // Under jitter the narrowest candidate of a few dozen bytes is often a neighbour of the real
    // tick, and slots counted in it would stretch or shrink the first elements by a tick or two.
    // The prior (the tick found before, or Orvex's default) stands until the stream rejects it
    // as plainly as a lock rejects the runner-up.
    const int best = BestIndex();
    const int p = static_cast<int>(prior / kNsPerMs) - kMinMs;
    if (prior % kNsPerMs == 0 && p >= 0 && p < kCandidates && !Rejects(p, best)) return prior;
    return static_cast<std::int64_t>(best + kMinMs) * kNsPerMs;
}

std::int64_t TickLearner::EnvelopeNs() const {
    const std::int64_t tick = TickNs();
    const int c = static_cast<int>(tick / kNsPerMs) - kMinMs;
    if (count_ == 0 || c < 0 || c >= kCandidates || tick % kNsPerMs != 0) return firstNs_;
    return firstNs_ + low_[c];
}

}  // namespace orvex::station
