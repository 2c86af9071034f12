#include "engine/server_link.h"

#include <arpa/inet.h>

#include <QHostInfo>
#include <cstdio>
#include <cstring>

#include "domain/keyer/sw_info.h"
#include "domain/link/pass_phrase_file.h"
#include "engine/link_socket.h"
#include "engine/server_datagram.h"
#include "engine/thread_check.h"

namespace orvex {

namespace {

bool IsIpv4Literal(const QString& text, QHostAddress* out) {
    QHostAddress address;
    if (!address.setAddress(text)) return false;
    if (address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    *out = address;
    return true;
}

}  // namespace

ServerLink::ServerLink(QObject* parent) : QObject(parent) {
    activeTimer_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early or late; the operator set whole seconds.
    activeTimer_.setTimerType(Qt::PreciseTimer);
    activeTimer_.setInterval(5000);
    connect(&activeTimer_, &QTimer::timeout, this, &ServerLink::ActiveTimerTimer);

    handshakeTimer_.setSingleShot(true);
    connect(&handshakeTimer_, &QTimer::timeout, this, &ServerLink::HandshakeFailed);

    reportWatch_.setSingleShot(true);
    reportWatch_.setInterval(kNoReportMs);
    connect(&reportWatch_, &QTimer::timeout, this, &ServerLink::ReportsStopped);
    unreachableWatch_.setSingleShot(true);
    unreachableWatch_.setInterval(kUnreachableShownMs);
    connect(&unreachableWatch_, &QTimer::timeout, this, &ServerLink::ReachableAgain);
}

ServerLink::~ServerLink() {
    // The derivation posts its result to this object: it must be over before the object goes.
    if (derivation_.joinable()) derivation_.join();
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    delete socket_;
}

void ServerLink::SetTarget(const QString& ipText, const QString& portText) {
    ORVEX_ON_OBJECT_THREAD();
    const quint16 oldPort = port_;
    if (portText != portText_) {
        portText_ = portText;
        port_ = ParsePort(portText);
    }
    const bool ipChanged = ipText != ipText_;
    if ((ipChanged || port_ != oldPort) && state_ == ServerLinkState::Handshaking) {
        // The reply is awaited from the old target (or its look-up is still running): the
        // handshake cannot finish against a server the operator has just replaced.
        HandshakeFailed();
    }
    if (!ipChanged) {
        if (port_ != oldPort) PublishSendTarget();
        return;
    }

    ipText_ = ipText;
    ++lookupGeneration_;
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    address_.clear();
    if (IsIpv4Literal(ipText, &address_)) {
        resolve_ = Resolve::Resolved;
    } else if (ipText.isEmpty()) {
        // The field's default: nowhere to send to. Not worth a log line on every switch click.
        resolve_ = Resolve::Failed;
    } else {
        // Looked up when a datagram or a start first needs it, not on every keystroke.
        resolve_ = Resolve::Unresolved;
    }
    PublishSendTarget();
}

void ServerLink::SetSendTargetHandler(std::function<void(const SendTarget&)> handler) {
    ORVEX_ON_OBJECT_THREAD();
    sendTargetHandler_ = std::move(handler);
    PublishSendTarget();
}

SendTarget ServerLink::CurrentSendTarget() const {
    SendTarget t;
    t.fd = socket_ != nullptr ? static_cast<int>(socket_->socketDescriptor()) : -1;
    t.resolved = resolve_ == Resolve::Resolved;
    t.lookupDue = resolve_ == Resolve::Unresolved;
    t.address.sin_family = AF_INET;
    t.address.sin_port = htons(port_);
    t.address.sin_addr.s_addr = htonl(t.resolved ? address_.toIPv4Address() : 0);
    t.extended = extended_ && socket_ != nullptr;
    t.authenticated = t.extended && session_.Authenticated();
    if (t.authenticated) t.key = session_.SessionKey();
    return t;
}

void ServerLink::PublishSendTarget() {
    if (sendTargetHandler_) sendTargetHandler_(CurrentSendTarget());
}

bool ServerLink::TargetReady() {
    switch (resolve_) {
        case Resolve::Resolved:
            return true;
        case Resolve::Unresolved:
            StartLookup();
            return false;
        case Resolve::Pending:
        case Resolve::Failed:
            return false;
    }
    return false;
}

void ServerLink::StartLookup() {
    resolve_ = Resolve::Pending;
    PublishSendTarget();
    const int generation = lookupGeneration_;
    lookupId_ = QHostInfo::lookupHost(
        ipText_, this, [this, generation](const QHostInfo& info) { LookupDone(generation, info); });
}

void ServerLink::LookupDone(int generation, const QHostInfo& info) {
    if (generation != lookupGeneration_) return;  // the field changed meanwhile
    lookupId_ = -1;
    address_.clear();
    // The socket is IPv4 only: take the first IPv4 address the name has.
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address_ = a;
            break;
        }
    }
    if (address_.isNull()) {
        resolve_ = Resolve::Failed;
        emit logLine(QStringLiteral("ホスト名 %1 を解決できませんでした").arg(ipText_));
    } else {
        resolve_ = Resolve::Resolved;
    }
    PublishSendTarget();
    if (awaitingAddress_) {
        awaitingAddress_ = false;
        if (resolve_ == Resolve::Resolved) {
            SendId();
        } else {
            HandshakeFailed();
        }
    }
}

