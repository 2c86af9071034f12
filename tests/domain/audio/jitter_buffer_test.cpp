#include "domain/audio/jitter_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace orvex::audio {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kFrame = 5 * kMs;
// The station's clock runs this far ahead of ours: only differences of times may matter.
constexpr std::int64_t kClockOffset = 123456789 * kMs;
constexpr std::int64_t kPath = 20 * kMs;

// A stream played through the buffer frame by frame, as the output's callback does: frames
// become available at their arrival, and the player asks for the next one at each boundary.
struct PlayRun {
    struct Arrival {
        std::int64_t atNs;
        std::uint32_t sequence;
        bool copy;
    };
    std::vector<Arrival> arrivals;  // sorted by time when played
    std::function<bool(std::int64_t)> quiet = [](std::int64_t) { return false; };
    std::int64_t floorNs = 0;  // what the player's own block adds (SetFloorNs)

    // What the player did, frame by frame.
    std::vector<JitterBuffer::Kind> kinds;
    std::vector<std::int64_t> played;    // sequences played, in order
    std::vector<std::int64_t> playedAt;  // start of each played frame minus its capture
    std::vector<std::int64_t> stepAt;    // start of every step
    JitterCounts counts;

    static std::int64_t Capture(std::int64_t seq) { return kClockOffset + seq * kFrame; }

    // Each datagram carries frame k and a copy of k - 1, arriving at `arrive(k)` (or never,
    // when it returns -1).
    void Datagrams(int frames, const std::function<std::int64_t(int)>& arrive) {
        for (int k = 0; k < frames; ++k) {
            const std::int64_t at = arrive(k);
            if (at < 0) continue;
            arrivals.push_back({at, static_cast<std::uint32_t>(k), false});
            if (k > 0) arrivals.push_back({at, static_cast<std::uint32_t>(k - 1), true});
        }
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const Arrival& a, const Arrival& b) { return a.atNs < b.atNs; });
    }

    void Play(std::int64_t untilNs) {
        JitterBuffer buffer(kFrame);
        buffer.SetFloorNs(floorNs);
        const std::uint8_t packet[4] = {1, 2, 3, 4};
        std::size_t next = 0;
        std::int64_t t = arrivals.empty() ? 0 : arrivals.front().atNs;
        while (t < untilNs) {
            while (next < arrivals.size() && arrivals[next].atNs <= t) {
                const Arrival& a = arrivals[next++];
                buffer.Insert(a.sequence, Capture(a.sequence) - kClockOffset + kClockOffset, a.atNs,
                              packet, sizeof packet, a.copy);
            }
            const JitterBuffer::Step s = buffer.Next(t);
            stepAt.push_back(t);
            kinds.push_back(s.kind);
            switch (s.kind) {
                case JitterBuffer::Kind::Idle:
                    t += kMs;  // the callback asks again at its next block
                    continue;
                case JitterBuffer::Kind::Wait:
                    t += s.waitNs;
                    continue;
                case JitterBuffer::Kind::Play:
                    if (s.mayDrop && quiet(s.sequence)) {
                        buffer.Drop();
                        continue;  // the next frame takes its place at the same sample
                    }
                    played.push_back(s.sequence);
                    playedAt.push_back(t - Capture(s.sequence));
                    break;
                default:
                    break;
            }
            t += kFrame;
        }
        counts = buffer.Counts();
    }

    int Count(JitterBuffer::Kind kind) const {
        return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
    }
};

std::int64_t Clean(int k) {
    return PlayRun::Capture(k) - kClockOffset + kClockOffset + kFrame + kPath;
}

TEST(JitterBufferTest, CleanPathPlaysEveryFrameInOrderAtOneDelay) {
    PlayRun run;
    run.Datagrams(400, Clean);
    run.Play(Clean(399) + 2 * kMs);
    ASSERT_EQ(run.played.size(), 400u);
    for (std::size_t i = 0; i < run.played.size(); ++i) ASSERT_EQ(run.played[i], (std::int64_t)i);
    // Capture to start: the frame, the path, the guard; the same for every frame, to the ns.
    for (const std::int64_t d : run.playedAt) ASSERT_EQ(d, kFrame + kPath + JitterBuffer::kGuardNs);
    EXPECT_EQ(run.counts.lost, 0u);
    EXPECT_EQ(run.counts.stretched, 0u);
    EXPECT_EQ(run.counts.late, 0u);
    EXPECT_EQ(run.counts.duplicates, 0u) << "the copies of played frames are no duplicates";
}

