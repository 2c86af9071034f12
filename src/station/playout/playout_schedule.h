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
// arrival(j) - j * T of the burst (the "base": when slot 0 would have arrived on the fastest path
// seen) and aims at S = base + B. The base falls when the first byte happened to be slow; in a
// silence of a second or more between overs it takes the lowest value of the last two seconds,
// so a drift of the two clocks or a slower path is followed where nobody hears it, while within
// an over a base that wandered with the jitter would move S and swallow lost bytes.
//
// A lost byte moves every later arrival a tick up against the byte count, so the lowest value of
// arrival(j) - j * T over the last kLossWindow bytes then lies a whole tick above the base; jitter
// alone keeps some byte of so many near the fastest path. When it does, the byte count is moved
// on by as many ticks as the rise and the loss is counted. The element the loss fell in is a tick
// short and the bytes after it run a tick early; the ticks are given back to the schedule in the
// next gap when the margin needs them (one gap a tick longer), else in the next silence between
// overs, where nobody hears it. B holds room for the longest run of lost bytes found lately, so
// that the next one, not found before its bytes are due, costs no late byte.
//
// B is fixed, or adaptive: a peak-hold of each byte's delay above the base, rising at once,
// held for kPeakHoldNs after it was last reached, then falling slowly (time constant
// kPeakFallNs), plus an eighth of it and a guard as headroom, plus the room for runs of losses
// (LossRunTicks), kept within a floor and a ceiling.
// A new client starts at the ceiling and comes down to its measured jitter in its first
// silences.
//
// Changes of S are only ever made in a gap: when the byte before is key-up. A rise is taken at
// once (the gap grows) when the peak came within half a guard of the delay in use, and then to
// the whole target with its headroom, so that a jitter peak that creeps up by fractions of a
// millisecond does not lengthen gap after gap; other rises, and every fall, only after a second
// of silence, between overs, where nobody hears it. So no element is cut or stretched by the
// schedule unless a byte would otherwise come late, and within an over the delay can only grow.
//
// The extended stream (ArriveTick) is played by tick number instead: tick k is due at
// S + (k - k0) * T, where k0 is the burst's first tick and T the tick the client names in every
// datagram. Nothing is learned and nothing guessed: a lost tick is a known gap in the numbers
// (ticks the redundancy could not fill), counted and simply not played, so the key holds its
// state for that tick and every later tick keeps its own time. Its base is kept as above (the
// lowest arrival less its tick's offset, following the last two seconds only between overs).
// A tick filled from the redundancy arrives
// late by as many ticks as were lost before it: B covers that lateness, as it covers jitter, and
// holds as much again (the longest run of ticks one datagram brought beyond its own), so that a
// run of losses as long as the longest one seen, at the jitter's peak, is still played on time.
//
// Inside an over the extended stream's S never moves to make room in advance, since any move
// lengthens the gap it falls in: a gap of one dot made 50 ms longer reads as another character
// ("PARIS" as "PETRIS"). A tick that comes after its time and keeps the key as it is costs
// nothing: the line simply stays as it was, and the tick is played at once. Only a tick that
// changes the key and comes late lengthens the element before it (unavoidably: the line could
// not know), and then S moves by exactly that lateness at that tick, so the element after it
// keeps its length and the rest of the over its rhythm; the move is counted as a gap or a mark
// stretched. Every other rise of S waits for a silence between overs. A new client starts at
// the floor (nothing measured yet), and before its first key-down S follows the target at once:
// until then nothing has been played that a move could lengthen. Its first over keeps room for
// a short burst (kStartRunTicks) that nothing has shown yet.
//
// Pure: no clock, no thread; every time is handed in. No allocation after construction.

#include <array>
#include <cstdint>

#include "platform/realtime/mono_clock.h"
#include "station/playout/tick_learner.h"