bool ServerLink::EnsureSocket() {
    if (socket_) return true;
    auto* socket = new LinkSocket(this);
    if (!socket->bind()) {
        if (!sendErrorLogged_) {
            sendErrorLogged_ = true;
            emit logLine(
                QStringLiteral("ソケットを開けませんでした: %1").arg(socket->errorString()));
        }
        delete socket;
        return false;
    }
    connect(socket, &LinkSocket::readyRead, this, &ServerLink::OnReadyRead);
    connect(socket, &LinkSocket::portUnreachable, this, &ServerLink::PortUnreachable);
    socket_ = socket;
    PublishSendTarget();
    return true;
}

void ServerLink::ReleaseSocket() {
    if (!socket_) return;
    LinkSocket* socket = socket_;
    socket_ = nullptr;
    // The keying thread lets go of the descriptor before it is closed and its number reused.
    PublishSendTarget();
    socket->disconnect(this);
    socket->close();
    // The stop may run inside the socket's own readyRead (a refused handshake); delete it
    // once that signal has returned.
    socket->deleteLater();
}

quint16 ServerLink::LocalPort() const { return socket_ ? socket_->localPort() : 0; }

void ServerLink::SetState(ServerLinkState state) {
    if (state_ == state) return;
    state_ = state;
    connected_.store(state == ServerLinkState::Connected);
    emit stateChanged(state);
}

ServerEndpoint ServerLink::Server() const {
    return {resolve_ == Resolve::Resolved, address_, port_};
}

// ---- Start, handshake, stop --------------------------------------------------------------

void ServerLink::StartButtonClick(bool usbReady, const QString& ipText, const QString& portText,
                                  const QString& idText) {
    ORVEX_ON_OBJECT_THREAD();
    if (!usbReady) {
        emit logLine(QStringLiteral("USB-IO が準備できていません"));
        emit startButtonPushedChanged(false);
        return;
    }
    if (state_ != ServerLinkState::Disconnected) {
        emit startButtonPushedChanged(true);
        return;
    }
    SetTarget(ipText, portText);
    ReadPassPhrase();
    portText_ = QString::number(port_);
    emit portTextChanged(portText_);
    idText_ = idText;
    emit startButtonPushedChanged(true);
    SetState(ServerLinkState::Handshaking);

    // A name that could not be found before is looked up again: the operator asking to
    // connect is the moment to retry.
    if (resolve_ == Resolve::Failed && !ipText_.isEmpty()) resolve_ = Resolve::Unresolved;
    if (resolve_ == Resolve::Failed) {
        emit logLine(QStringLiteral("サーバーのアドレスが入力されていません"));
        HandshakeFailed();
        return;
    }
    if (TargetReady()) {
        SendId();
    } else {
        awaitingAddress_ = true;  // LookupDone goes on
    }
}

