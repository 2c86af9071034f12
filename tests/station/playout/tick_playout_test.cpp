// The extended stream played by tick number: whatever the network did to the datagrams (lost,
// overtaken, duplicated, held back), every tick the redundancy carried is due at its own time,
// S + k * T; ticks nobody carried are counted and skipped; ticks that came after their time are
// counted late. A late tick that keeps the key moves nothing; one that changes it lengthens the
// element before it, counted, and every later tick moves by exactly that lateness, so the
// element after it keeps its length.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "station/gate/extended_feed.h"
#include "station/playout/playout_schedule.h"

namespace orvex::station {
namespace {

constexpr int64_t kTick = 5 * kNsPerMs;
constexpr int64_t kDelay = 40 * kNsPerMs;

// Key down on ticks 10..19 and 30..39: two elements.
uint8_t StatusOf(uint64_t t) { return ((t >= 10 && t < 20) || (t >= 30 && t < 40)) ? 0x01 : 0x00; }

link::StatusDatagram Datagram(uint64_t sequence) {
    link::StatusDatagram d;
    d.count = link::kMinHistory;
    d.tickMicros = 5000;
    d.sequence = sequence;
    for (int i = 0; i < d.count; ++i) {
        const int64_t t = int64_t(sequence) - (d.count - 1) + i;
        d.history[i] = t < 0 ? 0 : StatusOf(uint64_t(t));
    }
    return d;
}

struct Sent {
    uint64_t sequence;
    int64_t atMs;  // arrival, from the first arrival
};

struct TickCase {
    const char* name;
    std::vector<Sent> arrivals;
    std::vector<uint64_t> missing;  // ticks never played
    uint64_t late;
    int marksStretched = 0;  // by a late key-up
    int64_t stretchedMs = 0;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

// Datagrams 0..49 sent every tick and arriving 0.5 ms after they were sent, then `edit`.
std::vector<Sent> Clean() {
    std::vector<Sent> out;
    for (uint64_t s = 0; s < 50; ++s) out.push_back({s, int64_t(s) * 5});
    return out;
}
std::vector<Sent> Without(std::vector<Sent> v, std::vector<uint64_t> lost) {
    std::erase_if(v, [&](const Sent& s) {
        return std::find(lost.begin(), lost.end(), s.sequence) != lost.end();
    });
    return v;
}
std::vector<Sent> Swapped(std::vector<Sent> v, size_t i) {
    std::swap(v[i].sequence, v[i + 1].sequence);
    return v;
}
std::vector<Sent> Twice(std::vector<Sent> v, size_t i) {
    v.insert(v.begin() + long(i) + 1, v[i]);
    return v;
}
std::vector<Sent> HeldBack(std::vector<Sent> v, uint64_t from, int64_t untilMs) {
    // Datagrams from `from` on that were sent before untilMs arrive together at untilMs.
    for (Sent& s : v)
        if (s.sequence >= from) s.atMs = std::max(s.atMs, untilMs);
    std::stable_sort(v.begin(), v.end(),
                     [](const Sent& a, const Sent& b) { return a.atMs < b.atMs; });
    return v;
}

class TickPlayout : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickPlayout, EveryCarriedTickIsDueAtItsOwnTime) {
    const TickCase& c = GetParam();
    PlayoutSettings settings;
    settings.fixedNs = kDelay;
    PlayoutSchedule schedule(settings);
    ExtendedFeed feed;
    const int64_t t0 = 1000 * kNsPerMs;
    uint64_t late = 0;
    int64_t lost = 0;
    int marks = 0, gaps = 0;
    int64_t shift = 0;  // how far S has moved for late changes of the key
    std::vector<std::pair<uint64_t, QueuedByte>> played;
    for (const Sent& s : c.arrivals) {
        uint8_t bytes[link::kMaxHistory];
        uint64_t first = 0;
        const int64_t now = t0 + s.atMs * kNsPerMs;
        const int n = feed.Take(Datagram(s.sequence), bytes, &first);
        for (int i = 0; i < n; ++i) {
            const uint64_t tick = first + uint64_t(i);
            const ArrivalInfo info = schedule.ArriveTick(now, tick, kTick, bytes[i]);
            late += info.late ? 1 : 0;
            lost += info.lostTicks;
            shift += info.stretchedNs;
            if (info.stretchedNs > 0) (info.markStretched ? marks : gaps) += 1;
            const int64_t slot = t0 + kDelay + int64_t(tick) * kTick + shift;
            if (info.late && info.stretchedNs == 0) {
                EXPECT_EQ(info.dueNs, now) << "tick " << tick << ": a late tick is played at once";
            } else {
                EXPECT_EQ(info.dueNs, slot) << "tick " << tick << ": at its own time";
            }
            played.push_back({tick, QueuedByte{info.dueNs, bytes[i]}});
        }
    }
    std::vector<uint64_t> missing;
    uint64_t next = 0;
    int64_t lastDue = 0;
    for (const auto& [tick, q] : played) {
        while (next < tick) missing.push_back(next++);
        next = tick + 1;
        EXPECT_EQ(q.status, StatusOf(tick)) << "tick " << tick;
        EXPECT_GE(q.dueNs, lastDue) << "tick " << tick << ": in order";
        lastDue = q.dueNs;
    }
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(uint64_t(lost), uint64_t(c.missing.size()));
    EXPECT_EQ(late, c.late);
    EXPECT_EQ(marks, c.marksStretched);
    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(shift, c.stretchedMs * kNsPerMs);
}

INSTANTIATE_TEST_SUITE_P(
    Network, TickPlayout,
    ::testing::Values(
        TickCase{"Clean", Clean(), {}, 0}, TickCase{"OneLost", Without(Clean(), {12}), {}, 0},
        // Covered by the redundancy and by the 40 ms delay: all on time.
        TickCase{"BurstOf7LostInAnElement", Without(Clean(), {11, 12, 13, 14, 15, 16, 17}), {}, 0},
        // Covered by the redundancy, not by the delay: ticks 11..17 come late.
        TickCase{"BurstOf15Lost",
                 Without(Clean(), {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}),
                 {},
                 7},
        TickCase{"Reordered", Swapped(Swapped(Clean(), 14), 31), {}, 0},
        TickCase{"Duplicated", Twice(Twice(Clean(), 3), 33), {}, 0},
        // Everything from tick 20 on held until 200 ms: tick 20, the key-up due at 140 ms,
        // comes 60 ms late, so the mark before it is 60 ms long; every later tick, carried at
        // the same moment, keeps its length 60 ms later.
        TickCase{"HeldBackPastTheirTime", HeldBack(Clean(), 20, 200), {}, 1, 1, 60},
        // 20 in a row lost with a history of 16: ticks 13..17 are gone for good (the key stays
        // down), 18 and 19 (key down, due at 130 and 135 ms, carried at 165 ms) come late and
        // change nothing, and the key-up of tick 20 (due at 140 ms) lengthens the mark by 25 ms.
        TickCase{"BurstLongerThanTheHistory",
                 Without(Clean(), {13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                   23, 24, 25, 26, 27, 28, 29, 30, 31, 32}),
                 {13, 14, 15, 16, 17},
                 3,
                 1,
                 25}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvex::station
