#include "engine/server_datagram.h"

#include <string_view>

#include "domain/link/byte_link.h"

namespace orvex {

namespace {

bool Is(const char* bytes, qint64 size, std::string_view word) {
    return size >= 0 && link::IsWord(bytes, static_cast<std::size_t>(size), word);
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
        if (Is(bytes, size, link::kOk)) return ServerDatagram::Admitted;
        if (Is(bytes, size, link::kNo)) return ServerDatagram::Refused;
        return ServerDatagram::BadReply;
    }
    if (Is(bytes, size, link::kStop)) return ServerDatagram::Stop;
    link::LinkMessageType type{};
    if (size > 0 && link::PeekType(reinterpret_cast<const std::uint8_t*>(bytes),
                                   static_cast<std::size_t>(size), type))
        return ServerDatagram::Link;
    return ServerDatagram::Dropped;
}

}  // namespace orvex
