#include "station/key_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "domain/link/byte_link.h"
#include "platform/audio/portaudio_capture.h"
#include "station/audio/audio_sender.h"
#include "station/gate/receiver_thread.h"
#include "station/playout/playout_thread.h"

namespace orvex::station {

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

const char* BadName(BadReason reason) {
    switch (reason) {
        case BadReason::Empty:
            return "empty";
        case BadReason::Oversize:
            return "oversize";
        case BadReason::Garbage:
            return "garbage";
        case BadReason::None:
            break;
    }
    return "?";
}

}  // namespace

KeyServer::KeyServer(const KeydOptions& options, QTextStream& out, QObject* parent)
    : QObject(parent),
      options_(options),
      out_(out),
      startNs_(MonotonicNs()),
      keyChangedNs_(startNs_) {
    drainTimer_.setInterval(5);
    connect(&drainTimer_, &QTimer::timeout, this, &KeyServer::Drain);
    captureTimer_.setInterval(1000);
    connect(&captureTimer_, &QTimer::timeout, this, &KeyServer::KeepCapture);
}

void KeyServer::KeepCapture() {
    if (!audio_ || !capture_) return;
    // The blocks that came since the last look (frames cut from them, or blocks the audio thread
    // had no room for).
    const AudioSenderCounts counts = audio_->Counts();
    const std::uint64_t seen = counts.framesCaptured + counts.overruns;
    const bool moved = seen != captureSeen_;
    captureSeen_ = seen;
    if (capture_->IsOpen() && !capture_->Gone()) {
        if (moved) {
            captureStill_ = 0;
            if (!captureAnnounced_) {
                Line(QStringLiteral(
                         "receive audio: capturing %1 into %2; Opus %3 ms frames at %4 kbit/s")
                         .arg(options_.rxAudioSource, Text(capture_->Describe()))
                         .arg(double(audio_->FrameSamples()) / 48.0)
                         .arg(OpusSettings::BitrateFor(audio_->FrameSamples()) / 1000));
                captureAnnounced_ = true;
                captureFailed_ = false;
            }
            return;
        }
        // Open and silent: a sound server that hung for a while and came back leaves the stream
        // open with nothing in it for good (PortAudio's ALSA device does), and one that never
        // started looks the same. A few seconds of that count as a failure: open it again.
        if (++captureStill_ < kCaptureStillChecks) return;
        if (!captureFailed_)
            Line(QStringLiteral("receive audio: %1 delivers no sound; retrying every second")
                     .arg(options_.rxAudioSource));
        captureFailed_ = true;
    } else if (capture_->IsOpen()) {
        if (!captureFailed_)
            Line(QStringLiteral("receive audio: %1 has gone; retrying every second")
                     .arg(options_.rxAudioSource));
        captureFailed_ = true;
    }
    capture_->Close();
    captureStill_ = 0;
    captureAnnounced_ = false;
    std::string why;
    // Said once the first blocks come (the next look, a second later).
    if (capture_->Open(*audio_, &why)) return;
    if (!captureFailed_)
        Line(QStringLiteral("receive audio: %1: %2; retrying every second")
                 .arg(options_.rxAudioSource, Text(why)));
    captureFailed_ = true;
}

KeyServer::~KeyServer() {
    Finish();
    if (socket_ >= 0) ::close(socket_);
}

void KeyServer::Line(const QString& text) {
    out_ << text << Qt::endl;  // endl flushes: tests and pipes see every line at once
}

QString KeyServer::At(std::int64_t ns) const {
    return QString::number(static_cast<double>(ns - startNs_) / static_cast<double>(kNsPerS), 'f',
                           6) +
           QStringLiteral(" s");
}

