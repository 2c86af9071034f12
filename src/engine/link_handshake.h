#pragma once
// The ID handshake with the keying server, as decisions only: the server link asks what to do
// at each event (a start, the end of an address look-up, the ID sent, a reply, the time, a
// changed target) and does it (send the ID, fail, take the link up or down). Beside
// LinkSession, which decides the extended session the same way.
//
//   Idle ── Begin ─┬─ address known ───────────────▶ SendId ── IdSent ──▶ AwaitingReply
//                  └─▶ AwaitingAddress ── found ──▶ SendId                   │ "OK": Admit
//                          │ not found: Fail                                 │ "NO": Refuse
//                          ▼                                                 │ other, late: Fail
//                         Idle ◀────────── Fail / Admit / Refuse / End ──────┘
//
// Pure: no socket, no timer, no clock; the time comes in as milliseconds of a monotonic clock.

#include <cstdint>

#include "engine/server_datagram.h"

namespace orvex {

class LinkHandshake {
public:
    enum class Phase { Idle, AwaitingAddress, AwaitingReply };
    // What the server link does next.
    enum class Action {
        None,    // nothing (yet)
        SendId,  // send the ID now, then IdSent
        Fail,    // the handshake failed: "接続できませんでした" and the stop
        Admit,   // ">OK": the link is up
        Refuse,  // ">NO": the ID was refused
    };

    explicit LinkHandshake(std::int64_t timeoutMs) : timeoutMs_(timeoutMs) {}
    void SetTimeout(std::int64_t timeoutMs) { timeoutMs_ = timeoutMs; }

    // The operator started the link (board ready, link down, an address to go to): SendId at
    // once when the address is known, else wait for its look-up.
    Action Begin(bool addressKnown);
    // A look-up of the server's name ended.
    Action AddressLookedUp(bool found);
    // The ID went out at `nowMs`: the reply is awaited until the timeout.
    void IdSent(std::int64_t nowMs);
    // A datagram read while handshaking (ClassifyServerDatagram's verdict).
    Action Reply(ServerDatagram reply);
    // The time: Fail once the reply is overdue.
    Action Tick(std::int64_t nowMs);
    // The operator changed the server's address or port: the reply cannot come from it now.
    Action TargetChanged();
    // The link stopped (or failed): back to idle.
    void End() { phase_ = Phase::Idle; }

    Phase CurrentPhase() const { return phase_; }
    bool Running() const { return phase_ != Phase::Idle; }
    bool AwaitingAddress() const { return phase_ == Phase::AwaitingAddress; }
    // Milliseconds until the reply is overdue at `nowMs` (0 when it is; only while awaited).
    std::int64_t RemainingMs(std::int64_t nowMs) const;

private:
    Action Finish(Action action) {
        phase_ = Phase::Idle;
        return action;
    }

    std::int64_t timeoutMs_;
    Phase phase_ = Phase::Idle;
    std::int64_t deadlineMs_ = 0;
};

}  // namespace orvex
