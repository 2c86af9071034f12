#include "engine/link_health_watch.h"

namespace orvex {

LinkHealthWatch::LinkHealthWatch(QObject* parent) : QObject(parent) {
    reportWatch_.setSingleShot(true);
    reportWatch_.setInterval(kNoReportMs);
    connect(&reportWatch_, &QTimer::timeout, this, &LinkHealthWatch::ReportsStopped);
    unreachableWatch_.setSingleShot(true);
    unreachableWatch_.setInterval(kUnreachableShownMs);
    connect(&unreachableWatch_, &QTimer::timeout, this, &LinkHealthWatch::ReachableAgain);
}

void LinkHealthWatch::SessionBegan() {
    reporting_ = true;
    reportWatch_.start();
}

void LinkHealthWatch::Report(const link::LinkReport& r) {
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
    reportWatch_.start();
    Set(h);
}

void LinkHealthWatch::Unreachable() {
    unreachableWatch_.start();
    LinkHealth h = health_;
    h.state = LinkHealth::State::Unreachable;
    Set(h);
}

bool LinkHealthWatch::PlainStopIgnored() {
    if (health_.plainStopIgnored) return false;
    LinkHealth h = health_;
    h.plainStopIgnored = true;
    Set(h);
    return true;
}

void LinkHealthWatch::Reset() {
    reporting_ = false;
    reportWatch_.stop();
    unreachableWatch_.stop();
    Set(LinkHealth{});
}

void LinkHealthWatch::ReachableAgain() {
    if (health_.state != LinkHealth::State::Unreachable) return;
    LinkHealth h = health_;
    // Back to what the reports say: still coming, stopped, or never any (the one-byte stream).
    h.state = !reporting_               ? LinkHealth::State::None
              : reportWatch_.isActive() ? LinkHealth::State::Reporting
                                        : LinkHealth::State::NoReports;
    Set(h.state == LinkHealth::State::None ? LinkHealth{} : h);
}

void LinkHealthWatch::ReportsStopped() {
    if (!reporting_ || health_.state == LinkHealth::State::Unreachable) return;
    LinkHealth h = health_;
    h.state = LinkHealth::State::NoReports;
    Set(h);
}

void LinkHealthWatch::Set(const LinkHealth& health) {
    if (health == health_) return;
    health_ = health;
    emit healthChanged(health_);
}

}  // namespace orvex