Outcome KeyServer::Open() {
    if (!options_.recordPath.isEmpty()) {
        if (Outcome opened = statusRecord_.Open(options_.recordPath); !opened.ok) return opened;
    }
    if (!options_.edgeLogPath.isEmpty()) {
        if (Outcome opened = edgeLog_.Open(options_.edgeLogPath); !opened.ok) return opened;
        const char header[] = "scheduled_ns,actual_ns,key,ptt,cause\n";
        edgeLog_.WriteLine(header, static_cast<int>(sizeof header - 1));
    }

    if (!options_.keyFilePath.isEmpty()) {
        QStringList warnings;
        if (Outcome loaded = LoadStationKey(options_.keyFilePath, &key_, &warnings); !loaded.ok)
            return loaded;
        for (const QString& w : warnings) Line(QStringLiteral("warning: ") + w);
        Line(QStringLiteral("authentication on: only a client with the pass phrase of %1 keys")
                 .arg(options_.keyFilePath));
    }

    // The socket: a plain descriptor, read only by the receive thread.
    sockaddr_storage addr{};
    socklen_t length = 0;
    options_.listen.ToSockaddr(&addr, &length);
    socket_ = ::socket(addr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        return Outcome::Failed(Text(options_.listen.ToString()) + QStringLiteral(": ") +
                               QString::fromLocal8Bit(std::strerror(errno)));
    }
    length = sizeof addr;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &length);
    local_ = Endpoint::FromSockaddr(reinterpret_cast<sockaddr*>(&addr), length);

    // The outputs: the serial lines first, secured before anything else can key them.
    std::vector<KeyOutput*> physical;
    if (options_.serial) {
        std::string why;
        std::vector<std::string> warnings;
        auto serial = SerialLinesOutput::Open(options_.serialSettings, &why, &warnings);
        for (const std::string& w : warnings) Line(QStringLiteral("warning: ") + Text(w));
        if (!serial) return Outcome::Failed(Text(why));
        Line(QStringLiteral("keying %1: key on %2 (%3), PTT on %4 (%5); lines released")
                 .arg(Text(options_.serialSettings.device),
                      options_.serialSettings.keyLine == SerialLine::Dtr ? "DTR" : "RTS",
                      options_.serialSettings.keyActiveLow ? "active low" : "active high",
                      options_.serialSettings.pttLine == SerialLine::None
                          ? "no line"
                          : (options_.serialSettings.pttLine == SerialLine::Dtr ? "DTR" : "RTS"),
                      options_.serialSettings.pttActiveLow ? "active low" : "active high"));
        serial_ = std::move(serial);
        physical.push_back(serial_.get());
    }

    gate_ = std::make_unique<ClientGate>(options_.gate);
    core_ = std::make_unique<PlayoutCore>(options_.playout, options_.guard);
    scope_ = std::make_unique<TimingScope>();
    record_ = std::make_unique<RecordOutput>();
    playout_ = std::make_unique<PlayoutThread>(*core_, *scope_, *record_, physical);
    if (!options_.rxAudioSource.isEmpty()) {
        OpusSettings codec;
        codec.frameSamples = options_.rxAudioFrameSamples;
        codec.bitrate = OpusSettings::BitrateFor(codec.frameSamples);
        audio_ = std::make_unique<AudioSender>(socket_, codec);
        // "alsa:NAME": a sound card's input through PortAudio; anything else a JACK port.
        const QString source = options_.rxAudioSource;
        if (source.startsWith(QLatin1String("alsa:")))
            capture_ = std::make_unique<PortAudioCapture>(source.mid(5).toStdString());
        else
            capture_ = std::make_unique<JackCapture>(options_.rxAudioServer.toStdString(),
                                                     source.toStdString());
        const Outcome started = audio_->Start();
        if (!started.ok) return Outcome::Failed(QStringLiteral("--rx-audio: ") + started.error);
    }
    receiver_ =
        std::make_unique<ReceiverThread>(socket_, *gate_, *playout_, *scope_, &key_, audio_.get());
    // Read before the playout thread starts: from then on the core (its learned tick) is that
    // thread's alone.
    const std::int64_t holdTimeoutNs = core_->HoldTimeoutNs();
    playout_->Start();
    if (Outcome started = receiver_->Start(); !started.ok) return started;
    const PlayoutSettings& p = options_.playout;
    QString playout =
        p.adaptive ? QStringLiteral("auto %1..%2 ms")
                         .arg(static_cast<double>(p.floorNs) / kNsPerMs)
                         .arg(static_cast<double>(p.ceilingNs) / kNsPerMs)
                   : (p.fixedNs == 0
                          ? QStringLiteral("0 (on arrival)")
                          : QStringLiteral("%1 ms").arg(static_cast<double>(p.fixedNs) / kNsPerMs));
    Line(QStringLiteral("playout %1, tick %2, hold timeout %3 ms; %4; %5")
             .arg(playout, p.tickNs > 0 ? QStringLiteral("%1 ms").arg(
                                              static_cast<double>(p.tickNs) / kNsPerMs)
                                        : QStringLiteral("learned"))
             .arg(static_cast<double>(holdTimeoutNs) / kNsPerMs)
             .arg(Text(playout_->Scheduling()), Text(receiver_->Scheduling())));
    drainTimer_.start();
    if (audio_) {
        // The keying never waits for the sound input: a missing one is tried again each second.
        KeepCapture();
        captureTimer_.start();
    }
    return Outcome::Done();
}