void ServerLink::SendId() {
    emit logLine(QStringLiteral("ID ") + idText_ + QStringLiteral(" を送信しました"));
    if (!EnsureSocket()) {
        HandshakeFailed();
        return;
    }
    // Whatever is queued now was sent before our ID and cannot be the reply to it, nor a
    // "STOP" for the connection about to start.
    while (socket_->hasPendingDatagrams()) {
        char discard[1];
        socket_->readDatagram(discard, 0);
    }
    stopPending_.store(false);
    const QByteArray datagram = EncodeId(idText_);
    if (socket_->writeDatagram(datagram, address_, port_) != datagram.size()) {
        ReportSendError();
        HandshakeFailed();
        return;
    }
    sendErrorLogged_ = false;
    handshakeTimer_.start(handshakeTimeoutMs_);
}

void ServerLink::OnReadyRead() {
    if (state_ != ServerLinkState::Handshaking) {
        DrainDatagrams();
        return;
    }
    if (awaitingAddress_) return;  // nothing can be the reply yet
    while (socket_ && state_ == ServerLinkState::Handshaking && socket_->hasPendingDatagrams()) {
        const std::optional<ServerDatagram> reply = ReadDatagram(true);
        if (!reply) return;
        if (*reply == ServerDatagram::Dropped) continue;  // not the server: not a reply
        HandshakeReply(*reply);
    }
}

std::optional<ServerDatagram> ServerLink::ReadDatagram(bool handshaking) {
    // A reply may be longer; outside the handshake, enough to tell "STOP" from a longer
    // datagram that merely begins with it.
    static_assert(kStopReadSize <= kHandshakeReadSize);
    char* buffer = reinterpret_cast<char*>(received_);
    const qint64 size = handshaking ? kHandshakeReadSize : kStopReadSize;
    QHostAddress from;
    quint16 fromPort = 0;
    receivedSize_ = 0;
    const qint64 n = socket_->readDatagram(buffer, size, &from, &fromPort);
    if (n < 0) {
        ReportReceiveError();
        return std::nullopt;
    }
    receivedSize_ = static_cast<std::size_t>(n);
    return ClassifyServerDatagram(handshaking, Server(), from, fromPort, buffer, n);
}

void ServerLink::HandshakeReply(ServerDatagram reply) {
    handshakeTimer_.stop();
    if (reply == ServerDatagram::Admitted) {
        emit logLine(QStringLiteral(">OK"));
        readySend_ = true;
        SendToServer(StatusByte(swInfo_, false));
        SetState(ServerLinkState::Connected);
        emit startButtonPushedChanged(true);
    } else if (reply == ServerDatagram::Refused) {
        emit logLine(QStringLiteral(">NO"));
        emit logLine(QStringLiteral("IDが異なり拒否されました"));
        StopButtonClick();
        readySend_ = false;
    } else {
        HandshakeFailed();
    }
}

void ServerLink::HandshakeFailed() {
    handshakeTimer_.stop();
    awaitingAddress_ = false;
    emit logLine(QStringLiteral("接続できませんでした"));
    StopButtonClick();
    readySend_ = false;
}

void ServerLink::StopButtonClick() {
    ORVEX_ON_OBJECT_THREAD();
    handshakeTimer_.stop();
    awaitingAddress_ = false;
    const bool wasConnected = state_ == ServerLinkState::Connected;
    LeaveExtended();
    SetState(ServerLinkState::Disconnected);
    if (wasConnected) {
        emit logLine(QStringLiteral("切断しました"));
        readySend_ = false;
    }
    ReleaseSocket();
    emit startButtonPushedChanged(false);
}

// ---- The per-tick path ---------------------------------------------------------------------

void ServerLink::SendToServer(uint8_t status) {
    ORVEX_ON_OBJECT_THREAD();
    if (!TargetReady()) return;
    if (!EnsureSocket()) return;
    const char byte = static_cast<char>(status);
    if (socket_->writeDatagram(&byte, 1, address_, port_) != 1) {
        ReportSendError();
        return;
    }
    sendErrorLogged_ = false;
}

