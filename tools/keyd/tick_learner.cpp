/*
 * Fits the arrivals of a stream to ten candidate ticks at once and picks the one whose offsets
 * spread least. Add() widens each candidate's range and may lock a tick, which then survives
 * StartStream() until Reset().
 */
#include "tick_learner.h"

#include <algorithm>

namespace orvex::keyd {

void TickLearner::StartStream() {
    // Two bytes are the minimum, since after one every spread is still 0 and the choice would mean
    // nothing.
    if (count_ >= 2 && !Locked()) lastBestNs_ = int64_t(BestIndex() + kMinMs) * kNsPerMs;
    count_ = 0;
}

void TickLearner::Reset() {
    count_ = 0;
    lockedNs_ = 0;
    lastBestNs_ = 0;
}

void TickLearner::Add(int64_t arrivalNs) {
    if (count_ == 0) firstNs_ = arrivalNs;
    const int64_t relative = arrivalNs - firstNs_;
    for (int c = 0; c < kCandidates; ++c) {
        // With bytes 5 ms apart, byte 2 arrives at 10 ms: candidate 5 gives 0, candidate 4 gives 2
        // ms.
        const int64_t o = relative - count_ * int64_t(c + kMinMs) * kNsPerMs;
        if (count_ == 0) {
            low_[c] = high_[c] = o;
        } else {
            low_[c] = std::min(low_[c], o);
            high_[c] = std::max(high_[c], o);
        }
    }
    ++count_;
    if (Locked() || count_ < kMinSamples) return;
    // Lock once the runner-up's spread is well beyond the best one's: three times its spread
    // plus two ticks, so neither jitter nor a lost byte can tip the choice.
    const int best = BestIndex();
    const int64_t bestSpread = high_[best] - low_[best];
    int64_t runnerUp = INT64_MAX;
    for (int c = 0; c < kCandidates; ++c) {
        if (c != best) runnerUp = std::min(runnerUp, high_[c] - low_[c]);
    }
    const int64_t tick = int64_t(best + kMinMs) * kNsPerMs;
    // An even 5 ms stream has spreads of 0 and 31 ms at byte 32; 31 >= 10, so it locks.
    if (runnerUp >= 3 * bestSpread + 2 * tick) lockedNs_ = tick;
}

int TickLearner::BestIndex() const {
    int best = 0;
    // On a tie the strict comparison keeps the shorter tick.
    for (int c = 1; c < kCandidates; ++c) {
        if (high_[c] - low_[c] < high_[best] - low_[best]) best = c;
    }
    return best;
}

int64_t TickLearner::TickNs() const {
    if (Locked()) return lockedNs_;
    if (count_ >= 4) return int64_t(BestIndex() + kMinMs) * kNsPerMs;
    return lastBestNs_ != 0 ? lastBestNs_ : kDefaultNs;
}

int64_t TickLearner::EnvelopeNs() const {
    const int64_t tick = TickNs();
    const int c = int(tick / kNsPerMs) - kMinMs;
    if (count_ == 0 || c < 0 || c >= kCandidates || tick % kNsPerMs != 0) return firstNs_;
    return firstNs_ + low_[c];
}

}  // namespace orvex::keyd
