#pragma once
// The keying engine on loopback, as the tests drive it: the engine thread with its real tick,
// a virtual board the test owns (paddle contacts, paddle script on a report clock, plug and
// unplug), a keying server played by a UDP socket in the test thread, a sidetone on a capture
// output, and every signal of the window links recorded in the order the windows would see it.
//
// Nothing here measures time. Key states are compared in datagrams, one per step; windows of
// the status stream are cut by marker datagrams that the engine thread itself sends between
// two steps, so a count between two markers is exact.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/keyer/key_timing.h"
#include "domain/link/byte_link.h"
#include "domain/link/link_auth.h"
#include "engine/api/keyboard_link.h"
#include "engine/api/keyer_link.h"
#include "engine/api/usb_io_window_link.h"
#include "engine/engine.h"
#include "engine/engine_core.h"
#include "engine/server_link.h"
#include "platform/audio/capture_output.h"
#include "platform/audio/sidetone.h"
#include "platform/hid/paddle_script.h"
#include "platform/hid/virtual_board.h"
#include "support/report_clock.h"
#include "support/udp_peer.h"
#include "support/wait_until.h"

namespace orvex::test {

// A byte no status datagram can be: bits 1 to 3 of a status byte are always clear.
inline constexpr std::uint8_t kMarker = link::kZeroBits;

// J2 bytes of the paddle on the default wiring (dot on bit 3, dash on bit 2, active low).
inline constexpr std::uint8_t kJ2Open = 0x0F;
inline constexpr std::uint8_t kJ2Dot = 0x07;
inline constexpr std::uint8_t kJ2Dash = 0x0B;
inline constexpr std::uint8_t kJ2Both = 0x03;
inline constexpr int kDotBit = 3;
inline constexpr int kDashBit = 2;

inline const QString kTestId = QStringLiteral("JA1ZZZ");
inline const QString kVirtualLine = QStringLiteral("Virtual USB-IO Device VID=1352 PID=0121");

// J2 reads `j2` for `ticks` reports from report `at` on, then all contacts open.
std::vector<PaddleStep> Press(std::uint8_t j2, std::int64_t at, std::int64_t ticks);
std::vector<PaddleStep> operator+(std::vector<PaddleStep> a, const std::vector<PaddleStep>& b);

// The keying server: a socket on 127.0.0.1 with a port of the system's choosing. Every
// datagram is kept in arrival order; an ID datagram (anything but one byte or a message of the
// extended link) is answered with `reply` when one is set. With `offer`, the server offers the
// extended link on the first status byte after each ID, as orvex-keyd does; every extended
// datagram is kept whole, and its newest status byte joins the one-byte stream, so that the
// stream reads the same either way.
class Peer {
public:
    Peer();
    quint16 port() const { return socket_.port(); }
    QString portText() const { return QString::number(port()); }

    std::optional<QByteArray> reply;
    bool offer = false;
    // A station with a key: its offers are signed with the session key derived from this pass
    // phrase, kSalt and a new nonce per ID. Empty: no key.
    std::string passPhrase;
    static constexpr std::uint8_t kSalt[link::kSaltSize] = {7, 7, 7, 7, 7, 7, 7, 7,
                                                            7, 7, 7, 7, 7, 7, 7, 7};
    // The session key of the latest offer (valid with a pass phrase).
    const link::LinkKey& SessionKey() const { return sessionKey_; }
    // A link report to the client, signed when the station has a key; `signWith` overrides
    // the key (a forgery), `sequence` 0 numbers it next.
    void SendReport(link::LinkReport report, const link::LinkKey* signWith = nullptr);
    // The station's stop message of the session (signed when the station has a key).
    void SendStopMessage();

    // Every one-byte datagram, markers included, in arrival order.
    QByteArray Status() const { return status_; }
    QList<QByteArray> Ids() const { return ids_; }
    // Every extended status datagram, in arrival order.
    QList<QByteArray> Extended() const { return extended_; }
    int Markers() const;
    // The status bytes between marker `a` and marker `b` (0-based), markers excluded.
    QByteArray Between(int a, int b) const;

    // "STOP" to the client's latest port, from the server's own port or from a stranger's.
    void SendStop();
    void SendForgedStop();
    // The server ends (its port refuses datagrams) and comes back on the same port.
    void GoAway() {
        port_ = socket_.port();
        socket_.Close();
    }
    bool ComeBack() { return socket_.Open(port_); }

private:
    void Take(const Datagram& d);