QString KeyServer::LocalEndpoint() const { return Text(local_.ToString()); }
quint16 KeyServer::LocalPort() const { return local_.port; }

void KeyServer::SendStop() {
    if (receiver_) receiver_->RequestStop();
}

void KeyServer::PrintScope() {
    if (!scope_) return;
    Line(Text(TimingScope::Report(scope_->Live(), MonotonicNs(), options_.playout.adaptive)));
}

void KeyServer::OnGateEvent(const GateEvent& e) {
    const QString peer = Text(e.peer.ToString());
    switch (e.kind) {
        case GateEvent::Kind::StopSent:
            Line(QStringLiteral("stop sent to %1").arg(peer));
            admitted_ = Endpoint{};
            return;
        case GateEvent::Kind::StopNoClient:
            Line(QStringLiteral("stop: no admitted client"));
            return;
        case GateEvent::Kind::StopRepeated:
            Line(QStringLiteral("stop repeated to %1 (its status bytes keep coming)").arg(peer));
            return;
        case GateEvent::Kind::Datagram:
            break;
    }
    const GateDecision& d = e.decision;
    switch (d.kind) {
        case DatagramKind::Status: {
            char line[48];
            const int n = std::snprintf(line, sizeof line, "%lld,%u\n",
                                        static_cast<long long>((e.atNs - startNs_) / kNsPerUs),
                                        static_cast<unsigned>(e.bytes[0]));
            statusRecord_.WriteLine(line, n);
            if (d.offer) Line(QStringLiteral("extended link offered to %1").arg(peer));
            return;
        }
        case DatagramKind::Extended: {
            if (d.extendedStarts) Line(QStringLiteral("extended stream from %1").arg(peer));
            char line[48];
            const int n =
                std::snprintf(line, sizeof line, "%lld,%u\n",
                              static_cast<long long>((e.atNs - startNs_) / kNsPerUs),
                              static_cast<unsigned>(d.extended.history[d.extended.count - 1]));
            statusRecord_.WriteLine(line, n);
            return;
        }
        case DatagramKind::Stray:
            Line(QStringLiteral("status byte from %1, which is not admitted: STOP sent").arg(peer));
            return;
        case DatagramKind::Unauthenticated:
            Line(QStringLiteral("%1 did not prove the pass phrase: STOP sent, nothing keyed")
                     .arg(peer));
            admitted_ = Endpoint{};
            return;
        case DatagramKind::Forged:
            Line(QStringLiteral("datagram with a wrong MAC from %1: dropped").arg(peer));
            return;
        case DatagramKind::AudioRequest:
            if (d.audioWant && !(audioTo_ == e.peer))
                Line(QStringLiteral("receive audio: sending to %1").arg(peer));
            if (!d.audioWant && audioTo_.IsSet())
                Line(QStringLiteral("receive audio: %1 asked to stop").arg(peer));
            audioTo_ = d.audioWant ? e.peer : Endpoint{};
            return;
        case DatagramKind::Stopping:
        case DatagramKind::Replayed:
        case DatagramKind::AudioEarly:
            return;
        case DatagramKind::Bad:
            Line(QStringLiteral("bad datagram (%1, %2 bytes) from %3")
                     .arg(QLatin1String(BadName(d.bad)))
                     .arg(e.size)
                     .arg(peer));
            return;
        case DatagramKind::Id:
            break;
    }
    const QString who =
        QStringLiteral("id \"%1\" from %2")
            .arg(QString::fromLatin1(reinterpret_cast<const char*>(e.bytes.data()), e.length),
                 peer);
    switch (d.id) {
        case IdOutcome::Silent:
            Line(who + QStringLiteral(": not answered (silent)"));
            break;
        case IdOutcome::Admitted:
            admitted_ = e.peer;
            Line(who + QStringLiteral(": OK"));
            break;
        case IdOutcome::Refused:
            Line(who + QStringLiteral(": NO"));
            break;
        case IdOutcome::Busy:
            Line(who +
                 QStringLiteral(": NO (the key is held by %1)").arg(Text(admitted_.ToString())));
            break;
        case IdOutcome::None:
            break;
    }
}

