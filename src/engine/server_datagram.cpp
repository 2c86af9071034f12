#include "engine/server_datagram.h"

#include <cstring>

namespace orvex {

namespace {

bool Is(const char* bytes, qint64 size, const char* word) {
    const auto length = static_cast<qint64>(std::strlen(word));
    return size == length && std::memcmp(bytes, word, static_cast<std::size_t>(length)) == 0;
}

}  // namespace

bool IsFromServer(const ServerEndpoint& server, const QHostAddress& from, quint16 fromPort) {
    // Strict: Qt's default comparison would also take "::1" for 127.0.0.1 or an IPv4-mapped
    // address for its IPv4 one. The socket never reports either, but the server is one exact
    // address and port.
    return server.known && fromPort == server.port &&
           from.isEqual(server.address, QHostAddress::StrictConversion);
}

ServerDatagram ClassifyServerDatagram(bool handshaking, const ServerEndpoint& server,
                                      const QHostAddress& from, quint16 fromPort, const char* bytes,
                                      qint64 size) {
    if (!IsFromServer(server, from, fromPort)) return ServerDatagram::Dropped;
    if (handshaking) {
        if (Is(bytes, size, "OK")) return ServerDatagram::Admitted;
        if (Is(bytes, size, "NO")) return ServerDatagram::Refused;
        return ServerDatagram::BadReply;
    }
    if (Is(bytes, size, "STOP")) return ServerDatagram::Stop;
    link::LinkMessageType type{};
    if (size > 0 && link::PeekType(reinterpret_cast<const std::uint8_t*>(bytes),
                                   static_cast<std::size_t>(size), type))
        return ServerDatagram::Link;
    return ServerDatagram::Dropped;
}

}  // namespace orvex
