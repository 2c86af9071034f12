#pragma once
// The link to the keying server: ID handshake, one-byte status datagrams, the server's "STOP".
//
// States and the events that move between them:
//
//                 StartButtonClick (board ready)
//   Disconnected ─────────────────────────────────▶ Handshaking
//        ▲  ▲                                         │   │
//        │  │  "NO" / other reply / timeout / Stop    │   │ "OK" from the server
//        │  └─────────────────────────────────────────┘   ▼
//        └──────────── StopButtonClick ("切断しました") ── Connected
//
// The link lives on the engine's control thread and is driven from it: the button handlers when
// the operator asks, the socket's readyRead whenever datagrams arrive. Nothing here ever blocks
// that thread: the handshake waits for its reply with a timer and readyRead, and host names are
// looked up asynchronously, once per distinct text.
//
// The keying thread does not call into this object. It sends its status datagrams itself,
// through the link's StatusStream (status_stream.h): a plain sendto() on the socket's descriptor
// to the address published through SetSendTargetHandler, and the stream's three flags, which are
// atomics for that reason: ReadySend, Connected and the STOP flag. Every time the socket is read,
// every pending datagram is read: a burst of junk cannot bury a "STOP" in the kernel's buffer. A
// "STOP" from the server raises the STOP flag, which the keying thread acts on at its next step;
// the engine's control plane then performs the stop when it collects that step's mailbox.
//
// While handshaking, the reply belongs to the handshake. Replies and "STOP" count only when they
// come from the server's address and port; anyone else's datagrams are dropped unread (a
// datagram is read into a few bytes, whatever its size). What a datagram is, is decided by
// ClassifyServerDatagram (server_datagram.h). Socket errors are logged once and contained.
//
// The extended link (docs/extended-link.md). While connected, a valid offer from the server
// switches the status stream to extended datagrams: the send target says so, and the keying
// thread sends one extended datagram per tick instead of the status byte. Nothing else of the
// link changes: the log lines, "STOP", the switches and ActiveTimer keep their meaning. Without
// an offer nothing extended is ever sent, and every stop ends the extended session.
//
// An extended session may be authenticated (link_session.h): the pass phrase is read from the
// key file at every start, the slow pass-key derivation runs on a thread of its own, and the
// offer that asked for it is taken when it is done (the station repeats its offer meanwhile).
//
// How the link is doing (linkHealthChanged) comes from the station's reports on the extended
// stream; when none has come for kNoReportMs the station is shown as silent.
//
// Receive audio. When the station's offer says it sends audio and the operator wants it
// (SetReceiveAudio), the link asks for it at once and again every kAudioRequestMs (the station
// lets a request lapse after a few seconds), and hands every frame of the session to the
// playback (receive_playback.h); it asks the station to stop when the operator turns it off and
// when the connection ends. Each report also carries the playback's figures since the last one,
// and a receive path that has stopped while the reports go on shows as rxStalled.
//
// Every method must be called on the thread the object lives on, except the flags.

#include <netinet/in.h>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "domain/link/link_auth.h"
#include "engine/api/engine_types.h"
#include "engine/link_handshake.h"
#include "engine/link_health_core.h"
#include "engine/link_health_watch.h"
#include "engine/link_session.h"
#include "engine/offer_refusal.h"
#include "engine/pass_key_derivation.h"
#include "engine/server_address.h"
#include "engine/server_datagram.h"
#include "engine/status_stream.h"

class QHostInfo;

namespace orvex {

class LinkSocket;
class ReceivePlayback;

enum class ServerLinkState { Disconnected, Handshaking, Connected };

class ServerLink : public QObject {
    Q_OBJECT
public:
    // How long the handshake waits for the server's reply.
    static constexpr int kHandshakeTimeoutMs = 2000;
    // The station reports about once a second; this long without one and it is shown silent.
    static constexpr int kNoReportMs = LinkHealthCore::kNoReportMs;
    // "Port unreachable" is shown until this long has passed without another.
    static constexpr int kUnreachableShownMs = LinkHealthCore::kUnreachableShownMs;

    explicit ServerLink(QObject* parent = nullptr);
    ~ServerLink() override;

