#include "station/playout/playout_core.h"

#include <algorithm>

#include "domain/link/byte_link.h"

namespace orvex::station {

PlayoutCore::PlayoutCore(const PlayoutSettings& playout, const GuardSettings& guard)
    : schedule_(playout), guard_(guard) {}

std::int64_t PlayoutCore::HoldTimeoutNs() const {
    if (guard_.holdTimeoutNs > 0) return guard_.holdTimeoutNs;
    const PlayoutSettings& p = schedule_.Settings();
    const std::int64_t longestDelay = p.adaptive ? p.ceilingNs : p.fixedNs;
    return std::max<std::int64_t>(200 * kNsPerMs, longestDelay + 4 * schedule_.TickNs());
}

std::int64_t PlayoutCore::OverGapNs() const { return std::max(kMinOverGapNs, guard_.pttTailNs); }

std::int64_t PlayoutCore::KeydownLimitNs() const {
    if (guard_.tuneSwitch >= 0 && (switches_ & (1u << guard_.tuneSwitch))) return guard_.tuneMaxNs;
    return guard_.maxKeydownNs;
}

bool PlayoutCore::WantKey() const {
    return clientDown_ && !watchdogTripped_ && !keydownLocked_ && !overLocked_;
}

std::int64_t PlayoutCore::PttOffAtNs() const {
    return std::max(std::max(lastKeyUpNs_, pttOnSinceNs_) + guard_.pttTailNs, pttKeepUntilNs_);
}

void PlayoutCore::Emit(CoreEvent::Kind kind, std::int64_t atNs, std::uint8_t value, Cause cause) {
    if (eventCount_ >= kMaxEvents) {
        ++droppedEvents_;
        return;
    }
    events_[static_cast<std::size_t>(eventCount_++)] = CoreEvent{kind, atNs, value, cause};
}

int PlayoutCore::TakeEvents(CoreEvent* out, int max) {
    const int n = std::min(max, eventCount_);
    std::copy(events_.begin(), events_.begin() + n, out);
    // Anything beyond `max` stays for the next call.
    std::copy(events_.begin() + n, events_.begin() + eventCount_, events_.begin());
    eventCount_ -= n;
    return n;
}

ArrivalInfo PlayoutCore::Arrive(std::int64_t nowNs, std::uint8_t status) {
    return Arrived(schedule_.Arrive(nowNs, status), nowNs, status);
}

ArrivalInfo PlayoutCore::ArriveTick(std::int64_t nowNs, std::uint64_t tick, std::int64_t tickNs,
                                    std::uint8_t status) {
    return Arrived(schedule_.ArriveTick(nowNs, tick, tickNs, status), nowNs, status);
}

ArrivalInfo PlayoutCore::Arrived(ArrivalInfo info, std::int64_t nowNs, std::uint8_t status) {
    clockNs_ = std::max(clockNs_, nowNs);
    if (info.dropped || !link::KeyDown(status) || guard_.pttLeadNs <= 0 || ptt_) return info;
    // The first key-down to come: PTT must be on for the whole lead before it is played.
    if (schedule_.FirstKeyDownDueNs() == info.dueNs) {
        const std::int64_t shortBy = nowNs + guard_.pttLeadNs - info.dueNs;
        if (shortBy > 0) {
            schedule_.PostponeLast(shortBy);
            info.dueNs += shortBy;
        }
    }
    return info;
}

PlayoutCore::Rule PlayoutCore::NextRule(std::int64_t* atNs) const {
    Rule rule = Rule::None;
    std::int64_t best = kNever;
    auto consider = [&](Rule r, std::int64_t at) {
        if (at < best) {
            best = at;
            rule = r;
        }
    };
    if (!schedule_.Empty()) consider(Rule::Byte, schedule_.Front().dueNs);
    if (keyOut_) {
        consider(Rule::Watchdog, schedule_.LastArrivalNs() + HoldTimeoutNs());
        const std::int64_t limit = KeydownLimitNs();
        if (limit > 0) consider(Rule::KeydownLimit, keyDownSinceNs_ + limit);
        if (guard_.maxOverNs > 0)
            consider(Rule::OverLimit, keyDownSinceNs_ + (guard_.maxOverNs - overUsedNs_));
    }
    if ((overUsedNs_ > 0 || overLocked_) && !clientDown_)
        consider(Rule::OverEnd, clientUpSinceNs_ + OverGapNs());
    if (guard_.pttLeadNs > 0) {
        if (WantKey() && !keyOut_ && ptt_)
            consider(Rule::KeyAllowed, pttOnSinceNs_ + guard_.pttLeadNs);
        if (!ptt_ && !overLocked_) {
            const std::int64_t firstDown = schedule_.FirstKeyDownDueNs();
            if (firstDown < kNever) consider(Rule::PttOn, firstDown - guard_.pttLeadNs);
        }
    }
    if (ptt_ && !keyOut_ && !WantKey()) consider(Rule::PttOff, PttOffAtNs());
    *atNs = best;
    return rule;
}

void PlayoutCore::Handle(Rule rule, std::int64_t atNs) {
    switch (rule) {
        case Rule::None:
            break;
        case Rule::Byte: {
            const std::uint8_t status = schedule_.Front().status;
            schedule_.Pop();
            PlayByte(status, atNs);
            break;
        }
        case Rule::Watchdog:
            watchdogTripped_ = true;
            Emit(CoreEvent::Kind::Released, atNs, 0, Cause::Watchdog);
            Reconcile(atNs, Cause::Watchdog);
            break;
        case Rule::KeydownLimit: {
            const Cause cause =
                KeydownLimitNs() == guard_.maxKeydownNs ? Cause::KeydownLimit : Cause::TuneLimit;
            keydownLocked_ = true;
            Emit(CoreEvent::Kind::Released, atNs, 0, cause);
            Reconcile(atNs, cause);
            break;
        }
        case Rule::OverLimit:
            overLocked_ = true;
            Emit(CoreEvent::Kind::Released, atNs, 0, Cause::OverLimit);
            Reconcile(atNs, Cause::OverLimit);
            break;
        case Rule::OverEnd: {
            const bool wasLocked = overLocked_;
            overUsedNs_ = 0;
            overLocked_ = false;
            Emit(CoreEvent::Kind::OverEnded, atNs, wasLocked ? 1 : 0, Cause::Stream);
            Reconcile(atNs, Cause::Stream);
            break;
        }
        case Rule::PttOn:
            ptt_ = true;
            pttOnSinceNs_ = atNs;
            MarkPttChange(atNs);
            break;
        case Rule::PttOff: {
            const std::int64_t firstDown = schedule_.FirstKeyDownDueNs();
            if (firstDown < kNever && firstDown - guard_.pttLeadNs <= atNs) {
                pttKeepUntilNs_ = firstDown;  // the next key-down is nearer than the lead
                break;
            }
            ptt_ = false;
            MarkPttChange(atNs);
            break;
        }
        case Rule::KeyAllowed:
            Reconcile(atNs, Cause::PttSequence);
            break;
    }
}

void PlayoutCore::MarkPttChange(std::int64_t atNs) {
    // A PTT change at the instant of a key change is part of that edge and keeps its cause.
    if (!changed_ || changedAtNs_ != atNs) changedCause_ = Cause::PttSequence;
    changed_ = true;
    changedAtNs_ = atNs;
}

void PlayoutCore::PlayByte(std::uint8_t status, std::int64_t atNs) {
    watchdogTripped_ = false;  // the stream lives
    const std::uint8_t switches = link::Switches(status);
    if (switches != switches_) {
        switches_ = switches;
        Emit(CoreEvent::Kind::Switches, atNs, switches, Cause::Stream);
    }
    const bool down = link::KeyDown(status);
    if (down != clientDown_) {
        clientDown_ = down;
        if (!down) {
            clientUpSinceNs_ = atNs;
            keydownLocked_ = false;
        }
    }
    Reconcile(atNs, Cause::Stream);
}

void PlayoutCore::Reconcile(std::int64_t atNs, Cause cause) {
    const bool want = WantKey();
    if (want && !keyOut_) {
        const bool leadDone =
            guard_.pttLeadNs <= 0 || (ptt_ && atNs >= pttOnSinceNs_ + guard_.pttLeadNs);
        if (leadDone) {
            keyOut_ = true;
            keyDownSinceNs_ = atNs;
            if (!ptt_) {
                ptt_ = true;
                pttOnSinceNs_ = atNs;
            }
            changedCause_ = cause;
        } else if (!ptt_) {
            // Not announced in time (cannot happen for bytes the schedule moved for the lead):
            // PTT now, the key after the lead.
            ptt_ = true;
            pttOnSinceNs_ = atNs;
            changedCause_ = Cause::PttSequence;
        } else {
            return;
        }
        changed_ = true;
        changedAtNs_ = atNs;
    } else if (!want && keyOut_) {
        keyOut_ = false;
        overUsedNs_ += atNs - keyDownSinceNs_;
        lastKeyUpNs_ = atNs;
        pttKeepUntilNs_ = 0;
        changed_ = true;
        changedAtNs_ = atNs;
        changedCause_ = cause;
    }
}

CoreStep PlayoutCore::Advance(std::int64_t nowNs) {
    changed_ = false;
    // Every handler moves its own rule past `at` or switches it off, so this ends; the bound
    // only guards against a fault turning it into a hang on the real-time thread.
    for (int i = 0; i < 100000; ++i) {
        std::int64_t at = 0;
        const Rule rule = NextRule(&at);
        if (rule == Rule::None || at > nowNs) break;
        // A rule whose deadline lies before the last event handled became due through that
        // event (a switch let go beyond the limit): it fires at the event's time.
        at = std::max(at, clockNs_);
        clockNs_ = at;
        Handle(rule, at);
    }
    return CoreStep{changed_, Lines(), changedAtNs_, changedCause_};
}

CoreStep PlayoutCore::Release(std::int64_t nowNs, Cause cause) {
    const LineState before = Lines();
    clockNs_ = std::max(clockNs_, nowNs);
    schedule_.Clear();
    if (keyOut_) overUsedNs_ += nowNs - keyDownSinceNs_;
    if (before.key || before.ptt) Emit(CoreEvent::Kind::Released, nowNs, 0, cause);
    keyOut_ = false;
    ptt_ = false;
    clientDown_ = false;
    clientUpSinceNs_ = nowNs;
    lastKeyUpNs_ = nowNs;
    watchdogTripped_ = false;
    keydownLocked_ = false;
    overLocked_ = false;
    overUsedNs_ = 0;
    pttKeepUntilNs_ = 0;
    return CoreStep{!(before == Lines()), Lines(), nowNs, cause};
}

void PlayoutCore::NewSession() {
    schedule_.NewSession();
    switches_ = 0;
}

std::int64_t PlayoutCore::NextDeadlineNs() const {
    std::int64_t at = kNever;
    NextRule(&at);
    return at;
}

}  // namespace orvex::station
