#pragma once
// The playout schedule: when each received status byte is to be played.
//
// Status bytes leave the client one per tick and arrive with network jitter. Played on arrival,
// that jitter lands in the Morse ("rubbery" CW). The schedule replays them on the client's own
// cadence instead, behind a playout delay B:
//
//   byte 0 of a burst        due at its arrival + B
//   byte j                   due at slot(j) = S + j * T
//
// where T is the client's tick (given, or learned, see TickLearner) and S the time of slot 0.
// A byte that arrives after its slot is late: it is played at once (bytes that arrive bunched,
// half a tick apart), and counted. The cadence never drifts with late bytes, because slots are
// counted from S, not from the previous byte.
//
// S follows the network rather than the first byte alone. The schedule keeps the lowest value of
// arrival(j) - j * T over the last two seconds (the "base": when slot 0 would have arrived on the
// fastest path seen) and aims at S = base + B. The base moves when the first byte happened to be
// slow, and when the two clocks drift apart. When the same value rises by a whole number of
// ticks from one block of kLossWindow bytes to the next, bytes were lost: the byte count is moved
// on by that many ticks, the loss is counted, and the schedule takes the ticks back in the next
// gap, so a lost byte costs one tick of one element, not the rest of the stream. (Taken for a loss
// by mistake, a run of slow bytes changes nothing: the base falls with the count.)
//
// B is fixed, or adaptive: a peak-hold of each byte's delay above the base, rising at once,
// held for kPeakHoldNs after it was last reached, then falling slowly (time constant
// kPeakFallNs), plus a guard, kept within a floor and a ceiling. A new client starts at the
// ceiling and comes down to its measured jitter in its first silences.
//
// Changes of S are only ever made in a gap: when the byte before is key-up. A rise is taken at
// once (the gap grows); a fall only after a second of silence, between overs, where nobody hears
// it. So no element is ever cut or stretched by the schedule itself, and within an over the
// delay can only grow.
//
// The extended stream (ArriveTick) is played by tick number instead: tick k is due at
// S + (k - k0) * T, where k0 is the burst's first tick and T the tick the client names in every
// datagram. Nothing is learned and nothing guessed: a lost tick is a known gap in the numbers
// (ticks the redundancy could not fill), counted and simply not played, so the key holds its
// state for that tick and every later tick keeps its own time. The base, the adaptive B and the
// rule that S moves only in gaps are the same as above; a tick filled from the redundancy
// arrives late by as many ticks as were lost before it, and B grows to cover that, so that
// filled ticks too are played on time.
//
// Pure: no clock, no thread; every time is handed in. No allocation after construction.

#include <array>
#include <cstdint>

#include "mono_clock.h"
#include "tick_learner.h"

namespace orvex::keyd {

struct PlayoutSettings {
    bool adaptive = false;
    int64_t fixedNs = 0;                 // B when not adaptive; 0 plays every byte on arrival
    int64_t floorNs = 5 * kNsPerMs;      // adaptive: lowest B
    int64_t ceilingNs = 150 * kNsPerMs;  // adaptive: highest B
    int64_t tickNs = 0;                  // the client's tick; 0 learns it
};

// What the schedule made of one arrival, for the timing scope.
struct ArrivalInfo {
    bool burstStart = false;
    bool late = false;   // after its slot: played at once
    bool early = false;  // before the fastest path the schedule knew of
    int lostTicks = 0;   // bytes found missing before this one
    int64_t dueNs = 0;
    int64_t interArrivalDevNs = -1;  // |interval to the previous byte - T|; -1 at a burst start
    bool dropped = false;            // the queue was full
};

struct QueuedByte {
    int64_t dueNs = 0;
    uint8_t status = 0;
};

class PlayoutSchedule {
public:
    static constexpr int64_t kGuardNs = 1 * kNsPerMs;
    static constexpr int64_t kPeakHoldNs = 10 * kNsPerS;
    static constexpr int64_t kPeakFallNs = 10 * kNsPerS;
    static constexpr int64_t kBaseWindowNs = 2 * kNsPerS;
    static constexpr int64_t kMinBurstGapNs = 500 * kNsPerMs;
    static constexpr int kLossWindow = 128;
    static constexpr int64_t kFallDivisor = 2;
    static constexpr int64_t kFallAfterNs = 1 * kNsPerS;
    static constexpr size_t kCapacity = 4096;

