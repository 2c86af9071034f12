#include "engine/logger/cwdaemon_listener.h"

#include <QPointer>
#include <QUdpSocket>
#include <cstdio>

#include "domain/logger/cwdaemon_request.h"
#include "engine/logger/listen_sockets.h"
#include "engine/logger/logger_desk.h"
#include "engine/logger/logger_log.h"

namespace orvex {

CwdaemonListener::CwdaemonListener(LoggerDesk& desk, QObject* parent)
    : QObject(parent), desk_(desk) {}

CwdaemonListener::~CwdaemonListener() = default;

bool CwdaemonListener::Listen(const ListenAddress& where, QString* error) {
    const QList<QHostAddress> addresses = BindAddresses(where);
    if (addresses.isEmpty()) {
        if (error) *error = QStringLiteral("%1 is not an address").arg(where.host);
        return false;
    }
    quint16 port = static_cast<quint16>(where.port);
    for (const QHostAddress& a : addresses) {
        auto* s = new QUdpSocket(this);
        if (!s->bind(a, port)) {
            if (error) *error = s->errorString();
            delete s;
            continue;
        }
        port = s->localPort();  // a port of 0 picks one; the other address takes the same
        connect(s, &QUdpSocket::readyRead, this, [this, s] { Read(s); });
        sockets_.append(s);
    }
    return !sockets_.isEmpty();
}

quint16 CwdaemonListener::Port() const {
    return sockets_.isEmpty() ? 0 : sockets_.first()->localPort();
}

void CwdaemonListener::Read(QUdpSocket* socket) {
    // One more byte than cwdaemon reads, so a longer datagram is cut as cwdaemon cuts it.
    char buffer[kCwdaemonMaxRequest + 1];
    while (socket->hasPendingDatagrams()) {
        Peer from;
        from.socket = socket;
        const qint64 n = socket->readDatagram(buffer, sizeof buffer, &from.address, &from.port);
        if (n < 0) break;
        Handle(ParseCwdaemonRequest(QByteArrayView(buffer, n)), from);
    }
}

void CwdaemonListener::Answer(const Peer& to, const QByteArray& bytes) {
    if (to.socket != nullptr) to.socket->writeDatagram(bytes, to.address, to.port);
}

void CwdaemonListener::Handle(const CwdaemonRequest& r, const Peer& from) {
    using K = CwdaemonRequest::Kind;
    switch (r.kind) {
        case K::Text: {
            const int number = desk_.Queue(r.text);
            if (number == 0) {
                qCDebug(lcLogger) << "cwdaemon text refused: the backlog is full";
                return;
            }
            QPointer<CwdaemonListener> self(this);
            if (!r.reply.isEmpty()) {
                desk_.WhenKeyed(number, [self, from, reply = r.reply](bool aborted) {
                    if (self && !aborted) self->Answer(from, reply);
                });
            }
            if (pendingReply_) {
                const int serial = ++replySerial_;
                waitingReplies_[serial] = pendingReply_->first;
                desk_.WhenKeyed(number,
                                [self, serial, reply = pendingReply_->second](bool aborted) {
                                    if (!self) return;
                                    const auto it = self->waitingReplies_.find(serial);
                                    if (it == self->waitingReplies_.end()) return;
                                    const Peer to = it->second;
                                    self->waitingReplies_.erase(it);
                                    if (!aborted) self->Answer(to, reply);
                                });
                pendingReply_.reset();
            }
            return;
        }
        case K::Reply:
            pendingReply_ = std::make_pair(from, r.reply);
            return;
        case K::Abort:
        case K::Reset: {
            // Whoever waited for an "h" answer learns that the message was broken off.
            std::map<int, Peer> waiting;
            waiting.swap(waitingReplies_);
            if (pendingReply_) waiting[0] = pendingReply_->first;
            pendingReply_.reset();
            desk_.Abort();
            if (r.kind == K::Abort)
                for (const auto& [serial, to] : waiting) Answer(to, kCwdaemonBreakReply);
            return;
        }
        case K::Speed:
            desk_.SetSpeed(r.value);
            return;
        case K::Tone:
            desk_.SetTone(r.value);
            return;
        case K::Exit:
            // A logger may not end the operator's program.
            if (!exitLogged_) {
                exitLogged_ = true;
                std::fprintf(stderr, "orvex: a cwdaemon client asked Orvex to exit; ignored\n");
            }
            return;
        case K::Invalid:
            qCDebug(lcLogger) << "cwdaemon request ignored, escape" << r.escape;
            return;
        case K::WordMode:
        case K::Weighting:
        case K::Ptt:
        case K::Tune:
        case K::PttDelay:
        case K::NoCounterpart:
        case K::None:
            return;
    }
}

}  // namespace orvex
