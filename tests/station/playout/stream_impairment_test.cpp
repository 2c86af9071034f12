// Both streams through a jittery, lossy path, measured as an operator hears them: every mark and
// gap the schedule plays is compared with the length it was sent with.
//
// The design's stream: lost bytes are found and counted one for one, and cost the element they
// fall in rather than every element after them; the first element after connecting keeps its
// length while the tick is still being learned. The extended stream: B holds room for the longest
// run of lost datagrams seen, the base never moves S inside an over, and whatever a late tick
// still lengthens is counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "station/gate/extended_feed.h"
#include "station/playout/playout_schedule.h"

namespace orvex::station {
namespace {

constexpr int64_t kMs = kNsPerMs;
constexpr int64_t kTick = 5 * kMs;
constexpr int64_t kStart = 1000 * kMs;

// `idle` key-up ticks, then "PARIS " `words` times at a unit of 10 ticks (24 wpm at 5 ms) in
// overs of four words with a second and a half of silence after each.
std::vector<uint8_t> Keying(int idle, int words) {
    std::vector<uint8_t> t(size_t(idle), 0);
    const std::string paris = ".--. .- .-. .. ...";
    for (int w = 0; w < words; ++w) {
        for (char c : paris) {
            if (c == ' ') {
                t.insert(t.end(), 20, 0);  // with the element gap: a letter gap of 3 units
                continue;
            }
            t.insert(t.end(), c == '.' ? 10 : 30, 1);
            t.insert(t.end(), 10, 0);
        }
        t.insert(t.end(), 60, 0);  // a word gap of 7 units
        if (w % 4 == 3) t.insert(t.end(), 300, 0);
    }
    t.insert(t.end(), 200, 0);
    return t;
}

struct Played {
    uint64_t tick;  // the sender's tick the byte carried
    int64_t dueNs;
    uint8_t status;
};

// Marks and gaps of the sent ticks against the played ones (silences between overs left out):
// how many came out more than 0.2 ms off, and how many of those held no lost tick. -1 when an
// element was lost or split.
struct Elements {
    int off = 0;
    int offWithoutLoss = 0;
};

Elements Compare(const std::vector<uint8_t>& ticks, const std::vector<Played>& played,
                 const std::vector<uint64_t>& lost) {
    std::vector<uint64_t> sentEdges;
    for (size_t i = 1; i < ticks.size(); ++i)
        if (ticks[i] != ticks[i - 1]) sentEdges.push_back(i);
    std::vector<int64_t> playedEdges;
    uint8_t state = 0;
    for (const Played& p : played) {
        if ((p.status & 1) != state) playedEdges.push_back(p.dueNs);
        state = p.status & 1;
    }
    Elements e;
    if (sentEdges.size() != playedEdges.size()) return Elements{-1, -1};
    for (size_t k = 1; k < sentEdges.size(); ++k) {
        const int64_t sent = int64_t(sentEdges[k] - sentEdges[k - 1]) * kTick;
        const int64_t got = playedEdges[k] - playedEdges[k - 1];
        // A silence between overs is where the delay may change; nobody hears it.
        if (std::abs(got - sent) <= kMs / 5 || sent >= PlayoutSchedule::kFallAfterNs) continue;
        ++e.off;
        const bool holdsLoss = std::any_of(lost.begin(), lost.end(), [&](uint64_t t) {
            return t + 1 >= sentEdges[k - 1] && t <= sentEdges[k];
        });
        if (!holdsLoss) ++e.offWithoutLoss;
    }
    return e;
}

// ---- the design's stream ----------------------------------------------------------------

struct DesignRun {
    std::vector<Played> played;
    int counted = 0;  // lost ticks the schedule found
    int late = 0;
};

// One byte per tick, sent on the tick from kStart, delayed by 1 ms plus a uniform jitter in
// [0, spread] without overtaking, `lost` never arriving.
DesignRun PlayDesign(const std::vector<uint8_t>& ticks, int64_t spreadNs, unsigned seed,
                     const std::vector<uint64_t>& lost, int64_t givenTickNs) {
    PlayoutSettings settings;
    settings.adaptive = true;
    settings.tickNs = givenTickNs;
    PlayoutSchedule schedule(settings);
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int64_t> jitter(0, spreadNs);
    DesignRun run;
    int64_t last = 0;
    for (uint64_t i = 0; i < ticks.size(); ++i) {
        const int64_t at = std::max(last, kStart + int64_t(i) * kTick + kMs + jitter(rng));
        if (std::find(lost.begin(), lost.end(), i) != lost.end()) continue;
        last = at;
        const ArrivalInfo info = schedule.Arrive(at, ticks[i]);
        run.counted += info.lostTicks;
        run.late += info.late ? 1 : 0;
        run.played.push_back({i, info.dueNs, ticks[i]});
        while (!schedule.Empty() && schedule.Front().dueNs <= at) schedule.Pop();
    }
    return run;
}

struct LossCase {
    const char* name;
    int64_t spreadMs;
    std::vector<uint64_t> lost;
    int64_t givenTickNs;  // 0: learned
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

// Every `every` ticks from `from`, `count` of them.
std::vector<uint64_t> Spaced(uint64_t from, uint64_t every, int count) {
    std::vector<uint64_t> out;
    for (int i = 0; i < count; ++i) out.push_back(from + uint64_t(i) * every);
    return out;
}

class DesignLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(DesignLoss, EveryLostByteIsCountedAndCostsItsOwnElement) {
    const LossCase& c = GetParam();
    const std::vector<uint8_t> ticks = Keying(600, 12);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const DesignRun run = PlayDesign(ticks, c.spreadMs * kMs, seed, c.lost, c.givenTickNs);
        // Found from the arrival times alone: two losses close together may be taken for one
        // while a third is still on its way, so one either way is allowed.
        EXPECT_NEAR(run.counted, int(c.lost.size()), 1);
        const Elements e = Compare(ticks, run.played, c.lost);
        ASSERT_GE(e.off, 0) << "an element was lost or split";
        // A lost byte may cost its own element, and a gap where its tick is given back when the
        // margin needs it; never the elements after it.
        EXPECT_LE(e.offWithoutLoss, int(c.lost.size())) << "off " << e.off;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesignLoss,
    ::testing::Values(
        // The probe's case: 22 bytes lost behind 20 ms of jitter, one in about a hundred.
        LossCase{"TwentyTwoUnderJitter", 20, Spaced(700, 97, 22), 5 * kMs},
        LossCase{"TwentyTwoUnderJitterTickLearned", 20, Spaced(700, 97, 22), 0},
        LossCase{"SparseUnderJitter", 20, Spaced(900, 400, 6), 5 * kMs},
        LossCase{"PairsUnderJitter", 20, {1000, 1001, 1400, 1401, 1800, 1801, 2200, 2201}, 5 * kMs},
        LossCase{"QuietPath", 0, Spaced(650, 150, 20), 5 * kMs}),
    [](const auto& info) { return std::string(info.param.name); });

// With the tick learned from the stream, the first element after connecting comes out at its
// sent length, however soon it follows the connection.
struct FirstCase {
    const char* name;
    int idle;  // key-up ticks before the first key-down
    int64_t spreadMs;
};

void PrintTo(const FirstCase& c, std::ostream* os) { *os << c.name; }

class FirstElement : public ::testing::TestWithParam<FirstCase> {};

TEST_P(FirstElement, KeepsItsLengthWhileTheTickIsLearned) {
    const FirstCase& c = GetParam();
    const std::vector<uint8_t> ticks = Keying(c.idle, 2);
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const DesignRun run = PlayDesign(ticks, c.spreadMs * kMs, seed, {}, 0);
        const Elements e = Compare(ticks, run.played, {});
        EXPECT_EQ(e.off, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstElement,
                         ::testing::Values(FirstCase{"AtOnce", 2, 20},
                                           FirstCase{"After50ms", 10, 20},
                                           FirstCase{"After25ms", 5, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the extended stream ------------------------------------------------------------------

struct ExtendedCase {
    const char* name;
    int64_t baseMs;
    int64_t spreadMs;  // uniform, each datagram its own delay (they overtake)
    std::vector<std::pair<uint64_t, int>> bursts;  // first datagram lost, how many in a row
    // Marks and gaps the late ticks must lengthen (each one counted by the schedule); -1: the
    // case is only held to "every element off is counted".
    int off = 0;
    int idle = 600;
};

void PrintTo(const ExtendedCase& c, std::ostream* os) { *os << c.name; }

class ExtendedImpairment : public ::testing::TestWithParam<ExtendedCase> {};

TEST_P(ExtendedImpairment, EveryMarkAndGapAtItsSentLengthOrCounted) {
    const ExtendedCase& c = GetParam();
    const std::vector<uint8_t> ticks = Keying(c.idle, 12);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<int64_t> jitter(0, c.spreadMs * kMs);
        struct Datagram {
            int64_t at;
            uint64_t sequence;
        };
        std::vector<Datagram> datagrams;
        for (uint64_t s = 0; s < ticks.size(); ++s) {
            const bool lost = std::any_of(c.bursts.begin(), c.bursts.end(), [&](const auto& b) {
                return s >= b.first && s < b.first + uint64_t(b.second);
            });
            const int64_t at = kStart + int64_t(s) * kTick + c.baseMs * kMs + jitter(rng);
            if (!lost) datagrams.push_back({at, s});
        }
        std::stable_sort(datagrams.begin(), datagrams.end(),
                         [](const Datagram& a, const Datagram& b) { return a.at < b.at; });
        PlayoutSettings settings;
        settings.adaptive = true;
        settings.ceilingNs = 200 * kMs;
        PlayoutSchedule schedule(settings);
        ExtendedFeed feed;
        std::vector<Played> played;
        int stretched = 0;
        for (const Datagram& d : datagrams) {
            link::StatusDatagram sd;
            sd.count = link::kDefaultHistory;
            sd.tickMicros = uint16_t(kTick / kNsPerUs);
            sd.sequence = d.sequence;
            for (int i = 0; i < sd.count; ++i) {
                const int64_t t = int64_t(d.sequence) - (sd.count - 1) + i;
                sd.history[i] = t < 0 ? 0 : ticks[size_t(t)];
            }
            uint8_t bytes[link::kMaxHistory];
            uint64_t first = 0;
            const int n = feed.Take(sd, bytes, &first);
            for (int i = 0; i < n; ++i) {
                const ArrivalInfo info =
                    schedule.ArriveTick(d.at, first + uint64_t(i), kTick, bytes[i]);
                stretched += info.stretchedNs > 0 ? 1 : 0;
                played.push_back({first + uint64_t(i), info.dueNs, bytes[i]});
            }
            while (!schedule.Empty() && schedule.Front().dueNs <= d.at) schedule.Pop();
        }
        const Elements e = Compare(ticks, played, {});
        // Whatever came out off its length is counted: a green mark means nothing was.
        EXPECT_EQ(e.off, stretched);
        if (c.off >= 0) EXPECT_EQ(e.off, c.off);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedImpairment,
    ::testing::Values(
        // A long, jittery path: the lowest arrival of a two-second window wanders by tenths of
        // a millisecond, and must not move S inside an over.
        ExtendedCase{"FarAndJittery", 80, 80, {}},
        // A burst of five in the idle before the text; then, on a quiet path, bursts twice as
        // long in the text, which B holds room for.
        ExtendedCase{"LongerBurstInTheText", 0, 0, {{300, 5}, {1200, 10}, {2400, 10}}},
        // Under jitter, runs in the text as long as the longest of the idle, at any jitter.
        ExtendedCase{"BurstsUnderJitter", 10, 20, {{300, 5}, {1000, 5}, {1700, 4}, {3400, 5}}},
        // A clean path (B at its floor) meets its first bursts inside the over. Inside a dash
        // (ticks 620..649 and 660..689 are the dashes of the first "P", 1700..1729 the "I"'s
        // gap... see Keying) the late ticks keep the key down: nothing is lengthened, and the
        // delay does not rise in the next gap.
        ExtendedCase{"FirstBurstsInsideDashes", 0, 0, {{623, 8}, {662, 16}}, 0},
        // A burst of 10 lost from the dot gap 610..619 of the first "P" over the key-down of
        // tick 620, which comes some 9 ms late (the first over holds room for 5 only): only the
        // gap before it is longer (counted); the dash keeps its length, and so does every later
        // element. A burst of 5 there is covered, and one wholly inside the gap costs nothing.
        ExtendedCase{"FirstBurstOverAKeyDown", 0, 0, {{617, 10}}, 1},
        ExtendedCase{"FirstShortBurstOverAKeyDown", 0, 0, {{617, 5}}, 0},
        ExtendedCase{"FirstBurstInsideADotGap", 0, 0, {{611, 5}}, 0},
        // Bursts up to the longest the history rebuilds, at random places of the text, under
        // jitter: whatever they lengthen is counted.
        ExtendedCase{"BurstsUpTo31", 2, 4, {{700, 8}, {1500, 16}, {2300, 24}, {3100, 31}}, -1},
        // The text begins right after the stream does: nothing measured yet.
        ExtendedCase{"KeyingAtOnceUnderJitter", 10, 20, {}, -1, 20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvex::station
