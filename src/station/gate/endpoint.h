#pragma once
// A UDP peer as orvex-keyd keeps it: address family, address bytes and port, comparable and
// copyable without allocation, so the receive thread can keep the admitted client and a table of
// recent strangers in plain fixed storage.

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>

namespace orvex::station {

struct Endpoint {
    std::uint8_t family = 0;  // AF_INET, AF_INET6, or 0 when unset
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;  // host byte order

    bool IsSet() const { return family != 0; }
    bool SameAddress(const Endpoint& other) const {
        return family == other.family && address == other.address;
    }
    bool operator==(const Endpoint& other) const {
        return SameAddress(other) && port == other.port;
    }

    static Endpoint FromSockaddr(const sockaddr* sa, socklen_t length);
    // Fills `storage`; false for an unset endpoint.
    bool ToSockaddr(sockaddr_storage* storage, socklen_t* length) const;
    // "127.0.0.1:50004", "[::1]:50004". Not for real-time code (allocates).
    std::string ToString() const;

    static Endpoint Ipv4(std::uint32_t hostOrderAddress, std::uint16_t port);
};

}  // namespace orvex::station
