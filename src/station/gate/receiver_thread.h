#pragma once
// The receive thread: reads every datagram the moment it arrives, stamps it on the monotonic
// clock, lets the gate (client_gate.h) decide, answers on the same socket, and hands status
// bytes of the admitted client to the playout thread. It runs at real-time priority just
// below the playout, so an arrival time is the network's, not the event loop's.
//
// For the extended link it sends the gate's offers (with a fresh random nonce per session) and
// turns each extended datagram into the status bytes of the ticks it is the first to bring
// (extended_feed.h), which go to the playout like design bytes.
//
// While the admitted client's extended stream runs it sends the client a link report about once
// a second (docs/extended-link.md): the playout delay, the inter-arrival jitter it measures here,
// the feed's recovered and lost ticks and the playout's late ticks and releases, read from the
// timing scope's relaxed counters. With a station key every offer, report and stop is signed
// with the session's key, and a stop to a client that proved the key is the signed stop message
// (a plain "STOP" could be forged by anyone, so such a client ignores it).
//
// It also repeats "STOP" for the gate (the socket is waited on with a timeout until the gate's
// next repeat), and takes the operator's stop request from the event loop through an eventfd.
// Everything the report should show goes to the event loop through a fixed ring.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/realtime/spsc_ring.h"
#include "station/gate/client_gate.h"
#include "station/gate/extended_feed.h"
#include "station/gate/station_key.h"
#include "station/outcome.h"
#include "station/playout/playout_thread.h"
#include "station/playout/timing_scope.h"

namespace orvex::station {

struct GateEvent {
    enum class Kind : std::uint8_t {
        Datagram,      // `decision` about a datagram from `peer`
        StopSent,      // "STOP" to `peer` on request
        StopNoClient,  // a stop request found nobody admitted
        StopRepeated,  // "STOP" again to `peer`, the stream still running
    };
    Kind kind = Kind::Datagram;
    std::int64_t atNs = 0;
    Endpoint peer;
    GateDecision decision;
    std::uint32_t size = 0;   // of the datagram
    std::uint8_t length = 0;  // bytes kept below
    std::array<std::uint8_t, ClientGate::kMaxIdBytes> bytes{};
};

class ReceiverThread {
public:
    // `socketFd` is bound and owned by the caller; it is only read and answered on here.
    // `key` (may be null: no authentication) must outlive the thread.
    ReceiverThread(int socketFd, ClientGate& gate, PlayoutThread& playout, const TimingScope& scope,
                   const StationKey* key);
    static constexpr std::int64_t kReportIntervalNs = 1 * kNsPerS;
    ~ReceiverThread();

    // Starts the thread (event loop); Failed when it cannot be.
    Outcome Start();
    void Stop();
    // The operator's stop (SIGUSR1). Any thread.
    void RequestStop();

    std::optional<GateEvent> TakeEvent() { return events_.pop(); }
    std::uint64_t ReportsSent() const { return reportsSent_.load(std::memory_order_relaxed); }
    const std::string& Scheduling() const { return scheduling_; }
    std::uint64_t LostEvents() const { return lostEvents_.load(std::memory_order_relaxed); }

private:
    void Run();
    void Receive();
    void Send(const Endpoint& to, const std::uint8_t* bytes, std::size_t length);
    void Send(const Endpoint& to, std::string_view word);
    void SendOffer(const Endpoint& to);
    // "STOP", or the signed stop message to a client that proved the key.
    void SendStop(const Endpoint& to);
    void SendReport(std::int64_t nowNs);
    void StartSession();
    void MeasureJitter(const link::StatusDatagram& datagram, std::int64_t nowNs);
    bool Authenticated() const { return key_ != nullptr && key_->enabled; }
    void PlayExtended(const link::StatusDatagram& datagram, std::int64_t nowNs);
    void Post(const GateEvent& event);

    int fd_;
    int commandFd_ = -1;
    ClientGate& gate_;
    PlayoutThread& playout_;
    SpscRing<GateEvent, 2048> events_;
    // The admitted client's extended session.
    ExtendedFeed feed_;
    std::array<std::uint8_t, link::kNonceSize> nonce_{};
    const TimingScope& scope_;
    const StationKey* key_;
    link::LinkKey sessionKey_;
    Endpoint proven_;  // the client that proved the key in this session
    // Reports of the running extended session.
    std::uint32_t reportNumber_ = 0;
    std::int64_t nextReportNs_ = kNever;
    bool transitKnown_ = false;
    std::int64_t lastTransitNs_ = 0;
    double jitterNs_ = 0;
    std::uint64_t longestRun_ = 0;     // datagrams lost in a row since the last report
    std::int64_t lastExtendedNs_ = 0;  // arrival of the last extended datagram
    std::atomic<std::uint64_t> reportsSent_{0};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> exit_{false};
    std::atomic<std::uint64_t> lostEvents_{0};
    std::string scheduling_;
    std::thread thread_;
};

}  // namespace orvex::station
