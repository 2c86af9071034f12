#pragma once
// A status stream's target for tests that stand in for the server link: datagrams on the test's
// own socket `fd` to a peer on 127.0.0.1:`port`, the address known.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

#include "engine/status_stream.h"

namespace orvex::test {

inline SendTarget LoopbackTarget(int fd, std::uint16_t port) {
    SendTarget target;
    target.fd = fd;
    target.resolved = true;
    target.address.sin_family = AF_INET;
    target.address.sin_port = htons(port);
    target.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return target;
}

}  // namespace orvex::test