void ServerLink::DrainDatagrams() {
    while (socket_ != nullptr && socket_->hasPendingDatagrams()) {
        const std::optional<ServerDatagram> datagram = ReadDatagram(false);
        if (!datagram) return;
        receiveErrorLogged_ = false;
        // In an authenticated session only the signed stop message stops the link: a plain
        // "STOP" could come from anyone who sees the addresses.
        if (*datagram == ServerDatagram::Stop && session_.PlainStopCounts())
            stopPending_.store(true);
        if (*datagram == ServerDatagram::Link) OnLinkMessage(received_, receivedSize_);
    }
}

void ServerLink::OnLinkMessage(const std::uint8_t* bytes, std::size_t size) {
    if (state_ != ServerLinkState::Connected) return;
    link::LinkMessageType type{};
    if (!link::PeekType(bytes, size, type)) return;
    switch (type) {
        case link::LinkMessageType::Offer:
            if (extended_) return;
            switch (session_.Offer(bytes, size)) {
                case LinkSession::OfferVerdict::Take:
                    pendingOfferSize_ = 0;
                    extended_ = true;
                    PublishSendTarget();
                    emit extendedChanged(true);
                    reportWatch_.start();
                    return;
                case LinkSession::OfferVerdict::NeedPassKey:
                    std::memcpy(pendingOffer_, bytes, std::min(size, sizeof pendingOffer_));
                    pendingOfferSize_ = std::min(size, sizeof pendingOffer_);
                    DerivePassKey();
                    return;
                case LinkSession::OfferVerdict::Ignore:
                    // The station will stop a client that cannot prove the pass phrase; when
                    // the reason is known, the log tells it, once a connection.
                    if (!refusalLogged_) {
                        const QString line =
                            OfferRefusalLine(session_.LastRefusal(), keyFileState_);
                        if (!line.isEmpty()) {
                            refusalLogged_ = true;
                            emit logLine(line);
                        }
                    }
                    return;
            }
            return;
        case link::LinkMessageType::Report:
            if (!extended_) return;
            if (const std::optional<link::LinkReport> r = session_.Report(bytes, size)) {
                LinkHealth h;
                h.state = LinkHealth::State::Reporting;
                h.playoutMicros = r->playoutMicros;
                h.jitterMicros = r->jitterMicros;
                h.recovered = r->recovered;
                h.lost = r->lost;
                h.late = r->late;
                h.watchdogReleases = r->watchdogReleases;
                reportWatch_.start();
                SetHealth(h);
            }
            return;
        case link::LinkMessageType::Stop:
            if (extended_ && session_.Stop(bytes, size)) stopPending_.store(true);
            return;
        case link::LinkMessageType::Status:
            return;
    }
}

void ServerLink::LeaveExtended() {
    pendingOfferSize_ = 0;
    reportWatch_.stop();
    unreachableWatch_.stop();
    session_.End();
    SetHealth(LinkHealth{});
    if (!extended_) return;
    extended_ = false;
    PublishSendTarget();
    emit extendedChanged(false);
}

void ServerLink::PortUnreachable(const QHostAddress& address, quint16 port) {
    // Only while connected: a handshake that finds nobody fails on its own, as it always did.
    if (state_ != ServerLinkState::Connected || !IsFromServer(Server(), address, port)) return;
    unreachableWatch_.start();
    LinkHealth h = health_;
    h.state = LinkHealth::State::Unreachable;
    SetHealth(h);
}

void ServerLink::ReachableAgain() {
    if (health_.state != LinkHealth::State::Unreachable) return;
    LinkHealth h = health_;
    // Back to what the reports say: still coming, stopped, or never any (the one-byte stream).
    h.state = !extended_                ? LinkHealth::State::None
              : reportWatch_.isActive() ? LinkHealth::State::Reporting
                                        : LinkHealth::State::NoReports;
    SetHealth(h.state == LinkHealth::State::None ? LinkHealth{} : h);
}

void ServerLink::SetHealth(const LinkHealth& health) {
    if (health == health_) return;
    health_ = health;
    emit linkHealthChanged(health_);
}

void ServerLink::ReportsStopped() {
    if (!extended_ || health_.state == LinkHealth::State::Unreachable) return;
    LinkHealth h = health_;
    h.state = LinkHealth::State::NoReports;
    SetHealth(h);
}