namespace orvex::station {

struct PlayoutSettings {
    bool adaptive = false;
    std::int64_t fixedNs = 0;                 // B when not adaptive; 0 plays every byte on arrival
    std::int64_t floorNs = 5 * kNsPerMs;      // adaptive: lowest B
    std::int64_t ceilingNs = 150 * kNsPerMs;  // adaptive: highest B
    std::int64_t tickNs = 0;                  // the client's tick; 0 learns it
};

// What the schedule made of one arrival, for the timing scope.
struct ArrivalInfo {
    bool burstStart = false;
    bool late = false;   // after its slot: played at once
    bool early = false;  // before the fastest path the schedule knew of
    int lostTicks = 0;   // bytes found missing before this one
    std::int64_t dueNs = 0;
    std::int64_t interArrivalDevNs =
        -1;                // |interval to the previous byte - T|; -1 at a burst start
    bool dropped = false;  // the queue was full
    // The extended stream: this tick changes the key and came after its time, so the element
    // before it comes out `stretchedNs` longer (a mark when the tick is key-up, else a gap).
    std::int64_t stretchedNs = 0;
    bool markStretched = false;
};

struct QueuedByte {
    std::int64_t dueNs = 0;
    std::uint8_t status = 0;
};

class PlayoutSchedule {
public:
    static constexpr std::int64_t kGuardNs = 1 * kNsPerMs;
    static constexpr std::int64_t kPeakHoldNs = 10 * kNsPerS;
    static constexpr std::int64_t kPeakFallNs = 10 * kNsPerS;
    static constexpr std::int64_t kBaseWindowNs = 2 * kNsPerS;
    static constexpr std::int64_t kMinBurstGapNs = 500 * kNsPerMs;
    // Lost bytes are looked for over the last kLossWindow bytes spanning kLossSpanNs at least,
    // in kLossParts parts: so many that jitter alone always brings one near the fastest path.
    static constexpr int kLossWindow = 128;
    static constexpr std::int64_t kLossSpanNs = 640 * kNsPerMs;
    static constexpr int kLossParts = 8;
    static constexpr std::int64_t kRunHoldNs = 30 * kNsPerS;
    // Until a new client's first over has ended, the extended stream's B holds room for a run
    // of at least this many lost ticks (25 ms at the default tick): no burst has been seen
    // yet, and the first one would otherwise lengthen the element it ends in.
    static constexpr int kStartRunTicks = 5;
    static constexpr std::int64_t kFallDivisor = 2;
    static constexpr std::int64_t kFallAfterNs = 1 * kNsPerS;
    static constexpr std::size_t kCapacity = 4096;

    explicit PlayoutSchedule(const PlayoutSettings& settings);
    const PlayoutSettings& Settings() const { return settings_; }

    // A new client: forget the learned tick, the jitter and the queue.
    void NewSession();
    // Drops every queued byte (a stop); the next arrival starts a burst.
    void Clear();

    ArrivalInfo Arrive(std::int64_t nowNs, std::uint8_t status);
    // A tick of the extended stream. Ticks come in rising order (extended_feed.h); `tickNs` is
    // the client's tick.
    ArrivalInfo ArriveTick(std::int64_t nowNs, std::uint64_t tick, std::int64_t tickNs,
                           std::uint8_t status);

    bool Empty() const { return head_ == tail_; }
    const QueuedByte& Front() const { return queue_[head_ % kCapacity]; }
    void Pop() { ++head_; }
    // The due time of the first queued key-down byte, or kNever.
    std::int64_t FirstKeyDownDueNs() const;
    // Moves the byte that arrived last, and every slot after it, `deltaNs` later.
    void PostponeLast(std::int64_t deltaNs);

