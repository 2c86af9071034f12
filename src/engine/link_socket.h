#pragma once
// The server link's UDP socket: an IPv4 socket bound to a port of the system's choosing, read
// and written like a QUdpSocket, that also hears the system say that the server's port is
// unreachable.
//
// An unconnected UDP socket hears of ICMP errors only with IP_RECVERR, and then the error waits
// in the socket's error queue, which makes the descriptor readable without a datagram to read.
// QUdpSocket stops listening at that point until a datagram is read, which would leave a later
// "STOP" unread; so the link has this small socket of its own, which empties the error queue
// each time the descriptor wakes it and reports each "port unreachable" for the link to show.
// A refusal also waits as the socket's pending error, failing the next send or read once: both
// are simply tried again.

#include <QHostAddress>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace orvex {

class LinkSocket : public QObject {
    Q_OBJECT
public:
    explicit LinkSocket(QObject* parent = nullptr);
    ~LinkSocket() override;

    // Any IPv4 address, a port of the system's choosing. False with errorString() set.
    bool bind();
    void close();

    qintptr socketDescriptor() const { return fd_; }
    quint16 localPort() const;
    QString errorString() const { return error_; }

    bool hasPendingDatagrams();
    // As QUdpSocket's: at most `maxSize` bytes of the next datagram (the rest is discarded);
    // -1 when none could be read.
    qint64 readDatagram(char* data, qint64 maxSize, QHostAddress* from = nullptr,
                        quint16* fromPort = nullptr);
    qint64 writeDatagram(const char* data, qint64 size, const QHostAddress& to, quint16 toPort);
    qint64 writeDatagram(const QByteArray& datagram, const QHostAddress& to, quint16 toPort) {
        return writeDatagram(datagram.constData(), datagram.size(), to, toPort);
    }

signals:
    void readyRead();
    // The system answered a datagram to `address`:`port` with "port unreachable".
    void portUnreachable(const QHostAddress& address, quint16 port);

private:
    void OnActivated();
    void DrainErrors();
    void SetErrno(int error);

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QString error_;
};

}  // namespace orvex