    explicit PlayoutSchedule(const PlayoutSettings& settings);
    const PlayoutSettings& settings() const { return settings_; }

    // A new client: forget the learned tick, the jitter and the queue.
    void NewSession();
    // Drops every queued byte (a stop); the next arrival starts a burst.
    void Clear();

    ArrivalInfo Arrive(int64_t nowNs, uint8_t status);
    // A tick of the extended stream. Ticks come in rising order (extended_feed.h); `tickNs` is
    // the client's tick.
    ArrivalInfo ArriveTick(int64_t nowNs, uint64_t tick, int64_t tickNs, uint8_t status);

    bool Empty() const { return head_ == tail_; }
    const QueuedByte& Front() const { return queue_[head_ % kCapacity]; }
    void Pop() { ++head_; }
    // The due time of the first queued key-down byte, or kNever.
    int64_t FirstKeyDownDueNs() const;
    // Moves the byte that arrived last, and every slot after it, `deltaNs` later.
    void PostponeLast(int64_t deltaNs);

    int64_t TickNs() const;
    bool TickKnown() const { return tickMode_ || settings_.tickNs > 0 || learner_.Locked(); }
    // The playout delay aimed at now (fixed B, or the adaptive one).
    int64_t TargetDelayNs() const;
    // The playout delay in use: S - base.
    int64_t DelayNs() const { return inBurst_ ? slot0Ns_ - baseNs_ : TargetDelayNs(); }
    int64_t LastArrivalNs() const { return lastArrivalNs_; }
    bool PlaysOnArrival() const { return !settings_.adaptive && settings_.fixedNs == 0; }

private:
    void StartBurst(int64_t nowNs);
    ArrivalInfo Queue(ArrivalInfo info, int64_t due, int64_t nowNs, uint8_t status);
    void AddToBase(int64_t o, int64_t nowNs);
    int64_t Base() const;
    int LossCheck(int64_t x, int64_t nowNs, int64_t tick);
    void HoldPeak(int64_t x, int64_t nowNs);
    // The due time of the slot index_ once the delay has adapted to this arrival (in gaps
    // only); sets info.late.
    int64_t AdaptedDue(int64_t nowNs, ArrivalInfo& info);

    PlayoutSettings settings_;
    TickLearner learner_;

    bool inBurst_ = false;
    int64_t index_ = 0;  // slot of the byte that arrived last (losses included)
    int64_t lastArrivalNs_ = 0;
    int64_t lastDueNs_ = 0;
    uint8_t lastStatus_ = 0;
    int64_t slot0Ns_ = 0;  // S
    int64_t baseNs_ = 0;
    int64_t burstTickNs_ = 0;  // the tick the burst's slots are counted in
    // The extended stream: slots are tick numbers, counted from the burst's first tick.
    bool tickMode_ = false;
    uint64_t burstOriginTick_ = 0;
    uint64_t lastTick_ = 0;

    // Lowest arrival(j) - j*T per 100 ms block over kBaseWindowNs.
    static constexpr int kBlocks = 20;
    static constexpr int64_t kBlockNs = kBaseWindowNs / kBlocks;
    struct Block {
        int64_t id = -1;
        int64_t low = 0;
    };
    std::array<Block, kBlocks> blocks_{};

    // Blocks of delays above the base, to tell lost bytes from jitter (LossCheck).
    int blockCount_ = 0;
    int64_t blockLow_ = 0;
    int64_t blockStartNs_ = 0;
    int64_t previousBlockLow_ = kNever;

    int64_t peakNs_ = 0;
    int64_t peakAtNs_ = 0;
    int64_t peakFallFromNs_ = 0;
    bool peakMeasured_ = false;
    int gapBytes_ = 0;  // key-up bytes since the last key-down one

    std::array<QueuedByte, kCapacity> queue_{};
    uint64_t head_ = 0;
    uint64_t tail_ = 0;
};

}  // namespace orvex::keyd