void KeyServer::OnPlayoutEvent(const PlayoutEvent& e) {
    switch (e.kind) {
        case PlayoutEvent::Kind::Switches:
            Line(QStringLiteral("switches SW4=%1 SW5=%2 SW6=%3 SW7=%4")
                     .arg(link::SwitchBit(e.value, 4))
                     .arg(link::SwitchBit(e.value, 5))
                     .arg(link::SwitchBit(e.value, 6))
                     .arg(link::SwitchBit(e.value, 7)));
            break;
        case PlayoutEvent::Kind::Released:
            if (e.cause == Cause::Watchdog || e.cause == Cause::KeydownLimit ||
                e.cause == Cause::TuneLimit || e.cause == Cause::OverLimit) {
                Line(QStringLiteral("%1: key released at %2")
                         .arg(QLatin1String(CauseName(e.cause)), At(e.atNs)));
            }
            break;
        case PlayoutEvent::Kind::OverEnded:
            if (e.value)
                Line(QStringLiteral("over ended: keying allowed again at %1").arg(At(e.atNs)));
            break;
        case PlayoutEvent::Kind::SessionEnded:
            // The previous client's session: its scope, if it sent anything.
            if (scope_->Finished().datagrams.load() > 0)
                Line(Text(
                    TimingScope::Report(scope_->Finished(), e.atNs, options_.playout.adaptive)));
            break;
        case PlayoutEvent::Kind::OutputFailed:
            if (!failedReported_) {
                failedReported_ = true;
                Line(
                    QStringLiteral("error: the serial lines could not be written; lines released, "
                                   "keying stopped"));
                emit outputFailed();
            }
            break;
    }
}

void KeyServer::OnEdge(const Edge& edge) {
    if (!options_.edgeLogPath.isEmpty()) {
        char line[96];
        const int n = std::snprintf(line, sizeof line, "%lld,%lld,%d,%d,%s\n",
                                    static_cast<long long>(edge.scheduledNs),
                                    static_cast<long long>(edge.actualNs), edge.lines.key ? 1 : 0,
                                    edge.lines.ptt ? 1 : 0, CauseName(edge.cause));
        edgeLog_.WriteLine(line, n);
    }
    if (edge.lines.ptt != lines_.ptt && options_.pttShown) {
        Line(QStringLiteral("ptt %1 at %2").arg(edge.lines.ptt ? "on " : "off", At(edge.actualNs)));
    }
    if (edge.lines.key != lines_.key) {
        const double heldMs =
            static_cast<double>(edge.actualNs - keyChangedNs_) / static_cast<double>(kNsPerMs);
        const qint64 us = (edge.actualNs - startNs_) / kNsPerUs;
        if (edge.lines.key) {
            ++counts_.keyDowns;
            decoder_.KeyDown(us);
            Line(QStringLiteral("key down at %1 (up %2 ms)")
                     .arg(At(edge.actualNs))
                     .arg(heldMs, 0, 'f', 1));
        } else {
            decoder_.KeyUp(us);
            Line(QStringLiteral("key up   at %1 (down %2 ms)")
                     .arg(At(edge.actualNs))
                     .arg(heldMs, 0, 'f', 1));
        }
        keyChangedNs_ = edge.actualNs;
        FlushDecoded();
    }
    lines_ = edge.lines;
}