// The player's own block (the floor) is known exactly and gets no margin; the path's spread
// above it gets an eighth more, for a peak it has not shown yet. On a clean path behind a block
// the cushion is the block and the guard, nothing else.
TEST(JitterBufferTest, OnlyThePathsSpreadAboveTheFloorGetsTheEighth) {
    const struct {
        const char* name;
        std::int64_t floorNs;
        std::int64_t spreadNs;  // every 7th frame this much later
        std::int64_t cushionNs;
    } cases[] = {
        {"clean, no block", 0, 0, JitterBuffer::kGuardNs},
        {"clean behind a block", 2 * kMs, 0, 2 * kMs + JitterBuffer::kGuardNs},
        {"spread within the block", 2 * kMs, kMs, 2 * kMs + JitterBuffer::kGuardNs},
        {"spread beyond the block", 2 * kMs, 10 * kMs,
         10 * kMs + 8 * kMs / 8 + JitterBuffer::kGuardNs},
    };
    const std::uint8_t packet[4] = {1, 2, 3, 4};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto arrive = [&](int k) { return Clean(k) + (k % 7 == 3 ? c.spreadNs : 0); };
        JitterBuffer buffer(kFrame);
        buffer.SetFloorNs(c.floorNs);
        for (int k = 0; k < 100; ++k)
            buffer.Insert(static_cast<std::uint32_t>(k), PlayRun::Capture(k), arrive(k), packet,
                          sizeof packet, false);
        EXPECT_EQ(buffer.TargetNs(), c.cushionNs);
        if (c.spreadNs > c.floorNs) continue;  // played: the cushion grows by whole frames
        PlayRun run;
        run.floorNs = c.floorNs;
        run.Datagrams(1000, arrive);
        run.Play(Clean(999) + c.cushionNs + kMs);
        ASSERT_EQ(run.played.size(), 1000u);
        for (const std::int64_t d : run.playedAt) ASSERT_EQ(d, kFrame + kPath + c.cushionNs);
        EXPECT_EQ(run.counts.lost, 0u);
    }
}

TEST(JitterBufferTest, ReorderedJitterIsAbsorbedAfterTheFirstRiseAndNothingIsLost) {
    // Up to 4 ms of jitter, so neighbouring datagrams swap places; the first lateness raises the
    // delay once (stretched), then everything plays in order.
    PlayRun run;
    run.Datagrams(2000, [](int k) { return Clean(k) + ((k * 7919) % 5) * kMs; });
    run.Play(Clean(1999) + 10 * kMs);
    EXPECT_LE(run.counts.stretched, 4u);
    EXPECT_EQ(run.counts.concealed + run.counts.recovered, run.counts.lost);
    EXPECT_LE(run.counts.lost, 4u);
    // After the first second nothing is lost and the order is kept.
    for (std::size_t i = 1; i < run.played.size(); ++i) ASSERT_GT(run.played[i], run.played[i - 1]);
    EXPECT_GE(run.played.size(), 1990u);
}

TEST(JitterBufferTest, SingleLossesAreRecoveredFromTheCopyOnceTheDelayCoversIt) {
    // Every 50th datagram lost. The first loss is concealed (the copy comes a frame after the
    // frame's turn) and raises the delay; every later one is played from the next datagram's copy.
    PlayRun run;
    run.Datagrams(1000, [](int k) { return k % 50 == 25 ? -1 : Clean(k); });
    run.Play(Clean(999) + 10 * kMs);
    EXPECT_EQ(run.counts.lost, 20u);
    EXPECT_EQ(run.counts.concealed, 1u);
    EXPECT_EQ(run.counts.recovered, 19u);
    EXPECT_EQ(run.counts.stretched, 1u) << "the delay grew by one frame, at once";
    EXPECT_EQ(run.played.size(), 999u);
}