    std::int64_t TickNs() const;
    bool TickKnown() const { return tickMode_ || settings_.tickNs > 0 || learner_.Locked(); }
    // The playout delay aimed at now (fixed B, or the adaptive one).
    std::int64_t TargetDelayNs() const;
    // The longest run of lost ticks lately that B holds room for: of the design's stream, bytes
    // found lost at once; of the extended stream, ticks one datagram brought beyond its own.
    int LossRunTicks() const { return runPeak_; }
    // The playout delay in use: S - base, with the ticks of lost bytes still to be given back
    // (until then the bytes after a loss run that much early).
    std::int64_t DelayNs() const {
        return inBurst_ ? slot0Ns_ + owedNs_ - baseNs_ : TargetDelayNs();
    }
    std::int64_t LastArrivalNs() const { return lastArrivalNs_; }
    bool PlaysOnArrival() const { return !settings_.adaptive && settings_.fixedNs == 0; }

private:
    void StartBurst(std::int64_t nowNs);
    ArrivalInfo Queue(ArrivalInfo info, std::int64_t due, std::int64_t nowNs, std::uint8_t status);
    // Adds a value of arrival - j * T to the base; returns the lowest of the last two seconds.
    std::int64_t AddToBase(std::int64_t o, std::int64_t nowNs);
    // Starts the base afresh from `low` (a new burst, a new tick).
    void Rebase(std::int64_t low, std::int64_t nowNs);
    // Bytes lost before this one, found from the last kLossWindow values of arrival - j * T
    // (after `o` was added); adjusts them and the peak, and returns the count.
    int LossCheck(std::int64_t o, std::int64_t nowNs, std::int64_t tick);
    void ResetLossWindow();
    void HoldPeak(std::int64_t x, std::int64_t nowNs);
    // The due time of the slot index_ once the delay has adapted to this arrival (in gaps
    // only); sets info.late.
    std::int64_t AdaptedDue(std::int64_t nowNs, ArrivalInfo& info);
    // The same for a tick of the extended stream: S moves only in a silence, before the
    // session's first key-down, or by the lateness of a late tick that changes the key.
    std::int64_t TickDue(std::int64_t nowNs, std::uint8_t status, ArrivalInfo& info);

    PlayoutSettings settings_;
    TickLearner learner_;

    bool inBurst_ = false;
    std::int64_t index_ = 0;  // slot of the byte that arrived last (losses included)
    std::int64_t lastArrivalNs_ = 0;
    std::int64_t lastDueNs_ = 0;
    std::uint8_t lastStatus_ = 0;
    std::int64_t slot0Ns_ = 0;  // S
    std::int64_t baseNs_ = 0;
    std::int64_t burstTickNs_ = 0;  // the tick the burst's slots are counted in
    // The extended stream: slots are tick numbers, counted from the burst's first tick.
    bool tickMode_ = false;
    std::uint64_t burstOriginTick_ = 0;
    std::uint64_t lastTick_ = 0;

    // Lowest arrival(j) - j*T per 100 ms block over kBaseWindowNs.
    static constexpr int kBlocks = 20;
    static constexpr std::int64_t kBlockNs = kBaseWindowNs / kBlocks;
    struct Block {
        std::int64_t id = -1;
        std::int64_t low = 0;
    };
    std::array<Block, kBlocks> blocks_{};

    // The lowest arrival - j * T of each of the last kLossParts parts of the loss window, to
    // tell lost bytes from jitter (LossCheck).
    struct LossPart {
        std::int64_t low = 0;
        std::int64_t startNs = 0;
        int bytes = 0;
    };
    std::array<LossPart, kLossParts> lossParts_{};
    int lossPartsClosed_ = 0;  // since the burst began or the last loss was found
    int lossPart_ = 0;         // the part being filled
    std::int64_t owedNs_ = 0;  // ticks found lost, to be given back to S in the next gap
    // The lowest arrival less its slot's offset of the whole burst.
    std::int64_t burstLowNs_ = 0;
    // The extended stream: ticks the current datagram brought beyond its own. Either stream:
    // the longest run of lost ticks lately (LossRunTicks).
    int runNow_ = 0;
    int runPeak_ = 0;
    std::int64_t runAtNs_ = 0;
    std::int64_t roseAtNs_ = -1;  // when S last rose

    std::int64_t peakNs_ = 0;
    std::int64_t peakAtNs_ = 0;
    std::int64_t peakFallFromNs_ = 0;
    bool peakMeasured_ = false;
    int gapBytes_ = 0;             // key-up bytes since the last key-down one
    bool sessionKeyed_ = false;    // a key-down tick of the extended stream came in this session
    bool firstOverEnded_ = false;  // and a silence between overs followed it

    std::array<QueuedByte, kCapacity> queue_{};
    std::uint64_t head_ = 0;
    std::uint64_t tail_ = 0;
};

}  // namespace orvex::station