void ServerLink::ReadPassPhrase() {
    refusalLogged_ = false;
    if (keyFile_.isEmpty()) {
        keyFileState_ = KeyFileState::None;
        session_.SetPassPhrase({});
        return;
    }
    const std::string path = keyFile_.toStdString();
    const link::PassPhraseFile file = link::ReadPassPhraseFile(path);
    keyFileState_ = file.ok        ? KeyFileState::Read
                    : file.missing ? KeyFileState::Missing
                    : file.empty   ? KeyFileState::Empty
                                   : KeyFileState::Unreadable;
    // No file is the usual case: no pass phrase. Anything else the operator should hear of, on
    // the terminal, not in the window's log.
    if (!file.ok && !file.missing)
        std::fprintf(stderr, "orvex: %s: %s\n", path.c_str(), file.error.c_str());
    if (file.ok && file.othersCanRead)
        std::fprintf(stderr, "orvex: %s can be read by others than its owner (chmod 600 it)\n",
                     path.c_str());
    session_.SetPassPhrase(file.ok ? file.phrase : std::string());
}

void ServerLink::DerivePassKey() {
    if (deriving_) return;  // the repeated offer is taken when the running derivation is done
    if (derivation_.joinable()) derivation_.join();
    deriving_ = true;
    Salt salt;
    std::memcpy(salt.bytes, session_.PendingSalt(), sizeof salt.bytes);
    const std::string phrase = session_.PassPhrase();
    // Argon2id takes a good part of a second on purpose: never on this thread, which runs the
    // link's timers and the operator's buttons. The destructor joins the thread, so `this` is
    // alive when the result is posted to it.
    derivation_ = std::thread([this, phrase, salt] {
        link::LinkKey key;
        const bool ok = link::DerivePassKey(phrase, salt.bytes, key);
        QMetaObject::invokeMethod(
            this, [this, phrase, salt, key, ok] { PassKeyDerived(phrase, salt, key, ok); },
            Qt::QueuedConnection);
    });
}

void ServerLink::PassKeyDerived(const std::string& phrase, const Salt& salt,
                                const link::LinkKey& key, bool ok) {
    deriving_ = false;
    if (!ok) {
        std::fputs("orvex: the pass key could not be derived (out of memory)\n", stderr);
        return;
    }
    // A pass phrase changed meanwhile (a new start read another file) makes this key useless.
    if (phrase != session_.PassPhrase()) return;
    session_.SetPassKey(salt.bytes, key);
    // The offer that asked for the key, if the connection still waits for it.
    if (pendingOfferSize_ > 0 && state_ == ServerLinkState::Connected && !extended_) {
        std::uint8_t offer[link::kMaxMessageSize];
        const std::size_t size = pendingOfferSize_;
        std::memcpy(offer, pendingOffer_, size);
        pendingOfferSize_ = 0;
        OnLinkMessage(offer, size);
    }
}

void ServerLink::ReportKeyingSendError(int error) {
    ORVEX_ON_OBJECT_THREAD();
    if (sendErrorLogged_) return;
    sendErrorLogged_ = true;
    emit logLine(
        QStringLiteral("送信エラー: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
}

void ServerLink::ReportSendError() {
    if (sendErrorLogged_) return;
    sendErrorLogged_ = true;
    emit logLine(
        QStringLiteral("送信エラー: %1").arg(socket_ ? socket_->errorString() : QString()));
}

void ServerLink::ReportReceiveError() {
    if (receiveErrorLogged_) return;
    receiveErrorLogged_ = true;
    emit logLine(
        QStringLiteral("受信エラー: %1").arg(socket_ ? socket_->errorString() : QString()));
}

// ---- ActiveTimer -------------------------------------------------------------------------

void ServerLink::StartActiveTimer(int milliseconds) {
    ORVEX_ON_OBJECT_THREAD();
    if (activeTimer_.isActive() && activeTimer_.interval() == milliseconds) return;
    activeTimer_.start(milliseconds);
}

void ServerLink::ActiveTimerTimer() {
    ORVEX_ON_OBJECT_THREAD();
    activeTimer_.stop();
    readySend_ = false;
}

}  // namespace orvex
