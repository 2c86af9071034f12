#pragma once
// The data plane: everything that happens once per input report, on the thread that receives
// the report. With a real board that is the board's read thread; with the virtual board, which
// answers inside the tick's write, it is the tick thread itself, so a whole tick (write, answer,
// keyer step, tone, J1 bit 0, datagram) runs on one thread with no hand-off.
//
// Per report: exactly one keyer step or sender tick, in arrival order. No allocation, no Qt
// event, no lock, no log line, no file: the path is marked with rt::Section so that a test build
// can count what it does.
//
// The right to step
//   The keying state (keyer, sender, controls, send target...) belongs to whoever holds the
//   step token, an atomic flag. A report is first put in a small lock-free queue; then the
//   receiving thread tries to take the token and, when it gets it, steps every queued report
//   and lets go. It never waits: when the token is held elsewhere, the holder steps the queued
//   report before it lets go (a classic combining hand-over). In normal running only the
//   receiving thread ever holds the token; the control plane takes it only to apply changes that
//   must be in force before it goes on (a socket about to close, shutdown, a test's look at the
//   state) or when its queue of changes is filling up because no report comes to drain it.
//
// Changes from the control plane
//   Settings (controls, element lengths, switches, the activity interval, the tone and click
//   switches) are one value, KeyerSettings, published whole and read in place once per report
//   (LatestValue): latest wins, and the step neither waits nor copies it. Ordered events (mode
//   changes, texts to key, clear, reset, "和文", the send target, a datagram on the next step)
//   travel as commands through a fixed ring; the token holder applies them, in order, before
//   its next step. A prepared text arrives as one segment that the sender links in O(1); spent
//   segments go back through a lock-free stack to be freed on the control plane.
//
// The status stream
//   Each step records and sends its status byte through the server link's StatusStream
//   (status_stream.h), which keeps the extended link's tick history and sends the datagrams.
//
// What the windows learn
//   Through a mailbox of atomics and a ring of port changes, drained by the control plane at
//   display rate (TakeEvents): port view, J1 levels, characters taken, "和文", a "STOP" acted
//   upon, send errors, the activity timer, a host name to look up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "domain/keyer/key_timing.h"
#include "domain/keyer/paddle_keyer.h"
#include "domain/sender/text_sender.h"
#include "engine/api/engine_types.h"
#include "engine/keyer_settings.h"
#include "engine/receive_playback.h"
#include "engine/status_stream.h"
#include "engine/thread_check.h"
#include "engine/usb_io_link.h"
#include "platform/realtime/latest_value.h"
#include "platform/realtime/mpsc_queue.h"
#include "platform/realtime/spsc_ring.h"

namespace orvex {

class Sidetone;

class DataPlane final : public ReportSink {
public:
    enum class Mode { None, Keyer, Sender };

    // Room in the three fixed queues: reports waiting for the step token, changes waiting to be
    // applied, port changes waiting for the control plane.
    static constexpr std::size_t kReportCells = 64;
    static constexpr std::size_t kCommandSlots = 256;
    static constexpr std::size_t kPortSlots = 256;

    // `stream` is the server link's. `afterStep` (tests) runs after every step, outside the
    // real-time section.
    DataPlane(UsbIoLink& link, Sidetone& tone, StatusStream& stream,
              std::function<void()> afterStep);
    ~DataPlane() override;

    // ---- The receiving thread -------------------------------------------------------------
    void OnReport(const std::uint8_t* data, std::size_t size) override;

    // ---- The control plane (one thread) ---------------------------------------------------
    // Every setting at once; the next step reads it (or a later one). Wait-free.
    void Publish(const KeyerSettings& settings);
    // Each takes effect, in order, before the next step.
    void SetMode(Mode mode);
    void QueuePrepared(std::unique_ptr<QueueSegment> prepared, const SenderLengths& lengths);
    // A logger's text, the `number`th: queued as above, but the paddle keeps priority over it
    // (it starts only once the paddle is idle, and a paddle contact that closes during it hands
    // the tick straight back to the keyer, the rest waiting). The segment carries its lengths
    // (QueueSegment::lengths).
    void QueueLoggerPrepared(std::unique_ptr<QueueSegment> prepared, int number);
    // Key up on the next step, whatever the sender is doing, and an empty queue; ends a tune.
    void AbortNow();
    // A logger's tune: the key down for `ticks` steps of the keyer (after any text, while no
    // paddle contact is closed; a contact ends it). 0 ends a tune in progress.
    void Tune(int ticks);
    void ClearQueue();
    void ResetSender();
    void SetLangJp(bool ticked);
    // In force when this returns: the keying thread no longer uses the previous descriptor.
    // A target that turns extended starts a new extended session at the next step.
    void SetSendTarget(const SendTarget& target);
    // The receive audio's playback, told of every key change with its step's time. Set before
    // the keying starts.
    void SetReceivePlayback(ReceivePlayback* playback) { playback_ = playback; }
    // The next step sends its datagram even while ReadySend is clear (a switch click on the
    // extended stream, whose datagrams only the keying thread numbers).
    void SendOnNextStep();
    // Whatever ends the stream (a stop, the close, a suspend) first calls this, while the
    // socket is still there: one datagram with the key up goes to the server at once (on the
    // extended link, as the tick after the last one), and from then on nothing more is sent
    // until a new socket is in use. A transmitter keyed when the operator leaves is released
    // now, not at the station's hold timeout. Returns once the datagram has gone.
    void ReleaseKeyAtServer();
    // Applies every change made so far and returns once they are in force.
    void Synchronize();
    // Runs `task` with the keying state held still (no step runs meanwhile; reports that come
    // in are stepped right after, in order). For tests and diagnostics.
    void RunExclusive(const std::function<void()>& task);

