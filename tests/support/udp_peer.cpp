/*
 * Sends and reads datagrams on the loopback address; Receive, ReceiveAll and the OnDatagram
 * handler read through ReadOne, which also stores the sender's port that Reply answers to.
 */
#include "support/udp_peer.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace orvex::test {

UdpPeer::UdpPeer(int receiveBuffer) {
    EXPECT_TRUE(socket_.bind(QHostAddress::LocalHost, 0));
    if (receiveBuffer > 0)
        socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                QVariant(receiveBuffer));
}

std::optional<Datagram> UdpPeer::ReadOne() {
    if (!socket_.hasPendingDatagrams()) return std::nullopt;
    Datagram d;
    // pendingDatagramSize is -1 when nothing is waiting; the floor of 0 keeps a negative size out
    // of resize.
    d.bytes.resize(qMax<qint64>(socket_.pendingDatagramSize(), 0));
    const qint64 n = socket_.readDatagram(d.bytes.data(), d.bytes.size(), &d.from, &d.fromPort);
    if (n < 0) return std::nullopt;
    d.bytes.truncate(n);
    lastFromPort_ = d.fromPort;
    return d;
}

std::optional<Datagram> UdpPeer::Receive(int capMs) {
    if (!WaitUntil([this] { return socket_.hasPendingDatagrams(); }, capMs)) return std::nullopt;
    return ReadOne();
}

QList<Datagram> UdpPeer::ReceiveAll() {
    QList<Datagram> all;
    while (const std::optional<Datagram> d = ReadOne()) all.append(*d);
    return all;
}

void UdpPeer::OnDatagram(std::function<void(const Datagram&)> handler) {
    QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this, handler] {
        // One readyRead may stand for several datagrams, so the loop reads until the queue is
        // empty, or later ones could sit there without a new signal.
        while (socket_.hasPendingDatagrams()) {
            if (const std::optional<Datagram> d = ReadOne()) handler(*d);
        }
    });
}

void UdpPeer::SendTo(const QByteArray& bytes, quint16 port) {
    EXPECT_EQ(socket_.writeDatagram(bytes, QHostAddress::LocalHost, port), bytes.size());
}

}  // namespace orvex::test
