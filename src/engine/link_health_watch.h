#pragma once
// How the link to the station is doing, for the main window's status mark: the station's
// latest report on the extended stream, reports that stopped coming, and a port the system says
// is unreachable. The server link feeds it (a session begins, a report, "port unreachable", the
// end) and forwards healthChanged. Engine thread only.
//
// Reports come about once a second; none for kNoReportMs and the station is shown silent. An
// unreachable port is shown until kUnreachableShownMs pass without another, then the mark goes
// back to what the reports say.

#include <QObject>
#include <QTimer>

#include "domain/link/link_messages.h"
#include "engine/api/engine_types.h"

namespace orvex {

class LinkHealthWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kNoReportMs = 3500;
    static constexpr int kUnreachableShownMs = 3000;

    explicit LinkHealthWatch(QObject* parent = nullptr);

    // The extended stream began: reports are expected from now on.
    void SessionBegan();
    // A report of the session (already judged genuine).
    void Report(const link::LinkReport& report);
    // An authenticated session heard a plain "STOP" from the station, which it does not
    // believe but shows: the station may have restarted. True the first time until a report
    // comes again (the station repeats its "STOP" about once a second).
    bool PlainStopIgnored();
    // The system answered a status datagram to the station with "port unreachable".
    void Unreachable();
    // The connection ended (or never was extended): nothing to show.
    void Reset();

    const LinkHealth& Health() const { return health_; }

signals:
    void healthChanged(const orvex::LinkHealth& health);

private:
    void Set(const LinkHealth& health);
    void ReportsStopped();
    void ReachableAgain();

    QTimer reportWatch_{this};
    QTimer unreachableWatch_{this};
    LinkHealth health_;
    bool reporting_ = false;  // an extended session runs: reports are expected
};

}  // namespace orvex
