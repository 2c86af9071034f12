#pragma once
// An extended status datagram as a client sends it: 32 ticks of history, a 5 ms tick, the
// newest tick's status byte, signed with `signWith` when one is given.

#include <cstdint>
#include <vector>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"

namespace orvex::keyd::test {

inline std::vector<uint8_t> ExtendedDatagram(uint64_t sequence, uint8_t newest = 1,
                                             const link::LinkKey* signWith = nullptr) {
    link::StatusDatagram d;
    d.count = link::kDefaultHistory;
    d.tickMicros = 5000;
    d.sequence = sequence;
    d.history[d.count - 1] = newest;
    std::vector<uint8_t> out(link::kMaxMessageSize);
    out.resize(link::EncodeStatus(d, signWith != nullptr, out.data(), out.size()));
    if (signWith != nullptr) link::Sign(*signWith, out.data(), out.size());
    return out;
}

}  // namespace orvex::keyd::test
