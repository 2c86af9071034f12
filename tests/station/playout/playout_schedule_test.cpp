// The playout schedule with made-up arrival times: the client's cadence restored behind B,
// late bytes counted without drift, lost bytes found, the tick learned, B adapting, and every
// change of the schedule kept inside gaps.

#include "station/playout/playout_schedule.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orvex::station {
namespace {

constexpr int64_t kMs = kNsPerMs;
constexpr int64_t kStart = 1000 * kMs;

struct Sent {
    int64_t sendNs;
    uint8_t status;
};

// A client's stream: one byte per tick from kStart, key pattern repeating every `period` ticks
// with `down` of them down.
std::vector<Sent> Stream(int count, int64_t tick, int period = 20, int down = 6) {
    std::vector<Sent> s;
    for (int i = 0; i < count; ++i) s.push_back({kStart + i * tick, uint8_t(i % period < down)});
    return s;
}

// Arrivals after a random delay in [0, spreadNs], in order (a later byte never overtakes).
std::vector<int64_t> Arrivals(const std::vector<Sent>& sent, int64_t baseNs, int64_t spreadNs,
                              unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int64_t> delay(0, spreadNs);
    std::vector<int64_t> at;
    int64_t last = 0;
    for (const Sent& s : sent) {
        last = std::max(last, s.sendNs + baseNs + delay(rng));
        at.push_back(last);
    }
    return at;
}

std::vector<ArrivalInfo> Feed(PlayoutSchedule& schedule, const std::vector<Sent>& sent,
                              const std::vector<int64_t>& at) {
    std::vector<ArrivalInfo> infos;
    for (size_t i = 0; i < sent.size(); ++i) {
        infos.push_back(schedule.Arrive(at[i], sent[i].status));
        while (!schedule.Empty() && schedule.Front().dueNs <= at[i]) schedule.Pop();
    }
    return infos;
}

TEST(PlayoutSchedule, ZeroDelayPlaysEveryByteOnArrival) {
    PlayoutSchedule schedule(PlayoutSettings{});
    const auto sent = Stream(100, 5 * kMs);
    const auto at = Arrivals(sent, kMs, 20 * kMs, 1);
    const auto infos = Feed(schedule, sent, at);
    for (size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].dueNs, at[i]);
        EXPECT_FALSE(infos[i].late);
    }
}

TEST(PlayoutSchedule, FixedDelayRestoresTheCadenceUnderJitter) {
    PlayoutSettings settings;
    settings.fixedNs = 30 * kMs;
    settings.tickNs = 5 * kMs;
    PlayoutSchedule schedule(settings);
    // Jitter of up to 20 ms; the first byte happened to take the fastest path. (Less than the
    // base window of two seconds: after it the base follows the paths actually seen.)
    const auto sent = Stream(300, 5 * kMs);
    auto at = Arrivals(sent, kMs, 20 * kMs, 2);
    at[0] = sent[0].sendNs + kMs;
    const auto infos = Feed(schedule, sent, at);
    EXPECT_EQ(infos[0].dueNs, at[0] + 30 * kMs);  // the first byte at its arrival + B
    for (size_t i = 1; i < infos.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(infos[i].late);
        EXPECT_EQ(infos[i].dueNs - infos[0].dueNs, sent[i].sendNs - sent[0].sendNs);
    }
}

TEST(PlayoutSchedule, LateBytesPlayAtOnceAndTheCadenceDoesNotDrift) {
    PlayoutSettings settings;
    settings.fixedNs = 10 * kMs;
    settings.tickNs = 5 * kMs;
    PlayoutSchedule schedule(settings);
    const auto sent = Stream(200, 5 * kMs);
    std::vector<int64_t> at;
    for (const Sent& s : sent) at.push_back(s.sendNs + kMs);
    // Bytes 50..53 are held up and arrive together 12 ms after the slot of byte 53; the bytes
    // after them cannot overtake them.
    for (int i = 50; i <= 53; ++i) at[size_t(i)] = sent[53].sendNs + kMs + 12 * kMs;
    for (size_t i = 54; i < at.size(); ++i) at[i] = std::max(at[i], at[i - 1]);
    const auto infos = Feed(schedule, sent, at);
    int late = 0;
    for (size_t i = 0; i < infos.size(); ++i) late += infos[i].late;
    EXPECT_EQ(late, 4);
    // The late ones play from their arrival, half a tick apart, never two at one instant, and
    // the next few catch up at the same pace.
    EXPECT_EQ(infos[50].dueNs, at[50]);
    for (int i = 51; i <= 55; ++i)
        EXPECT_EQ(infos[size_t(i)].dueNs - infos[size_t(i - 1)].dueNs, 5 * kMs / 2);
    // Then exactly on the original cadence again.
    for (size_t i = 57; i < infos.size(); ++i)
        EXPECT_EQ(infos[i].dueNs - infos[0].dueNs, sent[i].sendNs - sent[0].sendNs) << i;
}

TEST(PlayoutSchedule, ALostByteCostsOneTickNotTheRestOfTheStream) {
    PlayoutSettings settings;
    settings.fixedNs = 20 * kMs;
    settings.tickNs = 5 * kMs;
    PlayoutSchedule schedule(settings);
    auto sent = Stream(700, 5 * kMs);
    std::vector<int64_t> at;
    for (const Sent& s : sent) at.push_back(s.sendNs + 2 * kMs);
    // Byte 100 never arrives.
    const int64_t first = at[0] + 20 * kMs;
    sent.erase(sent.begin() + 100);
    at.erase(at.begin() + 100);
    const auto infos = Feed(schedule, sent, at);
    int lost = 0;
    for (const ArrivalInfo& info : infos) lost += info.lostTicks;
    EXPECT_EQ(lost, 1);
    // Found within two blocks of bytes, the tick is taken back in the next gap: from then on
    // every byte is on its own slot again.
    for (size_t i = 450; i < infos.size(); ++i)
        EXPECT_EQ(infos[i].dueNs - first, sent[i].sendNs - sent[0].sendNs) << i;
}

