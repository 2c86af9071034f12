#include "station/gate/extended_feed.h"

namespace orvex::station {

void ExtendedFeed::Reset() {
    started_ = false;
    lastTick_ = 0;
    counts_ = FeedCounts{};
}

int ExtendedFeed::Take(const link::StatusDatagram& d, std::uint8_t* out, std::uint64_t* firstTick) {
    ++counts_.datagrams;
    if (d.count <= 0 || d.count > link::kMaxHistory) return 0;
    const std::uint64_t oldest = d.sequence >= static_cast<std::uint64_t>(d.count - 1)
                                     ? d.sequence - static_cast<std::uint64_t>(d.count - 1)
                                     : 0;
    std::uint64_t from = oldest;
    // The stream's first datagram brings every tick it carries (the stream starts at tick 0,
    // so that is only more than its own when the first datagrams were lost).
    if (started_) {
        if (d.sequence <= lastTick_) {
            ++counts_.stale;
            return 0;
        }
        if (lastTick_ + 1 < oldest) {
            counts_.lost += oldest - (lastTick_ + 1);
        } else {
            from = lastTick_ + 1;
        }
    }
    int n = 0;
    for (std::uint64_t t = from; t <= d.sequence; ++t) {
        const int status = link::StatusOfTick(d, t);
        out[n++] = static_cast<std::uint8_t>(status < 0 ? 0 : status);
    }
    // Every tick handed on but the datagram's own came late: its datagram was lost or is
    // still on its way.
    counts_.recovered += static_cast<std::uint64_t>(n - 1);
    counts_.ticks += static_cast<std::uint64_t>(n);
    *firstTick = from;
    started_ = true;
    lastTick_ = d.sequence;
    return n;
}

}  // namespace orvex::station
