#pragma once
// What the server link makes of one datagram read from its socket: the receive path's decision,
// kept apart from the socket so that it can be checked (and fuzzed) on its own.
//
// Only the server's own address and port are listened to, compared exactly (the link's socket
// is IPv4 only, so every sender is an IPv4 address). While the handshake runs, whatever the
// server sends is its reply: exactly "OK" admits, exactly "NO" refuses, anything else fails the
// handshake. Otherwise only exactly "STOP" means something: it raises the link's STOP flag,
// which stops the link at the keying thread's next step. Everything else is dropped, and a
// stranger's datagram is dropped on its sender alone, without a look at its bytes.
//
// A message of the extended link (domain/link/link_messages.h: an offer, a report, a stop)
// from the server outside the handshake is handed back as Link, for the link to decode; during
// the handshake it is a reply like any other text, and so a failed handshake.
//
// The link reads each datagram into a buffer of the size below, whatever the datagram's length
// (the kernel discards the rest), so a long datagram costs no more than a short one. Both sizes
// are longer than any word above: a long datagram that begins with "OK" or "STOP" is read as
// more bytes than the word and is never taken for it. Outside the handshake the buffer holds the
// longest message of the extended link, so that one is never read cut.

#include <QHostAddress>
#include <QtGlobal>

#include "domain/link/audio_messages.h"
#include "domain/link/link_messages.h"

namespace orvex {

// Bytes read of each datagram while handshaking, and otherwise.
// The longest datagram of the extended link is an audio frame (audio_messages.h).
inline constexpr qint64 kHandshakeReadSize = static_cast<qint64>(
    link::kMaxAudioSize > link::kMaxMessageSize ? link::kMaxAudioSize : link::kMaxMessageSize);
inline constexpr qint64 kStopReadSize = kHandshakeReadSize;

enum class ServerDatagram {
    Dropped,   // from anyone but the server, or the server's but meaning nothing now
    Admitted,  // handshake reply "OK"
    Refused,   // handshake reply "NO"
    BadReply,  // any other handshake reply from the server: the handshake fails
    Stop,      // "STOP" from the server outside the handshake
    Link,      // a message of the extended link from the server outside the handshake
};

// The server as the link knows it. `known` is false while its address is not resolved: then
// nobody is the server.
struct ServerEndpoint {
    bool known = false;
    QHostAddress address;
    quint16 port = 0;
};

// True when `from`:`fromPort` is exactly the server's address and port.
bool IsFromServer(const ServerEndpoint& server, const QHostAddress& from, quint16 fromPort);

// One datagram as read: `bytes` holds the `size` bytes read of it (at most the read size for
// the state, see above). `handshaking`: the link awaits the handshake's reply.
ServerDatagram ClassifyServerDatagram(bool handshaking, const ServerEndpoint& server,
                                      const QHostAddress& from, quint16 fromPort, const char* bytes,
                                      qint64 size);

}  // namespace orvex
