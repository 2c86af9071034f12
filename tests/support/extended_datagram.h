#pragma once
// An extended status datagram as a client sends it: 32 ticks of history, a 5 ms tick, the
// newest tick's status byte (or every tick's), signed with `signWith` when one is given. The
// station tests' client side (the gate, the real-time check).

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"

namespace orvex::test {

// The same with the status bytes of all its ticks, oldest first.
inline std::vector<uint8_t> ExtendedDatagram(
    uint64_t sequence, const std::array<uint8_t, link::kDefaultHistory>& history,
    const link::LinkKey* signWith = nullptr) {
    link::StatusDatagram d;
    d.count = link::kDefaultHistory;
    d.tickMicros = 5000;
    d.sequence = sequence;
    std::copy(history.begin(), history.end(), d.history);
    std::vector<uint8_t> out(link::kMaxMessageSize);
    out.resize(link::EncodeStatus(d, signWith != nullptr, out.data(), out.size()));
    if (signWith != nullptr) link::Sign(*signWith, out.data(), out.size());
    return out;
}

inline std::vector<uint8_t> ExtendedDatagram(uint64_t sequence, uint8_t newest = 1,
                                             const link::LinkKey* signWith = nullptr) {
    std::array<uint8_t, link::kDefaultHistory> history{};
    history.back() = newest;
    return ExtendedDatagram(sequence, history, signWith);
}

}  // namespace orvex::test