TEST(JitterBufferTest, BurstsAreConcealedAndTheirLastFrameRecovered) {
    // Five datagrams lost in a row every 200 frames, with a delay that covers one copy.
    PlayRun run;
    run.Datagrams(1000, [](int k) {
        if (k == 10) return -1ll * 1;  // an early single loss: the delay learns to cover a copy
        return (k % 200 >= 100 && k % 200 < 105) ? -1ll : static_cast<long long>(Clean(k));
    });
    run.Play(Clean(999) + 10 * kMs);
    // Each burst: four concealed, the fifth from the copy in the datagram after it.
    EXPECT_EQ(run.counts.concealed, 1u + 5u * 4u);
    EXPECT_EQ(run.counts.recovered, 5u);
    EXPECT_EQ(run.counts.lost, run.counts.concealed + run.counts.recovered);
}

TEST(JitterBufferTest, AFrameAfterItsTurnIsCountedLateAndNotPlayed) {
    PlayRun run;
    run.Datagrams(300, [](int k) { return k == 150 ? Clean(k) + 40 * kMs : Clean(k); });
    run.Play(Clean(299) + 10 * kMs);
    EXPECT_EQ(run.counts.late, 1u);
    EXPECT_EQ(std::count(run.played.begin(), run.played.end(), 150), 0)
        << "its turn was taken by the copy or the concealment";
    EXPECT_EQ(run.counts.lost, 1u);
}

TEST(JitterBufferTest, TheDelayFallsOnlyThroughQuietFrames) {
    // A spike of 30 ms raises the delay; ten seconds later the target falls again, but frames
    // are dropped only where they are quiet: none while the signal is loud, then in the quiet.
    auto arrive = [](int k) { return k == 100 ? Clean(k) + 30 * kMs : Clean(k); };
    PlayRun loud;
    loud.Datagrams(4000, arrive);
    loud.Play(Clean(3999));
    EXPECT_EQ(loud.counts.dropped, 0u);
    EXPECT_GE(loud.counts.stretched, 5u);

    PlayRun quiet;
    quiet.Datagrams(4000, arrive);
    quiet.quiet = [](std::int64_t seq) { return seq > 3000; };
    quiet.Play(Clean(3999));
    EXPECT_GE(quiet.counts.dropped, 5u);
    EXPECT_EQ(quiet.counts.dropped, quiet.counts.stretched)
        << "the delay came back to where it was";
    EXPECT_EQ(quiet.playedAt.back(), kFrame + kPath + JitterBuffer::kGuardNs);
}

TEST(JitterBufferTest, AStreamThatStopsEndsAndTheNextStartsAtItsOwnSample) {
    PlayRun run;
    run.Datagrams(100, Clean);
    // The station sends again four seconds on; its capture went on counting frames meanwhile.
    for (int k = 900; k < 1000; ++k)
        run.arrivals.push_back({Clean(k), static_cast<std::uint32_t>(k), false});
    run.Play(Clean(999) + 2 * kMs);
    EXPECT_EQ(run.played.size(), 200u);
    // Concealment ran for a while after the first stream, then nothing played at all.
    EXPECT_EQ(run.counts.lost, 0u) << "the end of a stream is no loss";
    EXPECT_GT(run.Count(JitterBuffer::Kind::Idle), 3000);
    EXPECT_EQ(run.playedAt.back(), kFrame + kPath + JitterBuffer::kGuardNs);
    EXPECT_EQ(run.playedAt[100], kFrame + kPath + JitterBuffer::kGuardNs)
        << "the second stream starts at its own sample";
}

TEST(JitterBufferTest, SequenceNumbersWrapAround) {
    JitterBuffer buffer(kFrame);
    const std::uint8_t p[1] = {9};
    const std::uint32_t first = 0xFFFFFFFE;
    for (std::uint32_t i = 0; i < 4; ++i)
        buffer.Insert(first + i, i * kFrame, i * kFrame + kPath, p, 1, false);
    std::vector<std::int64_t> seqs;
    for (std::int64_t t = kPath; seqs.size() < 4; t += kFrame) {
        const auto s = buffer.Next(t + JitterBuffer::kGuardNs);
        ASSERT_EQ(s.kind, JitterBuffer::Kind::Play);
        seqs.push_back(s.sequence);
    }
    for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs[i - 1] + 1);
    EXPECT_EQ(buffer.Counts().lost, 0u);
}

}  // namespace
}  // namespace orvex::audio
