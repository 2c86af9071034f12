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
    const bool anyAddress = OpenOnEachAddress<QUdpSocket>(
        where, this, error,
        [](QUdpSocket& s, const QHostAddress& a, quint16 port) { return s.bind(a, port); },
        [](QUdpSocket& s) { return s.localPort(); },
        [this](QUdpSocket* s) {
            connect(s, &QUdpSocket::readyRead, this, [this, s] { Read(s); });
            sockets_.append(s);
        });
    return anyAddress && !sockets_.isEmpty();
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

void CwdaemonListener::AnswerWhenKeyed(int number, const Peer& to, const QByteArray& reply) {
    const int serial = ++replySerial_;
    waitingReplies_[serial] = to;
    QPointer<CwdaemonListener> self(this);
    desk_.WhenKeyed(number, [self, serial, reply](bool aborted) {
        if (!self) return;
        const auto it = self->waitingReplies_.find(serial);
        if (it == self->waitingReplies_.end()) return;  // an abort or a reset came first
        const Peer peer = it->second;
        self->waitingReplies_.erase(it);
        if (!aborted) self->Answer(peer, reply);
    });
}

void CwdaemonListener::Answer(const Peer& to, const QByteArray& bytes) {
    if (to.socket != nullptr) to.socket->writeDatagram(bytes, to.address, to.port);
}

void CwdaemonListener::Handle(const CwdaemonRequest& r, const Peer& from) {
    using K = CwdaemonRequest::Kind;
    switch (r.kind) {
        case K::Text: {
            std::vector<std::pair<QString, int>> pieces;
            for (const CwdaemonRequest::Piece& p : r.pieces)
                pieces.emplace_back(p.text, p.speedSteps);
            const int number = desk_.Queue(pieces);
            if (number == 0) {
                qCDebug(lcLogger) << "cwdaemon text refused: the backlog is full";
                return;
            }
            // cwdaemon holds one answer: a caret text's own replaces an "h" answer waiting
            // for it; a text without a caret takes the waiting one.
            if (!r.reply.isEmpty())
                AnswerWhenKeyed(number, from, r.reply);
            else if (pendingReply_)
                AnswerWhenKeyed(number, pendingReply_->first, pendingReply_->second);
            pendingReply_.reset();
            return;
        }
        case K::Reply:
            pendingReply_ = std::make_pair(from, r.reply);
            return;
        case K::Abort:
        case K::Reset: {
            // An abort while an answer is owed says "break" instead, once, to whoever is owed
            // the latest; a reset forgets the answers silently.
            std::optional<Peer> owed;
            if (!waitingReplies_.empty()) owed = waitingReplies_.rbegin()->second;
            if (pendingReply_) owed = pendingReply_->first;
            waitingReplies_.clear();
            pendingReply_.reset();
            desk_.Abort();
            if (r.kind == K::Abort && owed) Answer(*owed, kCwdaemonBreakReply);
            // cwdaemon's defaults are the operator's here: the sidetone as the main window
            // sets it (the speed is the bar's already).
            if (r.kind == K::Reset) desk_.SetTone(LoggerDesk::kOperatorsTone);
            return;
        }
        case K::Speed:
            desk_.SetSpeed(r.value);
            return;
        case K::Tone:
            desk_.SetTone(r.value);
            return;
        case K::Tune:
            desk_.Tune(r.value);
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
        case K::PttDelay:
        case K::NoCounterpart:
        case K::None:
            return;
    }
}

}  // namespace orvex
