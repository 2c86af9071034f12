#pragma once
// The status stream to the keying server, from the keying thread's end: one owner for its state
// (ready to send, connected, a "STOP" waiting), its target (descriptor and address), the tick
// history of the extended link, the encoding and the sendto() of every status datagram.
//
// The server link (control plane) owns the object and decides the flags and the target; the
// data plane's token holder steps it (one tick per report) and sends. The flags are atomics for
// that reason. Everything else of the keying end is the token holder's alone: a new target is
// handed in between steps (Retarget), and what the control plane must hear of (a "STOP" acted
// upon, a failed or recovered send, a look-up wanted) waits in atomics until TakeNotices.
//
// The keying thread's calls are real-time code: no allocation, no lock, no log line; a datagram
// is encoded on the stack and sent with MSG_DONTWAIT.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"

namespace orvex {

// Where the keying thread sends its status datagrams: the link's socket descriptor and the
// server's address, or nothing (fd -1) while there is no socket. `lookupDue`: the address is a
// host name not looked up yet; a datagram that finds it so asks for the look-up.
struct SendTarget {
    int fd = -1;
    bool resolved = false;
    bool lookupDue = false;
    sockaddr_in address{};
    // The server offered the extended link: send extended datagrams, one per tick of
    // `tickMicros` (the engine fills in the tick).
    bool extended = false;
    std::uint16_t tickMicros = 5000;
    // The extended session is authenticated: every datagram is signed with `key`.
    bool authenticated = false;
    link::LinkKey key;
};

class StatusStream {
public:
    // ---- The flags: any thread --------------------------------------------------------------
    // Status datagrams go out on every step while ReadySend is set. Connected is only ever
    // cleared by the keying thread (on a "STOP"), so that no key-down re-arms ReadySend before
    // the control plane has performed the stop. Stop: a "STOP" came, for the next step to act on.
    std::atomic<bool>& ReadySendFlag() { return readySend_; }
    std::atomic<bool>& ConnectedFlag() { return connected_; }
    std::atomic<bool>& StopFlag() { return stop_; }
    bool ReadySend() const { return readySend_.load(); }

    // ---- The keying thread (the step token's holder) ---------------------------------------
    // A new target, in force from the next step. One that turns extended starts a new extended
    // session: its ticks count from 0 again, with nothing in history. A socket after none is a
    // new connection: its stream may send again.
    void Retarget(const SendTarget& target);
    bool Extended() const { return target_.extended; }
    // A new step on the extended stream: the next tick number, key up with `swInfo` until the
    // step records otherwise.
    void BeginTick(std::uint8_t swInfo);
    // This tick's status byte, kept in the history whether or not it is sent.
    void Record(std::uint8_t byte);
    // Records `byte` and sends it while ReadySend is set.
    void SendStatus(std::uint8_t byte);
    // The next FlushRequested sends this tick's datagram even while ReadySend is clear.
    void RequestSend() { sendRequested_ = true; }
    void FlushRequested();
    // Acts on a "STOP": the stream ends on this step (ReadySend and Connected cleared), and the
    // station hears the key go up at once (SendKeyUpAndFallQuiet).
    void PollStop(std::uint8_t swInfo);
    // One datagram with the key up (and `swInfo`) goes to the server now, on the extended link
    // as the tick after the last one; from then on nothing more is sent until a new socket is
    // in use (Retarget). A transmitter keyed when the stream ends is released at once.
    void SendKeyUpAndFallQuiet(std::uint8_t swInfo);

    // ---- The control plane ----------------------------------------------------------------
    struct Notices {
        bool stopSeen = false;       // a "STOP" stopped the stream: perform the stop
        int sendError = 0;           // errno of a failed datagram (0: none)
        bool sendRecovered = false;  // a datagram went out after a failure
        bool lookupWanted = false;   // a datagram found the host name not looked up
    };
    Notices TakeNotices();

private:
    void Send(std::uint8_t byte);

    std::atomic<bool> readySend_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> stop_{false};

    // ---- Token holder only ----
    SendTarget target_;
    bool sendFailed_ = false;
    bool sendRequested_ = false;
    // The stream has ended with its key-up: nothing more is sent on this socket, whatever the
    // keyer does meanwhile.
    bool quiet_ = false;
    // The extended stream: the tick number of this step and the status bytes of the last
    // kHistoryRing ticks, by tick number.
    static constexpr std::uint64_t kHistoryRing = 64;
    static_assert(kHistoryRing >= static_cast<std::uint64_t>(link::kDefaultHistory));
    bool started_ = false;
    std::uint64_t tick_ = 0;
    std::uint8_t history_[kHistoryRing] = {};

    // ---- Notices: written by the token holder, taken by the control plane ----
    std::atomic<bool> stopSeen_{false};
    std::atomic<int> sendError_{0};
    std::atomic<bool> sendRecovered_{false};
    std::atomic<bool> lookupWanted_{false};
};

}  // namespace orvex
