#pragma once
// The link mark's decisions (LinkHealthCore) on the engine thread: hands each event of the
// server link in with the time it happens, wakes for the core's next deadline, and says when
// what the mark shows has changed (healthChanged). The server link feeds it and forwards
// healthChanged. Engine thread only.

#include <QObject>
#include <QTimer>
#include <cstdint>

#include "domain/link/link_messages.h"
#include "engine/api/engine_types.h"
#include "engine/link_health_core.h"

namespace orvex {

class LinkHealthWatch : public QObject {
    Q_OBJECT
public:
    explicit LinkHealthWatch(QObject* parent = nullptr);

    // See LinkHealthCore: each is taken in at the time of the call.
    void SessionBegan();
    // With the receive audio's figures in `rx`'s rx fields when it plays.
    void Report(const link::LinkReport& report, const LinkHealth* rx = nullptr);
    void Unreachable();
    bool PlainStopIgnored();
    void Reset();

    const LinkHealth& Health() const { return core_.Health(); }

signals:
    void healthChanged(const orvex::LinkHealth& health);

private:
    static std::int64_t NowMs();
    void DeadlineCame();
    // After every event: tell a change, wait for the next deadline.
    void Settle(std::int64_t nowMs);

    LinkHealthCore core_;
    LinkHealth shown_;  // what healthChanged last said
    QTimer deadline_{this};
};

}  // namespace orvex
