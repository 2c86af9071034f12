#pragma once
// The playout core: the schedule (playout_schedule.h), the stuck-key protection and the PTT
// sequencing, stepped as a discrete-event machine. The real-time thread only waits until
// NextDeadlineNs() or the next arrival, calls Advance(now) and writes the lines it returns; tests
// step it with made-up times and no thread at all.
//
// Inside Advance every event up to `now` is handled in time order, each at its own time: a due
// status byte, or one of the timed rules below. The times of the last line change are reported
// so that an edge can be measured against when it was meant to be played.
//
// Stuck-key protection, layer by layer (each one can only take the key up):
//   hold timeout   no status byte for HoldTimeoutNs() while the key is down: key up until the
//                  next byte is played (a stalled stream resumes, a vanished client stays up).
//   key-down limit continuous key-down beyond maxKeydownNs: key up until the client itself
//                  sends a key-up. While the switch bit `tuneSwitch` is held, tuneMaxNs applies
//                  instead (a tune carrier).
//   over limit     total key-down time of one over beyond maxOverNs: key up until the client has
//                  been key-up for OverGapNs(), which ends the over.
//   release        Release() for STOP, a change of client and every way out of the program.
//
// PTT sequencing: PTT goes on pttLeadNs before a key-down is played (the schedule knows it B in
// advance; when it does not, the key-down and the rest of the stream are moved later rather
// than played without the lead), and goes off pttTailNs after the last key-up, unless another
// key-down is due within the lead. Without lead and tail PTT simply follows the key.

#include <array>
#include <cstdint>

#include "station/lines/key_lines.h"
#include "station/playout/playout_schedule.h"

namespace orvex::station {

struct GuardSettings {
    // 0: max(200 ms, longest playout delay + 4 ticks). The floor keeps a client that merely
    // stalls (a busy machine, a short network outage) from having its elements cut.
    std::int64_t holdTimeoutNs = 0;
    std::int64_t maxKeydownNs = 10 * kNsPerS;  // 0: no limit
    int tuneSwitch = -1;                       // 4..7; -1: no tune switch
    std::int64_t tuneMaxNs = 30 * kNsPerS;
    std::int64_t maxOverNs = 0;  // 0: no limit
    std::int64_t pttLeadNs = 0;
    std::int64_t pttTailNs = 0;
};

struct CoreEvent {
    enum class Kind : std::uint8_t {
        Switches,   // value: switch bits 4..7 of the byte just played
        Released,   // cause: which layer took the key up
        OverEnded,  // value: 1 when a locked over was released by it
    };
    Kind kind = Kind::Switches;
    std::int64_t atNs = 0;
    std::uint8_t value = 0;
    Cause cause = Cause::Stream;
};

struct CoreStep {
    bool changed = false;
    LineState lines;
    std::int64_t scheduledNs = 0;  // when the last change was due
    Cause cause = Cause::Stream;
};

class PlayoutCore {
public:
    static constexpr std::int64_t kMinOverGapNs = 2 * kNsPerS;
    static constexpr int kMaxEvents = 32;

    PlayoutCore(const PlayoutSettings& playout, const GuardSettings& guard);

    // A status byte arrived at `nowNs` from the admitted client.
    ArrivalInfo Arrive(std::int64_t nowNs, std::uint8_t status);
    // Tick `tick` of the extended stream arrived (PlayoutSchedule::ArriveTick).
    ArrivalInfo ArriveTick(std::int64_t nowNs, std::uint64_t tick, std::int64_t tickNs,
                           std::uint8_t status);
    // Handles every event due at or before `nowNs`.
    CoreStep Advance(std::int64_t nowNs);
    // Everything off at once and the queue dropped (STOP, a new client, shutdown).
    CoreStep Release(std::int64_t nowNs, Cause cause);
    // A new client: Release() first; this forgets the learned tick and jitter too.
    void NewSession();

    std::int64_t NextDeadlineNs() const;
    LineState Lines() const { return LineState{keyOut_, ptt_}; }

    // Copies out and clears the events collected since the last call; returns how many.
    int TakeEvents(CoreEvent* out, int max);
    std::uint64_t DroppedEvents() const { return droppedEvents_; }

    const PlayoutSchedule& Schedule() const { return schedule_; }
    const GuardSettings& Guard() const { return guard_; }
    std::int64_t HoldTimeoutNs() const;
    std::int64_t OverGapNs() const;

private:
    enum class Rule : std::uint8_t {
        None,
        Byte,
        Watchdog,
        KeydownLimit,
        OverLimit,
        OverEnd,
        PttOn,
        PttOff,
        KeyAllowed
    };
    ArrivalInfo Arrived(ArrivalInfo info, std::int64_t nowNs, std::uint8_t status);
    Rule NextRule(std::int64_t* atNs) const;
    void Handle(Rule rule, std::int64_t atNs);
    void PlayByte(std::uint8_t status, std::int64_t atNs);
    void Reconcile(std::int64_t atNs, Cause cause);
    void MarkPttChange(std::int64_t atNs);
    bool WantKey() const;
    std::int64_t KeydownLimitNs() const;
    std::int64_t PttOffAtNs() const;
    void Emit(CoreEvent::Kind kind, std::int64_t atNs, std::uint8_t value, Cause cause);

    PlayoutSchedule schedule_;
    GuardSettings guard_;

    // The client's stream, as played.
    bool clientDown_ = false;
    std::int64_t clientUpSinceNs_ = 0;
    std::uint8_t switches_ = 0;

    // Protection state.
    bool watchdogTripped_ = false;
    bool keydownLocked_ = false;
    bool overLocked_ = false;
    std::int64_t overUsedNs_ = 0;

    // The lines.
    bool keyOut_ = false;
    std::int64_t keyDownSinceNs_ = 0;
    std::int64_t lastKeyUpNs_ = 0;
    bool ptt_ = false;
    std::int64_t pttOnSinceNs_ = 0;
    std::int64_t pttKeepUntilNs_ = 0;

    std::int64_t clockNs_ = 0;  // time of the last event handled

    // The last line change of the current Advance.
    bool changed_ = false;
    std::int64_t changedAtNs_ = 0;
    Cause changedCause_ = Cause::Stream;

    std::array<CoreEvent, kMaxEvents> events_{};
    int eventCount_ = 0;
    std::uint64_t droppedEvents_ = 0;
};

}  // namespace orvex::station