    // Whether the sender is installed (the last queueing has not been handed back yet).
    bool SenderInstalled() const { return senderInstalled_.load(); }

    // What changed since the last call. Control plane.
    struct Events {
        std::vector<PortChange> ports;  // in order
        bool portsLost = false;         // the ring overflowed: show the present levels
        int dropped = 0;                // characters the sender took from its queue
        bool langJpTicked = false;
        bool stopSeen = false;       // a "STOP" stopped the stream: perform the stop
        int sendError = 0;           // errno of a failed datagram (0: none)
        bool sendRecovered = false;  // a datagram went out after a failure
        bool lookupWanted = false;
        int activeTimerMs = -1;  // start the activity timer with this interval
        int loggerIdle = 0;      // logger texts queued before the sender's last hand-back
    };
    Events TakeEvents();

    // Reports stepped so far.
    std::uint64_t Steps() const { return steps_.load(); }

private:
    struct Report {
        std::uint8_t size = 0;
        std::uint8_t j1 = 0;
        std::uint8_t j2 = 0;
        // When the report came in (CLOCK_MONOTONIC, ns): the time of its step, which the
        // sidetone sounds at a fixed latency later.
        std::int64_t timeNs = 0;
    };
    // The ordered events, one alternative each.
    struct ModeCommand {
        Mode mode;
    };
    struct QueueCommand {
        QueueSegment* segment;  // owned by the command until applied
        SenderLengths lengths;
    };
    struct LoggerQueueCommand {
        QueueSegment* segment;  // owned by the command until applied; carries its lengths
        int number;
    };
    struct AbortCommand {};
    struct TuneCommand {
        int ticks;
    };
    struct ClearCommand {};
    struct ResetCommand {};
    struct LangJpCommand {
        bool ticked;
    };
    struct TargetCommand {
        SendTarget target;
    };
    struct SendNextCommand {};
    using Command =
        std::variant<ModeCommand, QueueCommand, LoggerQueueCommand, AbortCommand, TuneCommand,
                     ClearCommand, ResetCommand, LangJpCommand, TargetCommand, SendNextCommand>;

    bool TryAcquire();
    void ReleaseAndDrain();
    void Acquire();  // control plane only: waits (yielding) for a step in progress
    void Exclusive(const std::function<void()>& task);  // RunExclusive, unchecked
    void Post(const Command& command);
    void DrainCommands();
    void Apply(const ModeCommand& c);
    void Apply(const QueueCommand& c);
    void Apply(const LoggerQueueCommand& c);
    void Apply(const AbortCommand& c);
    void Apply(const TuneCommand& c);
    void Apply(const ClearCommand& c);
    void Apply(const ResetCommand& c);
    void Apply(const LangJpCommand& c);
    void Apply(const TargetCommand& c);
    void Apply(const SendNextCommand& c);
    void Step(const Report& report);
    void KeyerStep(std::int64_t timeNs);
    void SenderStep(std::int64_t timeNs);
    void SwitchTone(int key, std::int64_t timeNs);
    void KeyLocal(int key);  // J1 bit 0 while LocalSw is ticked
    void TellPlayback(int key, std::int64_t timeNs);
    void ReportRxPortJ1();
    void PushPort(PortChange::Kind kind, std::uint8_t j1, std::uint8_t j2);
    void RetireSegments();
    bool PaddleContactClosed() const;
    bool PaddleBusy() const;
    void HandBackToKeyer();

    UsbIoLink& link_;
    Sidetone& tone_;
    StatusStream& stream_;
    ReceivePlayback* playback_ = nullptr;  // told every key change (the mute while keying)
    int playbackKey_ = 0;
    std::atomic<bool>& readySend_;
    std::atomic<bool>& connected_;
    std::function<void()> afterStep_;

    ThreadOwner controlThread_;  // the control plane: the first thread to make a change
    std::atomic<bool> token_{false};
    bool controlHolds_ = false;  // control plane only: it holds the token now
    MpscQueue<Report, kReportCells> reports_;
    SpscRing<Command, kCommandSlots> commands_;
    LatestValue<KeyerSettings> published_;

    // ---- Keying state: token holder only ----
    Mode mode_ = Mode::None;
    PaddleKeyer keyer_;
    TextSender sender_;
    const KeyerSettings* settings_;  // this step's, read once per step from published_
    std::uint8_t reportedRxJ1_ = 0;
    bool localKeyed_ = false;  // the last step raised J1 bit 0 (LocalSw): it drops it unticked
    // Logger text: the paddle goes first. paddleFirst_ while the queue holds a logger's text
    // (the keyboard window's "送信" keeps the sender's own rule: the paddle is not read);
    // loggerWaiting_ while that text waits for the paddle to finish.
    bool paddleFirst_ = false;
    bool loggerWaiting_ = false;
    int loggerQueued_ = 0;  // the number of the last logger text queued
    int tuneTicks_ = 0;     // steps of a logger's tune still to hold the key down

    // ---- Mailbox: written by the token holder, taken by the control plane ----
    SpscRing<PortChange, kPortSlots> ports_;
    std::atomic<bool> portsLost_{false};
    std::atomic<int> dropped_{0};
    std::atomic<bool> langJpTicked_{false};
    std::atomic<int> activeTimerMs_{-1};
    std::atomic<QueueSegment*> retired_{nullptr};
    std::atomic<bool> senderInstalled_{false};
    std::atomic<int> loggerIdle_{0};

    std::atomic<std::uint64_t> steps_{0};
};

}  // namespace orvex