    // The texts of the IP and Port fields. The address is resolved once per distinct IP text
    // (an IPv4 literal at once, a host name by an asynchronous look-up started by the first
    // datagram or start that needs it); the port text is read by ParsePort. Cheap when the
    // texts are unchanged.
    void SetTarget(const QString& ipText, const QString& portText);

    // The switch bits (GetSwInfo) sent in the status datagram that follows a successful
    // handshake. The engine keeps this up to date whenever a switch changes.
    void SetSwInfo(uint8_t swInfo) { swInfo_ = swInfo; }

    // The file holding the pass phrase of an authenticated extended link (read at every start;
    // a missing file means no pass phrase). Empty: none.
    void SetKeyFile(const QString& path) { keyFile_ = path; }

    // Where the receive audio goes (null: nowhere, never asked for), and whether the operator
    // wants it. Either may change at any time.
    void SetReceivePlayback(ReceivePlayback* playback) { playback_ = playback; }
    void SetReceiveAudio(bool wanted);
    bool ReceiveAudioRequested() const { return audioRequested_; }
    // The handshake's round trip (ID sent to "OK" read), 0 before the first.
    std::int64_t RoundTripNs() const { return roundTripNs_; }
    static constexpr int kAudioRequestMs = 1000;
    // No frame for this long while they came before: the receive path has stopped.
    static constexpr int kAudioStallMs = 1000;

    // Shortens the handshake's wait (tests). Takes effect at the next handshake.
    void SetHandshakeTimeout(int milliseconds) { handshake_.SetTimeout(milliseconds); }

    // The "接続" button. `usbReady` is the USB-IO link's Ready. Not ready: logs
    // "USB-IO が準備できていません" and the button is not pushed. Already connected (or a
    // handshake already running): the button is pushed, nothing is sent. Otherwise takes the
    // texts, reports the port back (portTextChanged, reduced to 16 bits) and starts the
    // handshake; returns at once, the outcome arrives in the log and in stateChanged.
    void StartButtonClick(bool usbReady, const QString& ipText, const QString& portText,
                          const QString& idText);

    // The "切断" button, also the stop performed on "STOP", a refused or failed handshake, a
    // power suspend and the window's close. Logs "切断しました" and clears ReadySend when the
    // link was connected; abandons a running handshake silently; releases the socket; the
    // start button is not pushed.
    void StopButtonClick();

    // One status datagram to the target of the fields, whatever the state of the link.
    // Dropped without a word while the host name is still being looked up or could not be
    // found (that is logged once by the look-up); a send error is logged once and then not
    // again until a send has succeeded. Never blocks, never throws.
    void SendToServer(uint8_t status);

    // Status datagrams go out on every tick while this is set.
    bool ReadySend() const { return stream_.ReadySend(); }
    void SetReadySend(bool on) { stream_.ReadySendFlag().store(on); }

    // The status stream this link decides (its flags and target) and the keying thread steps.
    StatusStream& Stream() { return stream_; }
    // The STOP flag, for tests that stand in for the keying thread.
    std::atomic<bool>& StopFlag() { return stream_.StopFlag(); }

    // Called on this thread whenever the send target changes, and before the socket goes: the
    // handler must make sure the keying thread no longer uses the old descriptor when it
    // returns. Called once at once with the present target.
    void SetSendTargetHandler(std::function<void(const SendTarget&)> handler);
    SendTarget CurrentSendTarget() const;
    // A datagram of the keying thread found the host name not looked up: start the look-up.
    void LookupIfDue() { server_.Ready(); }
    // A send of the keying thread failed with `error` (errno) / succeeded again: logged once
    // until a send has succeeded, as for this thread's own sends.
    void ReportKeyingSendError(int error);
    void KeyingSendSucceeded() { sendErrorLogged_ = false; }

    // ActiveTimer: started by the text sender on each key-down step. Sets the interval and
    // enables the timer; a timer already running with that interval is left running, one
    // running with another interval restarts with the new one. When it fires it disables itself
    // and clears ReadySend (ActiveTimerTimer).
    void StartActiveTimer(int milliseconds);
    void ActiveTimerTimer();
    bool ActiveTimerEnabled() const { return activeTimer_.isActive(); }
    int ActiveTimerInterval() const { return activeTimer_.interval(); }
    int ActiveTimerRemainingTime() const { return activeTimer_.remainingTime(); }

