#pragma once
// What the main window's link mark shows, decided from the events of the link and the time they
// happen at: the station's reports on the extended stream, reports that stopped coming, a port
// the system says is unreachable, the end. Pure (time in ms on any one clock, handed in);
// LinkHealthWatch drives it on the engine thread with a timer for NextDeadline.
//
// Reports come about once a second; none for kNoReportMs and the station is shown silent. An
// unreachable port is shown until kUnreachableShownMs pass without another, then the mark goes
// back to what the reports say.

#include <cstdint>
#include <optional>

#include "domain/link/link_messages.h"
#include "engine/api/engine_types.h"

namespace orvex {

class LinkHealthCore {
public:
    static constexpr int kNoReportMs = 3500;
    static constexpr int kUnreachableShownMs = 3000;

    // The extended stream began: reports are expected from now on.
    void SessionBegan(std::int64_t nowMs);
    // A report of the session (already judged genuine), with the receive audio's figures in
    // `rx`'s rx fields when it plays.
    void Report(const link::LinkReport& report, std::int64_t nowMs, const LinkHealth* rx = nullptr);
    // An authenticated session heard a plain "STOP" from the station, which it does not
    // believe but shows: the station may have restarted. True the first time until a report
    // comes again (the station repeats its "STOP" about once a second).
    bool PlainStopIgnored();
    // The system answered a status datagram to the station with "port unreachable".
    void Unreachable(std::int64_t nowMs);
    // The connection ended (or never was extended): nothing to show, nothing to wait for.
    void Reset();
    // Takes in every deadline that has come by `nowMs`, the earliest first.
    void Advance(std::int64_t nowMs);
    // When Advance next has something to do (none: nothing is waited for).
    std::optional<std::int64_t> NextDeadline() const;

    const LinkHealth& Health() const { return health_; }

private:
    void ReportsStopped();
    void ReachableAgain();

    LinkHealth health_;
    bool reporting_ = false;                      // an extended session runs
    std::optional<std::int64_t> reportDue_;       // no report by then: the station is silent
    std::optional<std::int64_t> unreachableDue_;  // no other refusal by then: reachable again
};

}  // namespace orvex
