#include "engine_rig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QVariant>
#include <cstring>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "engine/usb_io_link.h"

namespace orvex::test {

// The contact closes at `at` and opens again `ticks` later: with at 100 and ticks 20, the steps
// are at 100 and 120.
std::vector<PaddleStep> Press(std::uint8_t j2, std::int64_t at, std::int64_t ticks) {
    return {{at, j2}, {at + ticks, kJ2Open}};
}

// Appends without sorting or shifting times, so the operands must already be in time order.
std::vector<PaddleStep> operator+(std::vector<PaddleStep> a, const std::vector<PaddleStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Peer ----------------------------------------------------------------------------------

Peer::Peer() {
    socket_.OnDatagram([this](const Datagram& d) { Take(d); });
}

void Peer::Take(const Datagram& d) {
    clientPort_ = d.fromPort;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(d.bytes.constData());
    const auto size = static_cast<std::size_t>(d.bytes.size());
    link::LinkMessageType type{};
    if (link::PeekType(bytes, size, type)) {
        extended_.append(d.bytes);
        link::StatusDatagram status;
        if (link::DecodeStatus(bytes, size, status) == link::DecodeResult::Ok)
            status_.append(char(status.history[status.count - 1]));
    } else if (d.bytes.size() == 1) {
        status_.append(d.bytes);
        if (offer && !offered_ && static_cast<std::uint8_t>(d.bytes[0]) != kMarker) {
            offered_ = true;
            link::Offer o;
            const bool keyed = !passPhrase.empty();
            if (keyed) {
                if (passKeyOf_ != passPhrase) {
                    ASSERT_TRUE(link::DerivePassKey(passPhrase, kSalt, passKey_));
                    passKeyOf_ = passPhrase;
                }
                std::memcpy(o.salt, kSalt, sizeof o.salt);
                link::RandomBytes(nonce_, sizeof nonce_);
                link::DeriveSessionKey(passKey_, nonce_, sessionKey_);
            }
            std::memcpy(o.nonce, nonce_, sizeof o.nonce);
            std::uint8_t message[link::kMaxMessageSize];
            const std::size_t n = link::EncodeOffer(o, keyed, message, sizeof message);
            if (keyed) link::Sign(sessionKey_, message, n);
            socket_.SendTo(QByteArray(reinterpret_cast<const char*>(message), int(n)), d.fromPort);
        }
    } else {
        ids_.append(d.bytes);
        offered_ = false;
        if (reply) socket_.SendTo(*reply, d.fromPort);
    }
}

int Peer::Markers() const { return static_cast<int>(status_.count(char(kMarker))); }

// Returns the status bytes between markers a and b, counted from zero, without the markers. For p,
// marker, q, r, marker, s, Between(0, 1) gives q and r: seen is 1 for both, and the second marker
// raises it to 2 and ends the loop.
QByteArray Peer::Between(int a, int b) const {
    QByteArray out;
    int seen = 0;
    for (char c : status_) {
        if (static_cast<std::uint8_t>(c) == kMarker) {
            ++seen;
            if (seen > b) break;
            continue;
        }
        if (seen > a && seen <= b) out.append(c);
    }
    return out;
}

void Peer::SendStop() {
    socket_.SendTo(QByteArray(link::kStop.data(), link::kStop.size()), clientPort_);
}

void Peer::SendForgedStop() {
    stranger_.SendTo(QByteArray(link::kStop.data(), link::kStop.size()), clientPort_);
}

void Peer::SendReport(link::LinkReport report, const link::LinkKey* signWith) {
    const bool keyed = !passPhrase.empty() || signWith != nullptr;
    if (report.sequence == 0) report.sequence = ++reports_;
    std::uint8_t message[link::kMaxMessageSize];
    const std::size_t n = link::EncodeReport(report, keyed, message, sizeof message);
    if (keyed) link::Sign(signWith != nullptr ? *signWith : sessionKey_, message, n);
    socket_.SendTo(QByteArray(reinterpret_cast<const char*>(message), int(n)), clientPort_);
}

void Peer::SendStopMessage() {
    const bool keyed = !passPhrase.empty();
    link::StopMessage stop;
    std::memcpy(stop.nonce, nonce_, sizeof stop.nonce);
    std::uint8_t message[link::kMaxMessageSize];
    const std::size_t n = link::EncodeStop(stop, keyed, message, sizeof message);
    if (keyed) link::Sign(sessionKey_, message, n);
    socket_.SendTo(QByteArray(reinterpret_cast<const char*>(message), int(n)), clientPort_);
}

// ---- Timing --------------------------------------------------------------------------------

KeyTiming Lengths(const TimingTexts& texts, int inTimer) {
    KeyTimingSettings settings;
    settings.Speed = texts.speed;
    settings.InTimer = inTimer;
    settings.DotSpace = texts.dotSpace;
    settings.Ratio = texts.ratio;
    settings.DashSpace = texts.dashSpace;
    return CalcKeyTiming(settings);
}

// ---- Rig -----------------------------------------------------------------------------------

EngineRig::EngineRig(RigConfig cfg) : config(std::move(cfg)) {
    board = std::make_shared<VirtualBoard>(clock.Clock());
    if (!config.script.empty()) board->SetPaddleScript(config.script);
    if (!config.plugged) board->Unplug();

    auto output = std::make_unique<CaptureOutput>();
    capture = output.get();
    tone = std::make_unique<Sidetone>(std::move(output));

    EngineOptions options;
    options.controller = board;
    options.sidetone = tone.get();
    options.handshakeTimeoutMs = config.handshakeTimeoutMs;
    options.linkKeyFile = config.linkKeyFile;
    options.afterKeyAction = [steps = steps_, capture = capture, pull = config.pullPerStep] {
        steps->fetch_add(1);
        // The keying thread, after each step (outside its real-time section): the capture
        // output's own lock orders the pull against the engine thread's open and close.
        if (pull > 0) capture->Pull(pull);
    };
    engine = std::make_unique<Engine>(options);

    KeyerLink& keyer = engine->Keyer();
    QObject::connect(&keyer, &KeyerLink::logLine, [this](const QString& l) { log << l; });
    QObject::connect(&keyer, &KeyerLink::linkStateChanged,
                     [this](LinkState s) { states.push_back(s); });
    QObject::connect(&keyer, &KeyerLink::audioEnableChanged, [this](bool on) { audioEnable = on; });
    QObject::connect(&keyer, &KeyerLink::linkHealthChanged,
                     [this](const LinkHealth& h) { health.push_back(h); });
    KeyboardLink& keyboard = engine->Keyboard();
    QObject::connect(&keyboard, &KeyboardLink::queueAppended,
                     [this](const QString& t) { appended << t; });
    QObject::connect(&keyboard, &KeyboardLink::queueDropped,
                     [this](int n) { dropped.push_back(n); });
    QObject::connect(&keyboard, &KeyboardLink::queueCleared, [this] { ++cleared; });
    QObject::connect(&keyboard, &KeyboardLink::langJpChanged,
                     [this](bool on) { langJp.push_back(on); });
    QObject::connect(&keyboard, &KeyboardLink::senderIdle,
                     [this](int texts) { loggerIdle.push_back(texts); });
    QObject::connect(&engine->UsbIo(), &UsbIoWindowLink::rxPortJ1Changed,
                     [this](std::uint8_t j1) { rxJ1.push_back(j1); });
}

// The engine goes first, while the board, the tone and the members its signals write to still
// exist.
EngineRig::~EngineRig() {
    engine->Shutdown();
    engine.reset();
}

void EngineRig::StartUp(const KeyerControls& controls, const std::array<bool, 4>& switches,
                        const TimingTexts& timing) {
    UsbIoStartValues usbio;
    usbio.currentDevice = kVirtualLine;
    usbio.txPortJ1 = config.txPortJ1;
    usbio.inTimer = config.inTimer;
    engine->Start(usbio);
    KeyerLink& keyer = engine->Keyer();
    keyer.HandOverReadyAction();
    keyer.SetKeyerControls(controls);
    keyer.SetSwitches(switches);
    keyer.PrepareSidetone(config.sampleRate, QStringLiteral("800"), 30);
    keyer.CalcKeyTiming(
        ParseKeyTimingChoice(timing.speed, timing.dotSpace, timing.ratio, timing.dashSpace));
    keyer.SetServerTarget(QStringLiteral("127.0.0.1"), peer.portText());
    ASSERT_TRUE(WaitUntil([&] { return audioEnable.has_value(); }));
    // The lengths the engine computed, after every call queued above.
    OnEngine([this](EngineCore& core) { lengths = core.Timing(); });
    if (config.plugged) {
        ASSERT_TRUE(WaitLog(UsbIoLink::kReadyLine));
        ASSERT_TRUE(WaitSteps(5)) << "the keyer does not step";
    } else {
        ASSERT_TRUE(WaitLog(UsbIoLink::kNotReadyLine));
    }
}

void EngineRig::Connect() {
    peer.reply = QByteArray(link::kOk.data(), link::kOk.size());
    const int before = static_cast<int>(log.count(QStringLiteral(">OK")));
    engine->Keyer().StartButtonClick(QStringLiteral("127.0.0.1"), peer.portText(), kTestId);
    ASSERT_TRUE(WaitLog(QStringLiteral(">OK"), before + 1)) << log.join('\n').toStdString();
    ASSERT_TRUE(
        WaitUntil([&] { return !states.empty() && states.back() == LinkState::Connected; }));
}

// Callers capture locals by reference and read them straight afterwards, which relies on the task
// having finished on return.
void EngineRig::OnEngine(const std::function<void(EngineCore&)>& task) {
    ASSERT_TRUE(engine->RunOnEngineThread(task));
}

// Must run on the engine thread. Without a link or server, the matching fields keep their
// defaults.
Snapshot EngineRig::SnapOn(EngineCore& core) const {
    Snapshot s;
    s.steps = steps_->load();
    s.reports = board->PortReportCount();
    if (core.Link() != nullptr) {
        s.ticks = core.Link()->TickCount();
        s.liveTimers = core.Link()->LiveTickTimers();
    }
    if (core.Server() != nullptr) s.state = core.Server()->State();
    return s;
}

Snapshot EngineRig::Snap() {
    Snapshot s;
    OnEngine([&](EngineCore& core) { s = SnapOn(core); });
    return s;
}

bool EngineRig::WaitSteps(std::uint64_t n) {
    const std::uint64_t target = Steps() + n;
    return WaitUntil([&] { return Steps() >= target; });
}

bool EngineRig::WaitLog(const QString& line, int count) {
    return WaitUntil([&] { return log.count(line) >= count; });
}

// Returns the marker's index for WaitMarker and Between. The snapshot is taken in the same task as
// the send, so no other engine task comes between them. Needs an existing server object.
int EngineRig::SendMarker(Snapshot* snap) {
    OnEngine([&](EngineCore& core) {
        core.Server()->SendToServer(kMarker);
        if (snap != nullptr) *snap = SnapOn(core);
    });
    return markersSent_++;
}

// Stops the tick and leaves it stopped until ResumeTick. To know that earlier board traffic is
// through, it flips bit 6 of TxPortJ1 and waits for the same bit in RxPortJ1: 0x05 becomes 0x45,
// and an echo of the old value cannot pass for the new one. `marker` must not be null.
Snapshot EngineRig::QuietSnap(int* marker) {
    bool probe = false;
    OnEngine([&](EngineCore& core) {
        UsbIoLink& link = *core.Link();
        link.WatchTimerStop();
        probe = (link.TxPortJ1.load() & 0x40) == 0;
        link.SetTxBit(6, probe);
        EXPECT_TRUE(link.IOWrite(link.TxPortJ1.load()));
    });
    EXPECT_TRUE(WaitUntil([&] {
        bool echoed = false;
        OnEngine([&](EngineCore& core) {
            echoed = ((core.Link()->RxPortJ1.load() & 0x40) != 0) == probe;
        });
        return echoed;
    }));
    Snapshot snap;
    *marker = SendMarker(&snap);
    return snap;
}

void EngineRig::ResumeTick() {
    OnEngine([](EngineCore& core) { core.Link()->WatchTimerStart(); });
}

bool EngineRig::WaitMarker(int index) {
    return WaitUntil([&] { return peer.Markers() > index; });
}

// The closing marker must have arrived before the cut, or trailing bytes could still be on their
// way.
QByteArray EngineRig::StreamSince(int from) {
    const int to = SendMarker();
    EXPECT_TRUE(WaitMarker(to));
    return peer.Between(from, to);
}

std::vector<CaptureOutput::Switch> EngineRig::ToneSwitches() {
    std::vector<CaptureOutput::Switch> out;
    OnEngine([&](EngineCore&) { out = capture->Switches(); });
    return out;
}

bool EngineRig::ToneSounding() {
    bool sounding = false;
    OnEngine([&](EngineCore&) { sounding = tone->IsSounding(); });
    return sounding;
}

// ---- Runs ----------------------------------------------------------------------------------

std::vector<int> KeyRuns(const QByteArray& status) {
    std::vector<int> runs;
    int current = -1;
    for (char c : status) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte == kMarker) continue;
        const int key = byte & 1;
        if (key == current) {
            ++runs.back();
        } else if (runs.empty() && key == 0) {
            continue;  // before the first key-down
        } else {
            runs.push_back(1);
            current = key;
        }
    }
    // A stream that ends with the key down keeps its last run, though that may be cut short.
    if (!runs.empty() && current == 0) runs.pop_back();  // after the last key-up
    return runs;
}

// Builds the expected form of KeyRuns, with no gap at either end: count 3, down 1, up 3 gives 1,
// 3, 1, 3, 1.
std::vector<int> Alternate(int count, int down, int up) {
    std::vector<int> runs;
    for (int i = 0; i < count; ++i) {
        if (i > 0) runs.push_back(up);
        runs.push_back(down);
    }
    return runs;
}

}  // namespace orvex::test
