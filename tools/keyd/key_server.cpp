#include "key_server.h"

#include <QUdpSocket>
#include <limits>

namespace orvex::keyd {

namespace {

QString Endpoint(const QHostAddress& address, quint16 port) {
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

QString Seconds(qint64 us) {
    return QString::number(double(us) / 1e6, 'f', 6) + QStringLiteral(" s");
}

bool IsPrintableAscii(const QByteArray& bytes) {
    for (char c : bytes) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

KeyServer::KeyServer(const ServerOptions& options, QTextStream& out, QObject* parent)
    : QObject(parent), options_(options), out_(out) {
    clock_.start();
    // The last character of a transmission ends on silence, not on a following element.
    idleTimer_.setInterval(10);
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
        decoder_.Idle(NowUs());
        FlushDecoded();
    });
}

KeyServer::~KeyServer() { recorder_.Close(); }

bool KeyServer::Open(QString* error) {
    if (!options_.recordPath.isEmpty() && !recorder_.Open(options_.recordPath, error)) {
        *error = options_.recordPath + QStringLiteral(": ") + *error;
        return false;
    }
    socket_ = new QUdpSocket(this);
    if (!socket_->bind(options_.address, options_.port)) {
        *error = Endpoint(options_.address, options_.port) + QStringLiteral(": ") +
                 socket_->errorString();
        return false;
    }
    connect(socket_, &QUdpSocket::readyRead, this, &KeyServer::OnReadyRead);
    idleTimer_.start();
    return true;
}

QHostAddress KeyServer::LocalAddress() const {
    return socket_ ? socket_->localAddress() : QHostAddress();
}
quint16 KeyServer::LocalPort() const { return socket_ ? socket_->localPort() : 0; }

void KeyServer::Line(const QString& text) {
    out_ << text << Qt::endl;  // endl flushes: tests and pipes see every line at once
}

void KeyServer::OnReadyRead() {
    while (socket_->hasPendingDatagrams()) {
        const qint64 size = socket_->pendingDatagramSize();
        QHostAddress from;
        quint16 fromPort = 0;
        if (size > kMaxIdBytes) {
            char discard[1];
            socket_->readDatagram(discard, 0, &from, &fromPort);
            ++counts_.datagrams;
            Bad("oversize", size, from, fromPort);
            continue;
        }
        QByteArray bytes(qMax<qint64>(size, 0), Qt::Uninitialized);
        const qint64 n = socket_->readDatagram(bytes.data(), bytes.size(), &from, &fromPort);
        if (n < 0) continue;  // an error report from the stack, not a datagram
        bytes.truncate(n);
        ++counts_.datagrams;
        HandleDatagram(bytes, from, fromPort);
    }
}

void KeyServer::HandleDatagram(const QByteArray& bytes, const QHostAddress& from,
                               quint16 fromPort) {
    if (bytes.isEmpty()) {
        Bad("empty", 0, from, fromPort);
    } else if (bytes.size() == 1) {
        const auto status = static_cast<uint8_t>(bytes[0]);
        if (status & 0x0E) {
            Bad("garbage", 1, from, fromPort);
        } else {
            HandleStatus(status);
        }
    } else if (IsPrintableAscii(bytes)) {
        HandleId(bytes, from, fromPort);
    } else {
        Bad("garbage", bytes.size(), from, fromPort);
    }
}

void KeyServer::Bad(const char* why, qsizetype size, const QHostAddress& from, quint16 fromPort) {
    ++counts_.bad;
    Line(QStringLiteral("bad datagram (%1, %2 bytes) from %3")
             .arg(QLatin1String(why))
             .arg(size)
             .arg(Endpoint(from, fromPort)));
}

void KeyServer::HandleStatus(uint8_t status) {
    const qint64 now = NowUs();
    ++counts_.statusBytes;
    recorder_.Record(now, status);

    const int switches = status & 0xF0;
    if (switches != switches_) {
        switches_ = switches;
        Line(QStringLiteral("switches SW4=%1 SW5=%2 SW6=%3 SW7=%4")
                 .arg((switches >> 4) & 1)
                 .arg((switches >> 5) & 1)
                 .arg((switches >> 6) & 1)
                 .arg((switches >> 7) & 1));
    }

    const bool down = status & 0x01;
    if (down == keyDown_) return;
    const double heldMs = double(now - keyChangedUs_) / 1000.0;
    keyDown_ = down;
    keyChangedUs_ = now;
    if (down) {
        ++counts_.keyDowns;
        decoder_.KeyDown(now);
        Line(QStringLiteral("key down at %1 (up %2 ms)").arg(Seconds(now)).arg(heldMs, 0, 'f', 1));
    } else {
        decoder_.KeyUp(now);
        Line(
            QStringLiteral("key up   at %1 (down %2 ms)").arg(Seconds(now)).arg(heldMs, 0, 'f', 1));
    }
    FlushDecoded();
}

void KeyServer::HandleId(const QByteArray& id, const QHostAddress& from, quint16 fromPort) {
    ++counts_.ids;
    const QString text = QString::fromLatin1(id);
    const QString who = QStringLiteral("id \"%1\" from %2").arg(text, Endpoint(from, fromPort));
    if (options_.silent) {
        Line(who + QStringLiteral(": not answered (silent)"));
        return;
    }
    const bool admit = options_.ids.isEmpty() || options_.ids.contains(text);
    socket_->writeDatagram(admit ? QByteArray("OK") : QByteArray("NO"), from, fromPort);
    if (admit) {
        ++counts_.admitted;
        client_ = from;
        clientPort_ = fromPort;
    } else {
        ++counts_.refused;
    }
    Line(who + (admit ? QStringLiteral(": OK") : QStringLiteral(": NO")));
}

void KeyServer::SendStop() {
    if (clientPort_ == 0) {
        Line(QStringLiteral("stop: no admitted client"));
        return;
    }
    socket_->writeDatagram(QByteArray("STOP"), client_, clientPort_);
    ++counts_.stops;
    Line(QStringLiteral("stop sent to %1").arg(Endpoint(client_, clientPort_)));
    client_.clear();
    clientPort_ = 0;
}

void KeyServer::FlushDecoded() {
    const QString fresh = decoder_.TakeNew();
    if (fresh.isEmpty()) return;
    Line(QStringLiteral("decoded \"%1\" text \"%2\"").arg(fresh, decoder_.Text()));
}

void KeyServer::PrintSummary() {
    decoder_.Idle(std::numeric_limits<qint64>::max() / 2);
    FlushDecoded();
    Line(QStringLiteral("summary: datagrams %1, status bytes %2, ids %3 (admitted %4, refused %5), "
                        "bad %6, key-downs %7, stops %8")
             .arg(counts_.datagrams)
             .arg(counts_.statusBytes)
             .arg(counts_.ids)
             .arg(counts_.admitted)
             .arg(counts_.refused)
             .arg(counts_.bad)
             .arg(counts_.keyDowns)
             .arg(counts_.stops));
    Line(QStringLiteral("text: \"%1\"").arg(decoder_.Text()));
}

}  // namespace orvex::keyd
