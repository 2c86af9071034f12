#pragma once
// The extended stream in tick order: takes each extended status datagram as it arrives and
// gives back the status bytes of the ticks it is the first to bring, oldest first.
//
// Each datagram repeats the last N ticks, so a datagram that was lost is rebuilt from the next
// one; one that overtook another has already brought the other's ticks, which then bring
// nothing new; a duplicate brings nothing. A gap longer than the history loses the ticks it
// does not carry: those are counted, and the feed goes on from the oldest tick it has.
//
// Pure and allocation-free: the receive thread runs it per datagram.

#include <cstdint>

#include "domain/link/link_messages.h"

namespace orvex::station {

struct FeedCounts {
    std::uint64_t datagrams = 0;
    std::uint64_t ticks = 0;      // ticks handed on
    std::uint64_t recovered = 0;  // ticks whose own datagram never came before a later one
    std::uint64_t lost = 0;       // ticks no datagram carried
    std::uint64_t stale = 0;      // datagrams that brought nothing new (overtaken or duplicated)
};

class ExtendedFeed {
public:
    // A new session: the next datagram's ticks are the first.
    void Reset();

    // Writes the new ticks' status bytes to `out` (room for link::kMaxHistory), oldest first,
    // and returns how many; `*firstTick` is the tick number of out[0].
    int Take(const link::StatusDatagram& datagram, std::uint8_t* out, std::uint64_t* firstTick);

    const FeedCounts& Counts() const { return counts_; }
    // The newest tick handed on; meaningful once Started() is true.
    std::uint64_t LastTick() const { return lastTick_; }
    bool Started() const { return started_; }

private:
    bool started_ = false;
    std::uint64_t lastTick_ = 0;
    FeedCounts counts_;
};

}  // namespace orvex::station
