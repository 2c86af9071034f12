#include "engine/logger/rigctld_listener.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include "engine/logger/listen_sockets.h"
#include "engine/logger/logger_desk.h"
#include "engine/logger/logger_log.h"

namespace orvex {

RigctldListener::RigctldListener(LoggerDesk& desk, QObject* parent)
    : QObject(parent), desk_(desk) {}

RigctldListener::~RigctldListener() {
    for (auto& c : clients_) {
        c->socket->disconnect(this);
        c->socket->abort();
        delete c->socket;
    }
}

bool RigctldListener::Listen(const ListenAddress& where, QString* error) {
    const bool anyAddress = OpenOnEachAddress<QTcpServer>(
        where, this, error,
        [](QTcpServer& s, const QHostAddress& a, quint16 port) { return s.listen(a, port); },
        [](QTcpServer& s) { return s.serverPort(); },
        [this](QTcpServer* s) {
            connect(s, &QTcpServer::newConnection, this, [this, s] { Accept(s); });
            servers_.append(s);
        });
    return anyAddress && !servers_.isEmpty();
}

quint16 RigctldListener::Port() const {
    return servers_.isEmpty() ? 0 : servers_.first()->serverPort();
}

void RigctldListener::Accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (static_cast<int>(clients_.size()) >= kMaxClients) {
            // Room for the newcomer: the client heard from least recently goes.
            auto oldest = std::min_element(
                clients_.begin(), clients_.end(),
                [](const auto& a, const auto& b) { return a->lastHeard < b->lastHeard; });
            Drop(oldest->get());
        }
        auto client = std::make_unique<Client>();
        client->socket = socket;
        client->lastHeard = ++clock_;
        socket->setParent(nullptr);
        // Qt's own buffer stays small too: what the client sends beyond it waits in the kernel.
        socket->setReadBufferSize(kMaxLine * 2);
        Client* c = client.get();
        clients_.push_back(std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { Read(c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] {
            // Later, not inside the socket's own signal.
            QMetaObject::invokeMethod(
                this, [this, c] { Drop(c); }, Qt::QueuedConnection);
        });
    }
}

bool RigctldListener::Has(const Client* c) const {
    return std::any_of(clients_.begin(), clients_.end(),
                       [c](const auto& p) { return p.get() == c; });
}

void RigctldListener::Read(Client* c) {
    c->lastHeard = ++clock_;
    // A client that sends without pause gets a share of the thread, not all of it.
    for (int chunks = 0;; ++chunks) {
        Process(c);
        if (!Has(c) || c->waiting) return;
        if (c->buffer.size() > kMaxLine) {
            qCDebug(lcLogger) << "rigctld client dropped: a line longer than" << kMaxLine;
            Drop(c);
            return;
        }
        if (c->socket->bytesAvailable() <= 0) return;
        if (chunks == 16) {
            QPointer<QTcpSocket> socket(c->socket);
            QMetaObject::invokeMethod(
                this,
                [this, c, socket] {
                    if (socket && Has(c)) Read(c);
                },
                Qt::QueuedConnection);
            return;
        }
        c->buffer += c->socket->read(kMaxLine);
    }
}

void RigctldListener::Process(Client* c) {
    while (!c->waiting) {
        const qsizetype nl = c->buffer.indexOf('\n');
        if (nl < 0) return;
        const QByteArray line = c->buffer.left(nl);
        c->buffer.remove(0, nl + 1);
        if (line.size() > kMaxLine) {
            Drop(c);
            return;
        }
        RigLive live;
        live.wpm = desk_.Wpm();
        live.ptt = desk_.Busy();
        const RigctlStep step = c->session.Handle(line, live);
        switch (step.action) {
            case RigctlStep::Action::SendMorse:
                if (!step.text.isEmpty() && desk_.Queue(step.text) == 0) {
                    c->socket->write("RPRT -9\n");  // busy: the backlog is full
                    continue;
                }
                break;
            case RigctlStep::Action::StopMorse:
                desk_.Abort();
                break;
            case RigctlStep::Action::SetSpeed:
                desk_.SetSpeed(step.value);
                break;
            case RigctlStep::Action::WaitMorse: {
                c->waiting = true;
                QPointer<QTcpSocket> socket(c->socket);
                desk_.WhenIdle([this, c, socket, reply = step.reply] {
                    if (!socket || !Has(c)) return;
                    c->socket->write(reply);
                    c->waiting = false;
                    QMetaObject::invokeMethod(
                        this,
                        [this, c, socket] {
                            if (socket && Has(c)) Read(c);
                        },
                        Qt::QueuedConnection);
                });
                continue;
            }
            case RigctlStep::Action::Quit:
                c->socket->write(step.reply);
                c->socket->flush();
                Drop(c);
                return;
            case RigctlStep::Action::None:
                break;
        }
        if (!step.reply.isEmpty()) c->socket->write(step.reply);
    }
}

void RigctldListener::Drop(Client* c) {
    const auto it =
        std::find_if(clients_.begin(), clients_.end(), [c](const auto& p) { return p.get() == c; });
    if (it == clients_.end()) return;
    std::unique_ptr<Client> gone = std::move(*it);
    clients_.erase(it);
    gone->socket->disconnect(this);
    gone->socket->abort();
    gone->socket->deleteLater();
}

}  // namespace orvex
