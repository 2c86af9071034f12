#include "engine/link_health_watch.h"

#include <algorithm>

#include "platform/realtime/mono_clock.h"

namespace orvex {

LinkHealthWatch::LinkHealthWatch(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    // A coarse timer may come a little early; the core would then have nothing to do yet.
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &LinkHealthWatch::DeadlineCame);
}

std::int64_t LinkHealthWatch::NowMs() { return MonotonicNs() / kNsPerMs; }

void LinkHealthWatch::SessionBegan() {
    const std::int64_t now = NowMs();
    core_.SessionBegan(now);
    Settle(now);
}

void LinkHealthWatch::Report(const link::LinkReport& report, const LinkHealth* rx) {
    const std::int64_t now = NowMs();
    core_.Report(report, now, rx);
    Settle(now);
}

void LinkHealthWatch::Unreachable() {
    const std::int64_t now = NowMs();
    core_.Unreachable(now);
    Settle(now);
}

bool LinkHealthWatch::PlainStopIgnored() {
    const bool first = core_.PlainStopIgnored();
    Settle(NowMs());
    return first;
}

void LinkHealthWatch::Reset() {
    core_.Reset();
    Settle(NowMs());
}

void LinkHealthWatch::DeadlineCame() {
    const std::int64_t now = NowMs();
    core_.Advance(now);
    Settle(now);
}

void LinkHealthWatch::Settle(std::int64_t nowMs) {
    if (const std::optional<std::int64_t> due = core_.NextDeadline()) {
        // Both times are whole milliseconds cut down: one more never wakes before the deadline.
        deadline_.start(static_cast<int>(std::max<std::int64_t>(*due - nowMs, 0)) + 1);
    } else {
        deadline_.stop();
    }
    if (core_.Health() == shown_) return;
    shown_ = core_.Health();
    emit healthChanged(shown_);
}

}  // namespace orvex
