#pragma once
// Orvex's cwdaemon-compatible UDP listener: each datagram is one request of cwdaemon's
// protocol (domain/logger/cwdaemon_request.h), answered to the address and port it came from.
//
// Lives on the loggers' thread (Qt event loop). A datagram is read into a fixed buffer and
// handled at once, so a flood costs each datagram its parse and nothing piles up here; what is
// keyed goes through the LoggerDesk like "送信".

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "domain/logger/listen_address.h"

class QUdpSocket;

namespace orvex {

class LoggerDesk;
struct CwdaemonRequest;

class CwdaemonListener : public QObject {
    Q_OBJECT
public:
    CwdaemonListener(LoggerDesk& desk, QObject* parent = nullptr);
    ~CwdaemonListener() override;

    // Binds; false with `error` set when no address could be bound.
    bool Listen(const ListenAddress& where, QString* error);
    // The port bound (for a port of 0 in tests).
    quint16 Port() const;

private:
    struct Peer {
        QUdpSocket* socket = nullptr;
        QHostAddress address;
        quint16 port = 0;
    };
    void Read(QUdpSocket* socket);
    void Handle(const CwdaemonRequest& request, const Peer& from);
    void Answer(const Peer& to, const QByteArray& bytes);
    void AnswerWhenKeyed(int number, const Peer& to, const QByteArray& reply);

    LoggerDesk& desk_;
    QList<QUdpSocket*> sockets_;
    // The "h" answer waiting for the next text, and who asked for it.
    std::optional<std::pair<Peer, QByteArray>> pendingReply_;
    // Answers attached to a text and waiting for it to be keyed, in the order they were owed.
    int replySerial_ = 0;
    std::map<int, Peer> waitingReplies_;
    bool exitLogged_ = false;
};

}  // namespace orvex