void KeyServer::Drain() {
    if (!receiver_ || !playout_) return;
    // Session boundaries and switch lines come before the edges they precede.
    while (const std::optional<GateEvent> g = receiver_->TakeEvent()) OnGateEvent(*g);
    while (const std::optional<PlayoutEvent> p = playout_->TakeEvent()) OnPlayoutEvent(*p);
    while (const std::optional<Edge> edge = record_->Take()) OnEdge(*edge);
    decoder_.Idle((MonotonicNs() - startNs_) / kNsPerUs);
    FlushDecoded();
}

void KeyServer::FlushDecoded() {
    const QString fresh = decoder_.TakeNew();
    if (fresh.isEmpty()) return;
    Line(QStringLiteral("decoded \"%1\" text \"%2\"").arg(fresh, decoder_.Text()));
}

void KeyServer::Finish() {
    if (finished_ || !playout_) return;
    finished_ = true;
    drainTimer_.stop();
    captureTimer_.stop();
    if (capture_) capture_->Close();  // the input first: nothing reaches the audio thread after
    receiver_->Stop();
    if (audio_) audio_->Stop();
    playout_->Stop();  // releases the lines
    Drain();
    decoder_.Idle(std::numeric_limits<qint64>::max() / 2);
    FlushDecoded();
    const GateCounts& c = gate_->Counts();
    Line(QStringLiteral("summary: datagrams %1, status bytes %2, ids %3 (admitted %4, refused %5), "
                        "bad %6, key-downs %7, stops %8")
             .arg(c.datagrams)
             .arg(c.statusBytes)
             .arg(c.ids)
             .arg(c.admitted)
             .arg(c.refused)
             .arg(c.bad)
             .arg(counts_.keyDowns)
             .arg(c.stops));
    Line(QStringLiteral("summary: STOP datagrams %1, strays %2 (answered with STOP %3), refused "
                        "while the key was held %4, lost reports %5")
             .arg(c.stopDatagrams)
             .arg(c.strays)
             .arg(c.strayStops)
             .arg(c.busy)
             .arg(record_->Overflow() + receiver_->LostEvents() + playout_->LostArrivals()));
    if (audio_) {
        const AudioSenderCounts a = audio_->Counts();
        Line(QStringLiteral("summary: receive audio: frames captured %1, sent %2, send errors %3, "
                            "input overruns %4, requests %5")
                 .arg(a.framesCaptured)
                 .arg(a.framesSent)
                 .arg(a.sendErrors)
                 .arg(a.overruns)
                 .arg(c.audioRequests));
    }
    if (c.offers > 0 || options_.gate.authenticate)
        Line(
            QStringLiteral("summary: extended link: offers %1, datagrams %2, link reports sent %3, "
                           "unauthenticated clients %4, wrong MACs %5, replays %6")
                .arg(c.offers)
                .arg(c.extended)
                .arg(receiver_->ReportsSent())
                .arg(c.unauthenticated)
                .arg(c.forged)
                .arg(c.replayed));
    if (scope_->Live().datagrams.load() > 0) PrintScope();
    Line(QStringLiteral("text: \"%1\"").arg(decoder_.Text()));
}

}  // namespace orvex::station