TEST(PlayoutSchedule, LearnsTheClientsTickThroughJitter) {
    for (int64_t tickMs : {1, 2, 5, 10}) {
        for (int64_t spreadMs : {0, 20}) {
            SCOPED_TRACE(testing::Message() << tickMs << " ms tick, jitter " << spreadMs);
            PlayoutSettings settings;
            settings.fixedNs = 40 * kMs;
            PlayoutSchedule schedule(settings);
            const auto sent = Stream(int(6000 / tickMs), tickMs * kMs);
            const auto infos = Feed(schedule, sent, Arrivals(sent, kMs, spreadMs * kMs, 3));
            EXPECT_TRUE(schedule.TickKnown());
            EXPECT_EQ(schedule.TickNs(), tickMs * kMs);
        }
    }
}

TEST(PlayoutSchedule, AdaptiveDelayStartsHighRisesAtOnceAndFallsOnlyBetweenOvers) {
    PlayoutSettings settings;
    settings.adaptive = true;
    settings.floorNs = 5 * kMs;
    settings.ceilingNs = 60 * kMs;
    settings.tickNs = 5 * kMs;
    PlayoutSchedule schedule(settings);
    // Overs of one second (dots and gaps of 50 ms) with a second of silence between them. The
    // network is quiet, then jitters by up to 30 ms from 6 s to 8 s, then is quiet again.
    std::vector<Sent> sent;
    for (int i = 0; i < 12000; ++i) {
        const bool keying = i % 400 < 200;
        sent.push_back({kStart + i * 5 * kMs, uint8_t(keying && (i / 10) % 2)});
    }
    std::vector<int64_t> at = Arrivals(sent, kMs, 0, 4);
    const auto noisy = Arrivals(sent, kMs, 30 * kMs, 5);
    for (size_t i = 1200; i < 1600; ++i) at[i] = std::max(noisy[i], at[i - 1]);
    for (size_t i = 1600; i < at.size(); ++i) at[i] = std::max(at[i], at[i - 1]);

    std::vector<int64_t> delay;
    std::vector<ArrivalInfo> infos;
    for (size_t i = 0; i < sent.size(); ++i) {
        infos.push_back(schedule.Arrive(at[i], sent[i].status));
        while (!schedule.Empty() && schedule.Front().dueNs <= at[i]) schedule.Pop();
        delay.push_back(schedule.DelayNs());
    }
    EXPECT_EQ(delay[0], 60 * kMs);                                // unmeasured: the ceiling
    EXPECT_LE(delay[1199], 5 * kMs + PlayoutSchedule::kGuardNs);  // fell in the silences
    EXPECT_GE(delay[1599], 20 * kMs);                             // the peak was taken
    EXPECT_LE(delay[1599], 60 * kMs);                             // within the ceiling
    EXPECT_GT(delay[1600 + 400], delay[1599] / 2);                // held, then falls slowly
    EXPECT_LT(delay.back(), 10 * kMs);                            // a minute later: down
    for (size_t i = 1; i < infos.size(); ++i) {
        const bool inOver = i % 400 > 10 && i % 400 < 200;  // from its first key-down
        // Within an over the delay never falls (it may rise, when the jitter does).
        if (inOver && !infos[i].late) {
            EXPECT_GE(delay[i], delay[i - 1]) << i;
        }
        // After a key-down byte the next one is never due more than a tick later (unless it
        // came late): no mark is stretched. Never two bytes closer than half a tick.
        if ((sent[i - 1].status & 1) && !infos[i].late) {
            EXPECT_LE(infos[i].dueNs - infos[i - 1].dueNs, 5 * kMs) << i;
        }
        EXPECT_GE(infos[i].dueNs - infos[i - 1].dueNs, 5 * kMs / 2) << i;
    }
}

TEST(PlayoutSchedule, AStreamThatStopsAndStartsAgainIsANewBurst) {
    PlayoutSettings settings;
    settings.fixedNs = 20 * kMs;
    settings.tickNs = 5 * kMs;
    PlayoutSchedule schedule(settings);
    auto sent = Stream(100, 5 * kMs);
    std::vector<int64_t> at;
    for (const Sent& s : sent) at.push_back(s.sendNs + kMs);
    auto infos = Feed(schedule, sent, at);
    EXPECT_TRUE(infos[0].burstStart);
    // Five seconds later, with a slower path.
    const ArrivalInfo again = schedule.Arrive(at.back() + 5000 * kMs, 0x01);
    EXPECT_TRUE(again.burstStart);
    EXPECT_EQ(again.dueNs, at.back() + 5000 * kMs + 20 * kMs);
}

TEST(PlayoutSchedule, PostponeMovesTheLastByteAndEverySlotAfterIt) {
    PlayoutSettings settings;
    settings.fixedNs = 10 * kMs;
    settings.tickNs = 5 * kMs;
    PlayoutSchedule schedule(settings);
    schedule.Arrive(kStart, 0);
    const ArrivalInfo b = schedule.Arrive(kStart + 5 * kMs, 1);
    schedule.PostponeLast(7 * kMs);
    EXPECT_EQ(schedule.FirstKeyDownDueNs(), b.dueNs + 7 * kMs);
    const ArrivalInfo c = schedule.Arrive(kStart + 10 * kMs, 1);
    EXPECT_EQ(c.dueNs, b.dueNs + 7 * kMs + 5 * kMs);
}

}  // namespace
}  // namespace orvex::station
