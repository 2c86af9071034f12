#include "station/gate/endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace orvex::station {

Endpoint Endpoint::FromSockaddr(const sockaddr* sa, socklen_t length) {
    Endpoint e;
    if (sa->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        e.family = AF_INET;
        std::memcpy(e.address.data(), &in->sin_addr, 4);
        e.port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        e.family = AF_INET6;
        std::memcpy(e.address.data(), &in6->sin6_addr, 16);
        e.port = ntohs(in6->sin6_port);
    }
    return e;
}

bool Endpoint::ToSockaddr(sockaddr_storage* storage, socklen_t* length) const {
    std::memset(storage, 0, sizeof *storage);
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(storage);
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_addr, address.data(), 4);
        in->sin_port = htons(port);
        *length = sizeof(sockaddr_in);
        return true;
    }
    if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(storage);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, address.data(), 16);
        in6->sin6_port = htons(port);
        *length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

std::string Endpoint::ToString() const {
    char text[INET6_ADDRSTRLEN] = "?";
    if (family == AF_INET || family == AF_INET6)
        inet_ntop(family, address.data(), text, sizeof text);
    if (family == AF_INET6) return "[" + std::string(text) + "]:" + std::to_string(port);
    return std::string(text) + ":" + std::to_string(port);
}

Endpoint Endpoint::Ipv4(std::uint32_t hostOrderAddress, std::uint16_t port) {
    Endpoint e;
    e.family = AF_INET;
    const std::uint32_t net = htonl(hostOrderAddress);
    std::memcpy(e.address.data(), &net, 4);
    e.port = port;
    return e;
}

}  // namespace orvex::station
