#pragma once
// One UDP socket on 127.0.0.1 with a port of the system's choosing, for every test that plays
// a keying server, a client of orvex-keyd, or a stranger on the network.
//
// Two ways to read, never both on one peer: Receive() waits for the next datagram (running the
// event loop), or OnDatagram() hands each one to a handler as it arrives (a server that keeps
// a record or answers by itself).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUdpSocket>
#include <functional>
#include <optional>

#include "support/wait_until.h"

namespace orvex::test {

struct Datagram {
    QByteArray bytes;
    QHostAddress from;
    quint16 fromPort = 0;
};

class UdpPeer {
public:
    // `receiveBuffer` > 0 enlarges the socket's buffer, for a peer that must hold seconds of a
    // stream while the test thread is busy.
    explicit UdpPeer(int receiveBuffer = 0);

    quint16 port() const { return socket_.localPort(); }
    QString portText() const { return QString::number(port()); }
    bool HasPending() { return socket_.hasPendingDatagrams(); }

    // The next datagram, waiting up to `capMs`; none when the cap passed first.
    std::optional<Datagram> Receive(int capMs = kWaitCapMs);
    // Every datagram already waiting, without waiting.
    QList<Datagram> ReceiveAll();
    // From now on every datagram goes to `handler` as it arrives (on this thread's event loop).
    void OnDatagram(std::function<void(const Datagram&)> handler);

    // To 127.0.0.1:`port`; the test fails when the datagram could not be sent whole.
    void SendTo(const QByteArray& bytes, quint16 port);
    // To whoever sent the last datagram this peer read.
    void Reply(const QByteArray& bytes) { SendTo(bytes, lastFromPort_); }
    quint16 LastFromPort() const { return lastFromPort_; }
    // Gone from the network, as a station that ended: datagrams to its port are refused by the
    // system. Open() binds the same port again (the handler set by OnDatagram stays).
    void Close() { socket_.close(); }
    bool Open(quint16 port) { return socket_.bind(QHostAddress::LocalHost, port); }

private:
    std::optional<Datagram> ReadOne();

    QUdpSocket socket_;
    quint16 lastFromPort_ = 0;
};

}  // namespace orvex::test
