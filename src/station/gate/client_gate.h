#pragma once
// Who may key the transmitter. The gate reads every datagram the server receives and decides,
// without any socket or clock of its own, what it is and what is answered:
//
//   one byte, bits 1..3 zero      a status byte
//   2..kMaxIdBytes printable      an ID (handshake)
//   anything else                 a bad datagram (empty, oversize, garbage)
//
// An ID of one character cannot be told from a status byte and is taken as one.
//
// Admission. An ID in the list (or any ID when the list is empty) is answered "OK" and its
// address and port become the one client that holds the key; every other ID is answered "NO".
// While the admitted client is active (it sent anything within kActiveWindowNs) a second client
// is answered "NO" as well, so two operators can never key one transmitter at once. A client
// that has gone quiet can be replaced by the next one that identifies itself.
//
// Status bytes are played only when they come from the admitted client's address and port. A
// bad datagram from that client is played as a key-up byte: when in doubt, the key is up. A
// status byte from anyone else (typically a client left over from before a restart of this
// server) is dropped unread and answered "STOP" at most once a second per address, so that its
// operator sees that the server has gone.
//
// The extended link (docs/extended-link.md). On the admitted client's first status byte the
// gate asks for an offer to be sent (and again a second later, at most kMaxOffers times, while
// design bytes keep coming: a datagram can be lost). Offering only once the client is keying
// means an offer can never be taken for the handshake's reply by a client that knows only the
// design. A client that takes the offer sends extended status datagrams instead; those are
// decoded here and handed on (Extended), and from then on a stray design byte of that client
// is not played. An extended datagram from anyone else, or from a client that was never offered
// the extension, keys nothing: from a stranger it is a stray (answered "STOP"), from the
// admitted client a bad datagram that is not played (the next datagram repeats its ticks).
//
// Authentication (a key file). Then nothing that is not proven to come from the holder of the
// pass phrase keys: the admitted client's design bytes are never played, only offered the
// extension; an extended datagram is played only with a valid MAC under the session's key and a
// sequence number not seen before (a replay keys nothing). A client that has not taken an
// authenticated offer once the offers are spent, or whose first extended datagrams carry a
// wrong MAC, is Unauthenticated: answered "STOP" and stopped like on request. Once a session has
// proven itself, a datagram with a wrong MAC is dropped (Forged) rather than allowed to stop it.
//
// STOP. On request the admitted client is sent "STOP" and loses its admission. A single
// datagram can be lost, so "STOP" is repeated every kStopRepeatNs for as long as the client's
// status stream keeps coming, but never beyond kStopRepeatForNs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "domain/link/byte_link.h"
#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "platform/realtime/mono_clock.h"
#include "station/gate/endpoint.h"

namespace orvex::station {

struct GateSettings {
    std::vector<std::string> ids;  // admitted IDs; empty admits every ID
    bool silent = false;           // never answer an ID (and admit nobody)
    bool authenticate = false;     // a key file: only authenticated datagrams key
};

enum class Reply : std::uint8_t { None, Ok, No, Stop };

enum class DatagramKind : std::uint8_t {
    Status,           // a status byte from the admitted client: played
    Stray,            // a status byte from someone not admitted: dropped
    Stopping,         // a status byte from the client being stopped: dropped
    Extended,         // an extended status datagram from the admitted client: `extended`
    Unauthenticated,  // the admitted client could not prove the key: stopped ("STOP")
    Forged,           // a datagram of an authenticated session with a wrong MAC: dropped
    Replayed,         // an authenticated datagram whose sequence was taken already: dropped
    Id,               // an ID; see IdOutcome
    Bad,              // empty, oversize or garbage; see BadReason
};

enum class IdOutcome : std::uint8_t { None, Admitted, Refused, Busy, Silent };
enum class BadReason : std::uint8_t { None, Empty, Oversize, Garbage };

struct GateDecision {
    DatagramKind kind = DatagramKind::Bad;
    IdOutcome id = IdOutcome::None;
    BadReason bad = BadReason::None;
    Reply reply = Reply::None;
    bool play = false;              // hand `playStatus` to the playout
    std::uint8_t playStatus = 0;    // the status byte to play (0: key up for malformed input)
    bool sessionStarts = false;     // the key changed hands (or the same client identified again)
    bool offer = false;             // send the admitted client an offer of the extended link now
    bool extendedStarts = false;    // the first extended datagram of this session
    link::StatusDatagram extended;  // kind Extended: the datagram
};

struct GateCounts {
    std::uint64_t datagrams = 0;
    std::uint64_t statusBytes = 0;  // from the admitted client
    std::uint64_t ids = 0;
    std::uint64_t admitted = 0;
    std::uint64_t refused = 0;  // wrong ID, or busy
    std::uint64_t busy = 0;     // of those: refused because another client holds the key
    std::uint64_t bad = 0;
    std::uint64_t strays = 0;         // status bytes from addresses not admitted
    std::uint64_t strayStops = 0;     // "STOP" datagrams sent to them
    std::uint64_t stops = 0;          // stop requests that found a client
    std::uint64_t stopDatagrams = 0;  // "STOP" datagrams sent to stopped clients, repeats included
    std::uint64_t stoppingDropped = 0;  // status bytes from a client being stopped
    std::uint64_t offers = 0;           // offers of the extended link sent
    std::uint64_t extended = 0;         // extended status datagrams from the admitted client
    std::uint64_t unauthenticated = 0;  // clients stopped because they could not prove the key
    std::uint64_t forged = 0;           // datagrams with a wrong MAC in a proven session
    std::uint64_t replayed = 0;         // authenticated datagrams sent again
};

class ClientGate {
public:
    static constexpr std::size_t kMaxIdBytes = link::kMaxIdBytes;
    static constexpr std::int64_t kActiveWindowNs = 2 * kNsPerS;
    static constexpr std::int64_t kStrayStopIntervalNs = 1 * kNsPerS;
    static constexpr std::int64_t kStopRepeatNs = 50 * kNsPerMs;
    static constexpr std::int64_t kStopRepeatForNs = 1 * kNsPerS;
    static constexpr std::size_t kStrayTable = 64;
    static constexpr int kMaxOffers = 3;
    static constexpr std::int64_t kOfferRepeatNs = 1 * kNsPerS;
    // The longest datagram the gate reads whole (an extended status datagram at its longest).
    static constexpr std::size_t kMaxDatagramBytes =
        link::kMaxMessageSize > kMaxIdBytes ? link::kMaxMessageSize : kMaxIdBytes;

