// What the server link makes of a datagram, without a socket: who sent it, in which state, and
// the bytes as read (truncated to the read size, as the link reads them).

#include "engine/server_datagram.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>

namespace orvex {
namespace {

const QHostAddress kServer(QStringLiteral("192.0.2.7"));
constexpr quint16 kPort = 50004;

struct Case {
    const char* name;
    bool handshaking;
    const char* from;
    quint16 fromPort;
    QByteArray bytes;  // the whole datagram as sent
    ServerDatagram expected;
};

// Reads `bytes` as the link does: at most the read size for the state.
ServerDatagram Classify(const ServerEndpoint& server, const Case& c) {
    const qint64 readSize = c.handshaking ? kHandshakeReadSize : kStopReadSize;
    const qint64 n = std::min<qint64>(c.bytes.size(), readSize);
    return ClassifyServerDatagram(c.handshaking, server, QHostAddress(QString::fromLatin1(c.from)),
                                  c.fromPort, c.bytes.constData(), n);
}

TEST(ServerDatagram, ClassifiedBySenderStateAndExactBytes) {
    const QByteArray longStop = QByteArray("STOP") + QByteArray(200, 'x');
    const QByteArray longOk = QByteArray("OK") + QByteArray(200, '\0');
    QByteArray offer(static_cast<int>(link::kOfferFixedSize), '\0');
    offer.resize(static_cast<int>(link::EncodeOffer(
        link::Offer{}, false, reinterpret_cast<std::uint8_t*>(offer.data()), offer.size())));
    QByteArray otherVersion = offer;
    otherVersion[2] = 2;
    const Case cases[] = {
        // The handshake's replies, from the server.
        {"ok", true, "192.0.2.7", kPort, "OK", ServerDatagram::Admitted},
        {"no", true, "192.0.2.7", kPort, "NO", ServerDatagram::Refused},
        {"lower-case ok", true, "192.0.2.7", kPort, "ok", ServerDatagram::BadReply},
        {"ok with a line break", true, "192.0.2.7", kPort, "OK\n", ServerDatagram::BadReply},
        {"ok with a nul", true, "192.0.2.7", kPort, QByteArray("OK\0", 3),
         ServerDatagram::BadReply},
        {"empty reply", true, "192.0.2.7", kPort, "", ServerDatagram::BadReply},
        {"long reply beginning with ok", true, "192.0.2.7", kPort, longOk,
         ServerDatagram::BadReply},
        {"stop while handshaking is a bad reply", true, "192.0.2.7", kPort, "STOP",
         ServerDatagram::BadReply},
        // Anyone else while handshaking: not a reply at all.
        {"ok from another port", true, "192.0.2.7", kPort + 1, "OK", ServerDatagram::Dropped},
        {"ok from another host", true, "192.0.2.8", kPort, "OK", ServerDatagram::Dropped},
        {"junk from another host", true, "198.51.100.1", 9, "junk", ServerDatagram::Dropped},
        {"ok from loopback over IPv6", true, "::1", kPort, "OK", ServerDatagram::Dropped},
        {"ok from the IPv4-mapped address", true, "::ffff:192.0.2.7", kPort, "OK",
         ServerDatagram::Dropped},
        // Outside the handshake only the server's exact "STOP" counts.
        {"stop", false, "192.0.2.7", kPort, "STOP", ServerDatagram::Stop},
        {"stop from another port", false, "192.0.2.7", 50005, "STOP", ServerDatagram::Dropped},
        {"stop from another host", false, "192.0.2.70", kPort, "STOP", ServerDatagram::Dropped},
        {"stop from the IPv4-mapped address", false, "::ffff:192.0.2.7", kPort, "STOP",
         ServerDatagram::Dropped},
        {"lower-case stop", false, "192.0.2.7", kPort, "stop", ServerDatagram::Dropped},
        {"stop with a line break", false, "192.0.2.7", kPort, "STOP\r\n", ServerDatagram::Dropped},
        {"stop cut short", false, "192.0.2.7", kPort, "STO", ServerDatagram::Dropped},
        {"long datagram beginning with stop", false, "192.0.2.7", kPort, longStop,
         ServerDatagram::Dropped},
        {"ok outside the handshake", false, "192.0.2.7", kPort, "OK", ServerDatagram::Dropped},
        {"no outside the handshake", false, "192.0.2.7", kPort, "NO", ServerDatagram::Dropped},
        // Messages of the extended link: handed to the link outside the handshake, only from
        // the server; while handshaking they are no "OK".
        {"link message", false, "192.0.2.7", kPort, offer, ServerDatagram::Link},
        {"link message from another port", false, "192.0.2.7", kPort + 1, offer,
         ServerDatagram::Dropped},
        {"link message while handshaking", true, "192.0.2.7", kPort, offer,
         ServerDatagram::BadReply},
        {"link head of another version", false, "192.0.2.7", kPort, otherVersion,
         ServerDatagram::Dropped},
    };
    const ServerEndpoint server{true, kServer, kPort};
    for (const Case& c : cases) EXPECT_EQ(Classify(server, c), c.expected) << c.name;
}

// While the server's address is not known (a host name being looked up, or not found), nobody
// is the server: not even a sender whose address and port happen to match the stale fields.
TEST(ServerDatagram, NobodyIsTheServerWhileItsAddressIsUnknown) {
    const ServerEndpoint unknown{false, kServer, kPort};
    EXPECT_EQ(Classify(unknown, {"stop", false, "192.0.2.7", kPort, "STOP", {}}),
              ServerDatagram::Dropped);
    EXPECT_EQ(Classify(unknown, {"ok", true, "192.0.2.7", kPort, "OK", {}}),
              ServerDatagram::Dropped);
    const ServerEndpoint nullAddress{false, QHostAddress(), 0};
    EXPECT_FALSE(IsFromServer(nullAddress, QHostAddress(), 0));
}

}  // namespace
}  // namespace orvex
