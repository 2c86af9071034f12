#pragma once
// Orvex's rigctld-compatible TCP listener: Hamlib's network rig (rigctl -m 2, and the loggers
// that use it) opens Orvex as a rig and keys Morse through it (domain/logger/rigctl_session.h).
//
// Lives on the loggers' thread (Qt event loop). Several clients at once, each with a bounded
// line buffer: a line longer than kMaxLine ends that client's connection, and past kMaxClients
// the client heard from least recently makes room for a new one, so neither a megabyte line nor
// a thousand idle connections cost the others anything. A client's lines are answered in order;
// \wait_morse holds that client's later lines until the queue has been keyed.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "domain/logger/listen_address.h"
#include "domain/logger/rigctl_session.h"

class QTcpServer;
class QTcpSocket;

namespace orvex {

class LoggerDesk;

class RigctldListener : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLine = 4096;
    static constexpr int kMaxClients = 64;

    RigctldListener(LoggerDesk& desk, QObject* parent = nullptr);
    ~RigctldListener() override;

    bool Listen(const ListenAddress& where, QString* error);
    quint16 Port() const;
    int Clients() const { return static_cast<int>(clients_.size()); }

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
        RigctlSession session;
        bool waiting = false;  // a \wait_morse is not answered yet
        quint64 lastHeard = 0;
    };
    void Accept(QTcpServer* server);
    void Read(Client* client);
    void Process(Client* client);
    void Drop(Client* client);
    bool Has(const Client* client) const;

    LoggerDesk& desk_;
    QList<QTcpServer*> servers_;
    std::vector<std::unique_ptr<Client>> clients_;
    quint64 clock_ = 0;  // counts reads: orders the clients by when they were last heard
};

}  // namespace orvex