    // The server offered the extended link in this connection and the stream uses it.
    bool Extended() const { return extended_; }
    // ... and the session is authenticated with the pass phrase.
    bool Authenticated() const { return extended_ && session_.Authenticated(); }

    // True only between a successful handshake and the next stop.
    bool Connected() const { return state_ == ServerLinkState::Connected; }
    ServerLinkState State() const { return state_; }

    // The port the datagrams go to, as the link holds it (16 bits).
    quint16 Port() const { return server_.Port(); }
    // The local port of the link's socket, 0 while it has none.
    quint16 LocalPort() const;
    bool HasSocket() const { return socket_ != nullptr; }

signals:
    void logLine(const QString& line);
    // Emitted wherever the start button's look is set, even to the look it already has: the
    // button toggles itself on the mouse press, so the window must be told every time.
    void startButtonPushedChanged(bool pushed);
    void stateChanged(orvex::ServerLinkState state);
    // The Port field after a start: the port as the link holds it, in decimal.
    void portTextChanged(const QString& text);
    // The stream switched to the extended link (true) or left it with the connection (false).
    void extendedChanged(bool extended);
    void linkHealthChanged(const orvex::LinkHealth& health);

private:
    bool EnsureSocket();
    void ReleaseSocket();
    void LookupDone(bool found);
    void SendId();
    void OnReadyRead();
    void HandshakeReply(LinkHandshake::Action action);
    void HandshakeTimerFired();
    void HandshakeFailed();
    void SetState(ServerLinkState state);
    ServerEndpoint Server() const;
    void ReportSendError();
    void ReportReceiveError();
    void DrainDatagrams();
    // Reads the next pending datagram and says what it is; none after a failed read (logged).
    // The bytes read stay in received_ for a Link message.
    std::optional<ServerDatagram> ReadDatagram(bool handshaking);
    void OnLinkMessage(const std::uint8_t* bytes, std::size_t size);
    void LeaveExtended();
    // A plain "STOP" that an authenticated session does not believe: one log line, and the
    // status mark says the station may have restarted.
    void PlainStopIgnored();
    void ReadPassPhrase();
    void DerivePassKey();
    void PassKeyDerived(const std::string& phrase, const PassKeyDerivation::Salt& salt,
                        const link::LinkKey& key, bool ok);
    void PortUnreachable(const QHostAddress& address, quint16 port);
    void PublishSendTarget();
    void SendAudioRequest(bool want);
    void AudioRequestTimer();
    void AddReceiveFigures(LinkHealth& health);

    LinkSocket* socket_ = nullptr;
    QTimer activeTimer_{this};
    QTimer handshakeTimer_{this};

    QString keyFile_;
    KeyFileState keyFileState_ = KeyFileState::None;  // as found at the last start
    bool refusalLogged_ = false;                      // why an offer was not taken, this connection
    LinkSession session_;
    LinkHealthWatch health_{this};
    // An authenticated offer waiting for its pass key, and the derivation of that key.
    std::uint8_t pendingOffer_[link::kMaxMessageSize] = {};
    std::size_t pendingOfferSize_ = 0;
    PassKeyDerivation derivation_;

    ServerAddress server_{this};
    QString idText_;

    ServerLinkState state_ = ServerLinkState::Disconnected;
    LinkHandshake handshake_{kHandshakeTimeoutMs};
    StatusStream stream_;
    std::function<void(const SendTarget&)> sendTargetHandler_;
    uint8_t swInfo_ = 0;
    bool sendErrorLogged_ = false;
    bool receiveErrorLogged_ = false;

    bool extended_ = false;
    // Receive audio.
    ReceivePlayback* playback_ = nullptr;
    bool audioWanted_ = true;
    bool audioRequested_ = false;
    QTimer audioRequestTimer_{this};
    std::int64_t lastAudioNs_ = 0;
    std::uint64_t reportedLost_ = 0;
    std::uint64_t reportedConcealed_ = 0;
    std::int64_t idSentNs_ = 0;
    std::int64_t roundTripNs_ = 0;
    std::uint8_t received_[kHandshakeReadSize] = {};
    std::size_t receivedSize_ = 0;
};

}  // namespace orvex

Q_DECLARE_METATYPE(orvex::ServerLinkState)