    UdpPeer socket_{4 << 20};  // a few seconds of the stream, for a slow test thread
    UdpPeer stranger_;
    QByteArray status_;
    QList<QByteArray> ids_;
    QList<QByteArray> extended_;
    bool offered_ = false;
    quint16 clientPort_ = 0;
    quint16 port_ = 0;
    link::LinkKey passKey_;
    std::string passKeyOf_;
    link::LinkKey sessionKey_;
    std::uint8_t nonce_[link::kNonceSize] = {};
    std::uint32_t reports_ = 0;
};

// The keyer controls of the through mode (the contacts key as they are).
inline KeyerControls Through() {
    KeyerControls c;
    c.Mode = 0;
    return c;
}

// The timing texts of the main window's lists. The defaults give four different lengths at a
// 5 ms tick (dot 4, dot gap 8, dash 21, dash gap 3), so that a swap of two shows.
struct TimingTexts {
    int speed = 30;
    QString dotSpace = QStringLiteral("0.7");
    QString ratio = QStringLiteral("3.5");
    QString dashSpace = QStringLiteral("0.5");
};
KeyTiming Lengths(const TimingTexts& texts, int inTimer);

struct RigConfig {
    std::vector<PaddleStep> script;  // on the report clock
    bool plugged = true;             // the board at start
    int inTimer = 5;
    std::uint8_t txPortJ1 = 0;
    int handshakeTimeoutMs = 400;
    QString linkKeyFile;          // the pass phrase file Orvex reads at each start
    std::size_t pullPerStep = 1;  // capture samples pulled after every step
    int sampleRate = 1000;
};

// What the engine looked like at one point of its event order.
struct Snapshot {
    std::uint64_t steps = 0;    // keyer and sender steps so far
    std::uint64_t reports = 0;  // port reports the board answered so far
    std::uint64_t ticks = 0;    // tick procedure calls so far
    int liveTimers = 0;
    ServerLinkState state = ServerLinkState::Disconnected;
};

class EngineRig {
public:
    explicit EngineRig(RigConfig config = {});
    ~EngineRig();

    // The program's start-up order: Start, HandOverReadyAction, SetKeyerControls, SetSwitches,
    // PrepareSidetone, CalcKeyTiming. Waits until the board is ready and the keyer steps.
    void StartUp(const KeyerControls& controls, const std::array<bool, 4>& switches = {},
                 const TimingTexts& timing = {});
    // "接続" against the peer, which answers "OK"; waits until connected.
    void Connect();

    // Runs `task` on the engine thread and waits for it.
    void OnEngine(const std::function<void(EngineCore&)>& task);
    Snapshot Snap();

    std::uint64_t Steps() const { return steps_->load(); }
    // Waits until `n` more steps have run.
    bool WaitSteps(std::uint64_t n);
    // Waits until `line` has been logged `count` times in all.
    bool WaitLog(const QString& line, int count = 1);
    // The engine thread sends a marker between two steps; returns its index. With `snap`, the
    // snapshot is taken at that same point of the event order.
    int SendMarker(Snapshot* snap = nullptr);
    bool WaitMarker(int index);
    // Stops the tick, then writes one probe report of its own (J1 bit 6 flipped) and waits
    // until the engine has stepped its echo: reports come back in order, so every report
    // answered before has been stepped too. Sends a marker and takes a snapshot there. The
    // counts of two quiet snapshots compare exactly; between them the probe adds one report
    // that no tick wrote. ResumeTick() starts the tick again.
    Snapshot QuietSnap(int* marker);
    void ResumeTick();
    // Sends a marker after every step queued so far and returns the status bytes since marker
    // `from`.
    QByteArray StreamSince(int from);

    // The capture output's switches, copied on the engine thread.
    std::vector<CaptureOutput::Switch> ToneSwitches();
    bool ToneSounding();

    QStringList LogSince(int from) const { return log.mid(from); }

    RigConfig config;
    ReportClock clock;
    std::shared_ptr<VirtualBoard> board;
    CaptureOutput* capture = nullptr;  // owned by tone
    std::unique_ptr<Sidetone> tone;
    Peer peer;
    std::unique_ptr<Engine> engine;

    // Signals of the window links, as received on the test thread.
    QStringList log;
    std::vector<LinkState> states;
    std::optional<KeyTiming> lengths;  // the engine's, read after StartUp's CalcKeyTiming
    std::optional<bool> audioEnable;
    std::vector<LinkHealth> health;
    QStringList appended;
    std::vector<int> dropped;
    int cleared = 0;
    std::vector<bool> langJp;
    std::vector<int> loggerIdle;  // senderIdle's counts of logger texts keyed
    std::vector<std::uint8_t> rxJ1;

private:
    Snapshot SnapOn(EngineCore& core) const;

    std::shared_ptr<std::atomic<std::uint64_t>> steps_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    int markersSent_ = 0;
};

// The key state of every status byte (markers skipped) as run lengths, starting with the
// first key-down run and ending with the last one: the up runs before the first and after the
// last press depend on when the test started and stopped looking.
std::vector<int> KeyRuns(const QByteArray& status);

// `count` runs of `down` with `up` between them.
std::vector<int> Alternate(int count, int down, int up);

}  // namespace orvex::test
