#pragma once
// The keying server as the event loop sees it: it opens the socket, the outputs and the files,
// starts the receive and playout threads, and turns what they report into the text report, the
// two CSV records and the decoded text. It never touches a line itself; it only asks the
// threads (stop, scope) and prints.
//
// Threads:
//   receive (real-time)   datagrams -> gate -> answers, status bytes to the playout
//   playout (real-time)   schedule, protection, PTT -> outputs
//   event loop (this)     report, decoder, records; drains both threads every 5 ms

#include <QObject>
#include <QTextStream>
#include <QTimer>
#include <memory>

#include "domain/morse/morse_decoder.h"
#include "platform/audio/jack_capture.h"
#include "station/gate/client_gate.h"
#include "station/gate/station_key.h"
#include "station/keyd_options.h"
#include "station/lines/record_output.h"
#include "station/lines/recorder.h"
#include "station/outcome.h"
#include "station/playout/playout_core.h"
#include "station/playout/timing_scope.h"

namespace orvex::station {

class AudioSender;
class PlayoutThread;
class ReceiverThread;
struct GateEvent;
struct PlayoutEvent;

struct ServerCounts {
    std::uint64_t keyDowns = 0;
};

class KeyServer : public QObject {
    Q_OBJECT
public:
    KeyServer(const KeydOptions& options, QTextStream& out, QObject* parent = nullptr);
    ~KeyServer() override;

    // Binds the socket, opens the outputs and the records, starts the threads. Failed when
    // anything cannot be used; nothing has been keyed then.
    Outcome Open();
    QString LocalEndpoint() const;  // "127.0.0.1:50004"
    quint16 LocalPort() const;

    // Sends "STOP" to the admitted client (and releases the lines).
    void SendStop();
    // Prints the timing scope of the session so far.
    void PrintScope();
    // Stops both threads (the lines are released), reports what is left and prints the
    // summary. Safe to call more than once.
    void Finish();

signals:
    // An output could not be written: the lines were released and keying stopped.
    void outputFailed();

private:
    void Drain();
    // Each second: opens the receive audio's input when it is not (at the start, and again after
    // it failed, its server went away, or it stayed silent for kCaptureStillChecks looks); says
    // so once per failure, and once when its blocks come.
    void KeepCapture();
    void OnGateEvent(const GateEvent& e);
    void OnPlayoutEvent(const PlayoutEvent& e);
    void OnEdge(const Edge& edge);
    void FlushDecoded();
    void Line(const QString& text);
    QString At(std::int64_t ns) const;

    KeydOptions options_;
    StationKey key_;
    QTextStream& out_;
    int socket_ = -1;
    Endpoint local_;
    std::int64_t startNs_ = 0;

    std::unique_ptr<ClientGate> gate_;
    std::unique_ptr<PlayoutCore> core_;
    std::unique_ptr<TimingScope> scope_;
    std::unique_ptr<RecordOutput> record_;
    std::unique_ptr<KeyOutput> serial_;
    std::unique_ptr<PlayoutThread> playout_;
    std::unique_ptr<AudioSender> audio_;
    std::unique_ptr<ReceiverThread> receiver_;
    std::unique_ptr<CaptureInput> capture_;
    QTimer captureTimer_{this};
    bool captureFailed_ = false;     // said, and not captured since
    bool captureAnnounced_ = false;  // "capturing" said for the input now open
    std::uint64_t captureSeen_ = 0;  // the audio thread's counts at the last look
    int captureStill_ = 0;           // looks in a row without a block from the open input
    static constexpr int kCaptureStillChecks = 3;
    Endpoint audioTo_;
    QTimer drainTimer_{this};

    Recorder statusRecord_;
    Recorder edgeLog_;
    MorseDecoder decoder_;
    ServerCounts counts_;
    LineState lines_;
    std::int64_t keyChangedNs_ = 0;  // the start, until the first edge
    std::uint8_t switches_ = 0;
    Endpoint admitted_;
    bool finished_ = false;
    bool failedReported_ = false;
};

}  // namespace orvex::station
