#pragma once
// The keying server: answers ID handshakes, receives status bytes, records and decodes them,
// and sends "STOP" to the admitted client on request.
//
// Datagrams are told apart by shape, as the client sends them:
//   one byte                     a status byte (bits 1 to 3 must be zero, else it is garbage);
//   2..kMaxIdBytes printable     an ID;
//   anything else                a bad datagram: counted, reported and ignored.
// An ID of one character cannot be told from a status byte and is taken as one; an empty ID
// (a zero-length datagram) counts as bad.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <cstdint>

#include "morse_decoder.h"
#include "recorder.h"

class QUdpSocket;

namespace orvex::keyd {

struct ServerOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 50004;
    QStringList ids;      // admitted IDs; empty admits every ID
    bool silent = false;  // never answer an ID
    QString recordPath;   // CSV of status bytes; empty: no record
};

struct ServerCounts {
    quint64 datagrams = 0;
    quint64 statusBytes = 0;
    quint64 ids = 0;
    quint64 admitted = 0;
    quint64 refused = 0;
    quint64 bad = 0;
    quint64 keyDowns = 0;
    quint64 stops = 0;
};

class KeyServer : public QObject {
    Q_OBJECT
public:
    KeyServer(const ServerOptions& options, QTextStream& out, QObject* parent = nullptr);
    ~KeyServer() override;

    // Binds the socket and opens the record. False with `error` set on failure.
    bool Open(QString* error);
    QHostAddress LocalAddress() const;
    quint16 LocalPort() const;

    // Sends "STOP" to the client admitted last, once.
    void SendStop();
    // Ends the character in progress and prints the totals and the decoded text.
    void PrintSummary();

    static constexpr qsizetype kMaxIdBytes = 64;

private:
    void OnReadyRead();
    void HandleDatagram(const QByteArray& bytes, const QHostAddress& from, quint16 fromPort);
    void HandleStatus(uint8_t status);
    void HandleId(const QByteArray& id, const QHostAddress& from, quint16 fromPort);
    void Bad(const char* why, qsizetype size, const QHostAddress& from, quint16 fromPort);
    void FlushDecoded();
    qint64 NowUs() const { return clock_.nsecsElapsed() / 1000; }
    void Line(const QString& text);

    ServerOptions options_;
    QTextStream& out_;
    QUdpSocket* socket_ = nullptr;
    QElapsedTimer clock_;
    QTimer idleTimer_{this};
    Recorder recorder_;
    MorseDecoder decoder_;
    ServerCounts counts_;

    bool keyDown_ = false;
    qint64 keyChangedUs_ = 0;
    int switches_ = 0;  // bits 4..7 of the last status byte
    QHostAddress client_;
    quint16 clientPort_ = 0;
};

}  // namespace orvex::keyd
