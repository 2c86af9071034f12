#include "engine/link_health_core.h"

#include <algorithm>

namespace orvex {

void LinkHealthCore::SessionBegan(std::int64_t nowMs) {
    reporting_ = true;
    reportDue_ = nowMs + kNoReportMs;
}

void LinkHealthCore::Report(const link::LinkReport& r, std::int64_t nowMs, const LinkHealth* rx) {
    LinkHealth h;
    h.state = LinkHealth::State::Reporting;
    // A plain report keeps what the last detailed one said (it may have been lost on the way).
    h.detailed = health_.detailed || r.detailed;
    h.gapsStretched = r.detailed ? r.gapsStretched : health_.gapsStretched;
    h.marksStretched = r.detailed ? r.marksStretched : health_.marksStretched;
    h.stretchedMicros = r.detailed ? r.stretchedMicros : health_.stretchedMicros;
    h.longestRun = r.detailed ? r.longestRun : health_.longestRun;
    // A report means the station still knows this session: a plain "STOP" was not its own.
    h.plainStopIgnored = false;
    h.playoutMicros = r.playoutMicros;
    h.jitterMicros = r.jitterMicros;
    h.recovered = r.recovered;
    h.lost = r.lost;
    h.late = r.late;
    h.watchdogReleases = r.watchdogReleases;
    if (rx != nullptr) {
        h.rxPlaying = rx->rxPlaying;
        h.rxStalled = rx->rxStalled;
        h.rxDelayMicros = rx->rxDelayMicros;
        h.rxLost = rx->rxLost;
        h.rxConcealed = rx->rxConcealed;
    }
    reportDue_ = nowMs + kNoReportMs;
    health_ = h;
}

void LinkHealthCore::Unreachable(std::int64_t nowMs) {
    unreachableDue_ = nowMs + kUnreachableShownMs;
    health_.state = LinkHealth::State::Unreachable;
}

bool LinkHealthCore::PlainStopIgnored() {
    if (health_.plainStopIgnored) return false;
    health_.plainStopIgnored = true;
    return true;
}

void LinkHealthCore::Reset() {
    reporting_ = false;
    reportDue_.reset();
    unreachableDue_.reset();
    health_ = LinkHealth{};
}

void LinkHealthCore::Advance(std::int64_t nowMs) {
    for (;;) {
        const bool reportCame = reportDue_ && *reportDue_ <= nowMs;
        const bool unreachableCame = unreachableDue_ && *unreachableDue_ <= nowMs;
        if (reportCame && (!unreachableCame || *reportDue_ <= *unreachableDue_)) {
            reportDue_.reset();
            ReportsStopped();
        } else if (unreachableCame) {
            unreachableDue_.reset();
            ReachableAgain();
        } else {
            return;
        }
    }
}

std::optional<std::int64_t> LinkHealthCore::NextDeadline() const {
    if (reportDue_ && unreachableDue_) return std::min(*reportDue_, *unreachableDue_);
    return reportDue_ ? reportDue_ : unreachableDue_;
}

void LinkHealthCore::ReachableAgain() {
    if (health_.state != LinkHealth::State::Unreachable) return;
    // Back to what the reports say: still coming, stopped, or never any (the one-byte stream).
    if (!reporting_) {
        health_ = LinkHealth{};
        return;
    }
    health_.state = reportDue_ ? LinkHealth::State::Reporting : LinkHealth::State::NoReports;
}

void LinkHealthCore::ReportsStopped() {
    if (!reporting_ || health_.state == LinkHealth::State::Unreachable) return;
    health_.state = LinkHealth::State::NoReports;
}

}  // namespace orvex
