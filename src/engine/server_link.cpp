#include "engine/server_link.h"

#include <arpa/inet.h>

#include <QHostInfo>
#include <QUdpSocket>
#include <cstring>

#include "domain/keyer/sw_info.h"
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
}

ServerLink::~ServerLink() {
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
    auto* socket = new QUdpSocket(this);
    if (!socket->bind(QHostAddress::AnyIPv4, 0)) {
        if (!sendErrorLogged_) {
            sendErrorLogged_ = true;
            emit logLine(
                QStringLiteral("ソケットを開けませんでした: %1").arg(socket->errorString()));
        }
        delete socket;
        return false;
    }
    connect(socket, &QUdpSocket::readyRead, this, &ServerLink::OnReadyRead);
    socket_ = socket;
    PublishSendTarget();
    return true;
}

void ServerLink::ReleaseSocket() {
    if (!socket_) return;
    QUdpSocket* socket = socket_;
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
        if (*datagram == ServerDatagram::Stop) stopPending_.store(true);
        if (*datagram == ServerDatagram::Link) OnLinkMessage(received_, receivedSize_);
    }
}

void ServerLink::OnLinkMessage(const std::uint8_t* bytes, std::size_t size) {
    if (state_ != ServerLinkState::Connected) return;
    link::LinkMessageType type{};
    if (!link::PeekType(bytes, size, type)) return;
    if (type == link::LinkMessageType::Offer && !extended_) {
        link::Offer offer;
        if (link::DecodeOffer(bytes, size, offer) != link::DecodeResult::Ok) return;
        // An offer of an authenticated session needs a pass phrase, which this side does not
        // hold: stay on the design's stream (the station answers it as it sees fit).
        if (offer.hasMac) return;
        std::memcpy(nonce_, offer.nonce, sizeof nonce_);
        extended_ = true;
        PublishSendTarget();
        emit extendedChanged(true);
    }
}

void ServerLink::LeaveExtended() {
    if (!extended_) return;
    extended_ = false;
    PublishSendTarget();
    emit extendedChanged(false);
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