    explicit ClientGate(GateSettings settings);

    // One received datagram of `size` bytes (only the first min(size, kMaxDatagramBytes) are read;
    // `size` may be larger than what `bytes` holds, for a datagram that was cut on receipt).
    // Never allocates.
    GateDecision OnDatagram(const std::uint8_t* bytes, std::size_t size, const Endpoint& from,
                            std::int64_t nowNs);

    // The operator asked for "STOP". Returns the client to send it to, or an unset endpoint
    // when nobody is admitted. The admission ends here.
    Endpoint RequestStop(std::int64_t nowNs);

    // When "STOP" is to be repeated next (kNever when no stop is in progress).
    std::int64_t NextTimerNs() const;
    // Called at or after NextTimerNs(): the client to send "STOP" to again, or an unset endpoint
    // (the stream has stopped or the second has passed: the stop is over).
    Endpoint OnTimer(std::int64_t nowNs);

    // The admitted client's session key (authentication only), derived by the caller from the
    // pass key and the nonce of the session's offer, right after the admission.
    void SetSessionKey(const link::LinkKey& key) { sessionKey_ = key; }
    // The admitted client has proven the key with a valid extended datagram.
    bool SessionProven() const { return proven_; }
    // The extended stream of the admitted client has begun.
    bool ExtendedRunning() const { return admitted_.IsSet() && extendedSeen_; }

    const Endpoint& Admitted() const { return admitted_; }
    const GateCounts& Counts() const { return counts_; }

private:
    bool IdAllowed(const std::uint8_t* bytes, std::size_t size) const;
    bool StrayStopDue(const Endpoint& from, std::int64_t nowNs);
    // A status or link datagram from anyone but the admitted client.
    GateDecision FromOther(const Endpoint& from, std::int64_t nowNs, GateDecision d);
    GateDecision OnLinkMessage(const std::uint8_t* bytes, std::size_t size, const Endpoint& from,
                               std::int64_t nowNs, bool fromClient, GateDecision d);
    bool OfferDue(std::int64_t nowNs);
    // The admitted client could not prove the key: it is stopped as on request.
    GateDecision Unauthenticated(std::int64_t nowNs, GateDecision d);

    GateSettings settings_;
    GateCounts counts_;

    Endpoint admitted_;
    std::int64_t admittedSeenNs_ = 0;
    // The admitted client's session on the extended link.
    int offersSent_ = 0;
    std::int64_t lastOfferNs_ = 0;
    bool extendedSeen_ = false;
    link::LinkKey sessionKey_;
    link::ReplayWindow replay_;
    bool proven_ = false;

    struct Stopping {
        Endpoint client;
        std::int64_t sinceNs = 0;
        std::int64_t lastStopNs = 0;
        bool sawStatus = false;
    } stopping_;

    struct StrayEntry {
        Endpoint address;  // port ignored
        std::int64_t lastStopNs = 0;
    };
    std::array<StrayEntry, kStrayTable> strays_{};
};

}  // namespace orvex::station
