#include "engine/server_link.h"

#include <arpa/inet.h>

#include <cstring>

#include "domain/keyer/sw_info.h"
#include "domain/link/pass_phrase_file.h"
#include "engine/engine_log.h"
#include "engine/link_socket.h"
#include "engine/server_datagram.h"
#include "engine/thread_check.h"
#include "platform/realtime/mono_clock.h"

namespace orvex {

namespace {

std::int64_t NowMs() { return MonotonicNs() / kNsPerMs; }

}  // namespace

ServerLink::ServerLink(QObject* parent)
    : QObject(parent),
      derivation_(
          [this](const std::string& phrase, const PassKeyDerivation::Salt& salt,
                 const link::LinkKey& key, bool ok) { PassKeyDerived(phrase, salt, key, ok); },
          this) {
    activeTimer_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early or late; the operator set whole seconds.
    activeTimer_.setTimerType(Qt::PreciseTimer);
    activeTimer_.setInterval(5000);
    connect(&activeTimer_, &QTimer::timeout, this, &ServerLink::ActiveTimerTimer);

    handshakeTimer_.setSingleShot(true);
    connect(&handshakeTimer_, &QTimer::timeout, this, &ServerLink::HandshakeTimerFired);

    connect(&health_, &LinkHealthWatch::healthChanged, this, &ServerLink::linkHealthChanged);
    connect(&server_, &ServerAddress::lookupStarted, this, &ServerLink::PublishSendTarget);
    connect(&server_, &ServerAddress::lookupDone, this, &ServerLink::LookupDone);
}

ServerLink::~ServerLink() { delete socket_; }

void ServerLink::SetTarget(const QString& ipText, const QString& portText) {
    ORVEX_ON_OBJECT_THREAD();
    const bool portChanged = server_.SetPortText(portText);
    const bool ipChanged = server_.IpTextDiffers(ipText);
    // The reply is awaited from the old target (or its look-up is still running): the
    // handshake cannot finish against a server the operator has just replaced.
    if ((ipChanged || portChanged) && handshake_.TargetChanged() == LinkHandshake::Action::Fail)
        HandshakeFailed();
    if (!ipChanged) {
        if (portChanged) PublishSendTarget();
        return;
    }
    server_.SetIpText(ipText);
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
    t.resolved = server_.Known();
    t.lookupDue = server_.LookupDue();
    t.address.sin_family = AF_INET;
    t.address.sin_port = htons(server_.Port());
    t.address.sin_addr.s_addr = htonl(t.resolved ? server_.Address().toIPv4Address() : 0);
    t.extended = extended_ && socket_ != nullptr;
    t.authenticated = t.extended && session_.Authenticated();
    if (t.authenticated) t.key = session_.SessionKey();
    return t;
}

void ServerLink::PublishSendTarget() {
    if (sendTargetHandler_) sendTargetHandler_(CurrentSendTarget());
}

void ServerLink::LookupDone(bool found) {
    if (!found)
        emit logLine(QStringLiteral("ホスト名 %1 を解決できませんでした").arg(server_.IpText()));
    PublishSendTarget();
    switch (handshake_.AddressLookedUp(found)) {
        case LinkHandshake::Action::SendId:
            SendId();
            break;
        case LinkHandshake::Action::Fail:
            HandshakeFailed();
            break;
        default:
            break;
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
    stream_.ConnectedFlag().store(state == ServerLinkState::Connected);
    emit stateChanged(state);
}

ServerEndpoint ServerLink::Server() const { return server_.Endpoint(); }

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
    emit portTextChanged(server_.NormalisePortText());
    idText_ = idText;
    emit startButtonPushedChanged(true);
    SetState(ServerLinkState::Handshaking);

    // A name that could not be found before is looked up again: the operator asking to
    // connect is the moment to retry.
    server_.RetryIfFailed();
    if (server_.Missing()) {
        emit logLine(QStringLiteral("サーバーのアドレスが入力されていません"));
        HandshakeFailed();
        return;
    }
    // Without the address yet, LookupDone goes on.
    if (handshake_.Begin(server_.Ready()) == LinkHandshake::Action::SendId) SendId();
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
    stream_.StopFlag().store(false);
    const QByteArray datagram = EncodeId(idText_);
    if (socket_->writeDatagram(datagram, server_.Address(), server_.Port()) != datagram.size()) {
        ReportSendError();
        HandshakeFailed();
        return;
    }
    sendErrorLogged_ = false;
    const std::int64_t now = NowMs();
    handshake_.IdSent(now);
    handshakeTimer_.start(static_cast<int>(handshake_.RemainingMs(now)));
}

void ServerLink::HandshakeTimerFired() {
    const std::int64_t now = NowMs();
    if (handshake_.Tick(now) == LinkHandshake::Action::Fail) {
        HandshakeFailed();
    } else if (handshake_.CurrentPhase() == LinkHandshake::Phase::AwaitingReply) {
        // The timer came early: wait for the rest.
        handshakeTimer_.start(static_cast<int>(handshake_.RemainingMs(now)));
    }
}

void ServerLink::OnReadyRead() {
    if (state_ != ServerLinkState::Handshaking) {
        DrainDatagrams();
        return;
    }
    if (handshake_.AwaitingAddress()) return;  // nothing can be the reply yet
    while (socket_ && state_ == ServerLinkState::Handshaking && socket_->hasPendingDatagrams()) {
        const std::optional<ServerDatagram> reply = ReadDatagram(true);
        if (!reply) return;
        HandshakeReply(handshake_.Reply(*reply));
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

void ServerLink::HandshakeReply(LinkHandshake::Action action) {
    switch (action) {
        case LinkHandshake::Action::None:
        case LinkHandshake::Action::SendId:
            return;  // not the server's: not a reply
        case LinkHandshake::Action::Admit:
            handshakeTimer_.stop();
            emit logLine(QStringLiteral(">OK"));
            stream_.ReadySendFlag() = true;
            SendToServer(StatusByte(swInfo_, false));
            SetState(ServerLinkState::Connected);
            emit startButtonPushedChanged(true);
            return;
        case LinkHandshake::Action::Refuse:
            handshakeTimer_.stop();
            emit logLine(QStringLiteral(">NO"));
            emit logLine(QStringLiteral("IDが異なり拒否されました"));
            StopButtonClick();
            stream_.ReadySendFlag() = false;
            return;
        case LinkHandshake::Action::Fail:
            HandshakeFailed();
            return;
    }
}

void ServerLink::HandshakeFailed() {
    handshakeTimer_.stop();
    handshake_.End();
    emit logLine(QStringLiteral("接続できませんでした"));
    StopButtonClick();
    stream_.ReadySendFlag() = false;
}

void ServerLink::StopButtonClick() {
    ORVEX_ON_OBJECT_THREAD();
    handshakeTimer_.stop();
    handshake_.End();
    const bool wasConnected = state_ == ServerLinkState::Connected;
    LeaveExtended();
    SetState(ServerLinkState::Disconnected);
    if (wasConnected) {
        emit logLine(QStringLiteral("切断しました"));
        stream_.ReadySendFlag() = false;
    }
    ReleaseSocket();
    emit startButtonPushedChanged(false);
}

// ---- The per-tick path ---------------------------------------------------------------------

void ServerLink::SendToServer(uint8_t status) {
    ORVEX_ON_OBJECT_THREAD();
    if (!server_.Ready()) return;
    if (!EnsureSocket()) return;
    const char byte = static_cast<char>(status);
    if (socket_->writeDatagram(&byte, 1, server_.Address(), server_.Port()) != 1) {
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
        // "STOP" could come from anyone who sees the addresses. But it is also what a station
        // that restarted sends the client it no longer knows: say so, once per session.
        if (*datagram == ServerDatagram::Stop && session_.PlainStopCounts())
            stream_.StopFlag().store(true);
        else if (*datagram == ServerDatagram::Stop)
            PlainStopIgnored();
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
                    health_.SessionBegan();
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
        case link::LinkMessageType::DetailedReport:
            if (!extended_) return;
            if (const std::optional<link::LinkReport> r = session_.Report(bytes, size))
                health_.Report(*r);
            return;
        case link::LinkMessageType::Stop:
            if (extended_ && session_.Stop(bytes, size)) stream_.StopFlag().store(true);
            return;
        case link::LinkMessageType::Status:
            return;
    }
}

void ServerLink::PlainStopIgnored() {
    if (state_ != ServerLinkState::Connected || !health_.PlainStopIgnored()) return;
    emit logLine(QStringLiteral(
        "署名のない STOP を受け取りましたが、認証済みの接続なので無視しました。局が再起動した可能性"
        "があります。「切断」、次に「接続」で接続し直せます"));
}

void ServerLink::LeaveExtended() {
    pendingOfferSize_ = 0;
    session_.End();
    health_.Reset();
    if (!extended_) return;
    extended_ = false;
    PublishSendTarget();
    emit extendedChanged(false);
}

void ServerLink::PortUnreachable(const QHostAddress& address, quint16 port) {
    // Only while connected: a handshake that finds nobody fails on its own, as it always did.
    if (state_ != ServerLinkState::Connected || !IsFromServer(Server(), address, port)) return;
    health_.Unreachable();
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
        qCWarning(lcLink, "orvex: %s: %s", path.c_str(), file.error.c_str());
    if (file.ok && file.othersCanRead)
        qCWarning(lcLink, "orvex: %s can be read by others than its owner (chmod 600 it)",
                  path.c_str());
    session_.SetPassPhrase(file.ok ? file.phrase : std::string());
}

void ServerLink::DerivePassKey() {
    // While one runs, the repeated offer is taken when it is done.
    PassKeyDerivation::Salt salt;
    std::memcpy(salt.bytes, session_.PendingSalt(), sizeof salt.bytes);
    derivation_.Start(session_.PassPhrase(), salt);
}

void ServerLink::PassKeyDerived(const std::string& phrase, const PassKeyDerivation::Salt& salt,
                                const link::LinkKey& key, bool ok) {
    if (!ok) {
        qCWarning(lcLink, "orvex: the pass key could not be derived (out of memory)");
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
    stream_.ReadySendFlag() = false;
}

}  // namespace orvex
