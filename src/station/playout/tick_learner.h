#pragma once
// Learns the client's tick from the arrival times of its status bytes.
//
// Orvex sends one status byte per tick, and its tick is a whole number of milliseconds from 1
// to 10. Network jitter makes single intervals useless (bytes arrive bunched), but the stream
// as a whole keeps the sender's cadence: for the right tick T, arrival(i) - i * T stays within
// the jitter, while for any other candidate it drifts by a millisecond or more per byte. So the
// learner keeps, for each candidate, the lowest and highest value of arrival(i) - i * T, and
// trusts the candidate whose spread stays small while the others' grow. A lost byte only adds
// one tick to every candidate's spread alike.

#include <array>
#include <cstdint>

#include "platform/realtime/mono_clock.h"

namespace orvex::station {

class TickLearner {
public:
    static constexpr int kMinMs = 1;
    static constexpr int kMaxMs = 10;
    static constexpr std::int64_t kDefaultNs = 5 * kNsPerMs;  // Orvex's default tick
    static constexpr int kMinSamples = 32;

    // Starts a new stream (a burst): the next arrival is byte 0 of it. What was learned is kept.
    void StartStream();
    // Forgets everything (a new client).
    void Reset();
    void Add(std::int64_t arrivalNs);

    // The tick to use now: the locked one; else the prior (the last one found, else kDefaultNs)
    // unless this stream has plainly rejected it; else the best candidate of the stream so far.
    std::int64_t TickNs() const;
    bool Locked() const { return lockedNs_ != 0; }
    // Lowest value of arrival(i) - i * TickNs() in the current stream (the arrival of byte 0 on
    // the fastest path seen); meaningful once a byte was added.
    std::int64_t EnvelopeNs() const;
    // Bytes seen in the current stream.
    std::int64_t Count() const { return count_; }

private:
    static constexpr int kCandidates = kMaxMs - kMinMs + 1;
    int BestIndex() const;
    // The stream rules `candidate` out against `best`: its spread is beyond twice the best
    // one's plus two ticks, so neither jitter nor a lost byte can explain it. (Lost bytes widen
    // the right candidate's spread too, by a tick each: at three times, 5 % of them lost behind
    // 80 ms of jitter kept the tick from ever being locked.)
    bool Rejects(int candidate, int best) const;

    std::int64_t firstNs_ = 0;
    std::int64_t count_ = 0;
    std::array<std::int64_t, kCandidates> low_{};
    std::array<std::int64_t, kCandidates> high_{};
    std::int64_t lockedNs_ = 0;
    std::int64_t lastBestNs_ = 0;
};

}  // namespace orvex::station
