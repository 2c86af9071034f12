#pragma once
// The peers and keys the gate's tests send with: the admitted client, another port on its
// host, the session's key and a wrong one. Included by the gate's test files only.

#include <cstdint>

#include "domain/link/link_auth.h"
#include "station/gate/client_gate.h"

namespace orvex::station::gate_peers {

inline const Endpoint kClient = Endpoint::Ipv4(0x7F000001, 40001);
inline const Endpoint kOther = Endpoint::Ipv4(0x7F000001, 40002);

inline link::LinkKey KeyOf(uint8_t fill) {
    link::LinkKey key;
    for (uint8_t& b : key.bytes) b = fill;
    return key;
}
inline const link::LinkKey kSessionKey = KeyOf(0x11);
inline const link::LinkKey kWrongKey = KeyOf(0x22);

}  // namespace orvex::station::gate_peers
