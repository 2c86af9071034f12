// The playout core stepped through made-up time, the way the playout thread steps it: each
// layer of stuck-key protection on its own, the PTT sequencing around the key, and releases.

#include "station/playout/playout_core.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex::station {
namespace {

constexpr int64_t kMs = kNsPerMs;

struct Change {
    int64_t atNs;
    LineState lines;
    Cause cause;
};

// Drives a core like the thread does: every deadline in time, every arrival as it comes.
class Rig {
public:
    Rig(PlayoutSettings playout, GuardSettings guard) : core_(playout, guard) {}

    // Advances to `ms`, handling every deadline on the way at its own time.
    void RunTo(int64_t ms) {
        const int64_t end = ms * kMs;
        for (;;) {
            const int64_t next = core_.NextDeadlineNs();
            if (next > end) break;
            Step(core_.Advance(next));
        }
        now_ = std::max(now_, end);
    }
    void Arrive(int64_t ms, uint8_t status) {
        RunTo(ms);
        core_.Arrive(ms * kMs, status);
        Step(core_.Advance(ms * kMs));
    }
    // One status byte per tick from `fromMs` (inclusive) to `toMs` (exclusive).
    void Stream(int64_t fromMs, int64_t toMs, uint8_t status, int64_t tickMs = 5) {
        for (int64_t t = fromMs; t < toMs; t += tickMs) Arrive(t, status);
    }
    void Release(int64_t ms, Cause cause) {
        RunTo(ms);
        Step(core_.Release(ms * kMs, cause));
    }
    LineState Lines() const { return core_.Lines(); }
    const std::vector<Change>& changes() const { return changes_; }
    std::vector<CoreEvent> events() {
        std::vector<CoreEvent> out(PlayoutCore::kMaxEvents);
        out.resize(size_t(core_.TakeEvents(out.data(), int(out.size()))));
        events_.insert(events_.end(), out.begin(), out.end());
        return events_;
    }
    int Released(Cause cause) {
        int n = 0;
        for (const CoreEvent& e : events())
            n += e.kind == CoreEvent::Kind::Released && e.cause == cause;
        return n;
    }
    // When the key last went down / up (-1: never).
    int64_t LastKeyChangeMs(bool down) const {
        for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
            const auto prev = std::next(it);
            const bool was = prev == changes_.rend() ? false : prev->lines.key;
            if (it->lines.key == down && was != down) return it->atNs / kMs;
        }
        return -1;
    }
    PlayoutCore& core() { return core_; }

private:
    void Step(const CoreStep& step) {
        if (step.changed) changes_.push_back({step.scheduledNs, step.lines, step.cause});
        std::vector<CoreEvent> out(PlayoutCore::kMaxEvents);
        out.resize(size_t(core_.TakeEvents(out.data(), int(out.size()))));
        events_.insert(events_.end(), out.begin(), out.end());
    }

    PlayoutCore core_;
    int64_t now_ = 0;
    std::vector<Change> changes_;
    std::vector<CoreEvent> events_;
};

PlayoutSettings Fixed(int64_t delayMs) {
    PlayoutSettings p;
    p.fixedNs = delayMs * kMs;
    p.tickNs = 5 * kMs;
    return p;
}

TEST(PlayoutCore, EdgesArePlayedAtTheirSlotsBehindTheDelay) {
    Rig rig(Fixed(20), {});
    rig.Stream(1000, 1100, 0x00);
    rig.Stream(1100, 1160, 0x01);
    rig.Stream(1160, 1300, 0x00);
    rig.RunTo(2000);
    ASSERT_EQ(rig.changes().size(), 2u);
    EXPECT_EQ(rig.changes()[0].atNs, 1120 * kMs);
    EXPECT_TRUE(rig.changes()[0].lines.key);
    EXPECT_TRUE(rig.changes()[0].lines.ptt);  // without lead and tail PTT follows the key
    EXPECT_EQ(rig.changes()[1].atNs, 1180 * kMs);
    EXPECT_FALSE(rig.changes()[1].lines.key);
    EXPECT_FALSE(rig.changes()[1].lines.ptt);
}

TEST(PlayoutCore, HoldTimeoutReleasesAVanishedClientAndAStreamThatResumesKeysAgain) {
    GuardSettings guard;
    guard.holdTimeoutNs = 60 * kMs;
    Rig rig(Fixed(20), guard);
    rig.Stream(1000, 1100, 0x00);
    rig.Stream(1100, 1200, 0x01);  // last byte at 1195, key down; then nothing
    rig.RunTo(1500);
    EXPECT_FALSE(rig.Lines().key);
    EXPECT_EQ(rig.LastKeyChangeMs(false), 1195 + 60);
    EXPECT_EQ(rig.changes().back().cause, Cause::Watchdog);
    EXPECT_EQ(rig.Released(Cause::Watchdog), 1);
    // The stream comes back: a new burst, played behind the delay again.
    rig.Stream(2000, 2100, 0x01);
    rig.RunTo(2050);
    EXPECT_TRUE(rig.Lines().key);
    EXPECT_EQ(rig.LastKeyChangeMs(true), 2020);
}

TEST(PlayoutCore, DefaultHoldTimeoutCoversTheLongestPlayoutDelay) {
    PlayoutSettings p;
    p.adaptive = true;
    p.tickNs = 5 * kMs;
    p.ceilingNs = 250 * kMs;
    EXPECT_EQ(PlayoutCore(p, {}).HoldTimeoutNs(), 270 * kMs);
    EXPECT_EQ(PlayoutCore(Fixed(0), {}).HoldTimeoutNs(), 200 * kMs);
}

TEST(PlayoutCore, KeyDownLimitHoldsTheKeyUpUntilTheClientLetsGo) {
    GuardSettings guard;
    guard.maxKeydownNs = 1000 * kMs;
    Rig rig(Fixed(0), guard);
    rig.Stream(0, 3000, 0x01);  // three seconds of key-down
    EXPECT_FALSE(rig.Lines().key);
    EXPECT_EQ(rig.LastKeyChangeMs(false), 1000);
    EXPECT_EQ(rig.Released(Cause::KeydownLimit), 1);
    rig.Stream(3000, 3050, 0x00);
    rig.Stream(3050, 3100, 0x01);  // a fresh key-down is played
    EXPECT_TRUE(rig.Lines().key);
    EXPECT_EQ(rig.LastKeyChangeMs(true), 3050);
}

TEST(PlayoutCore, TuneSwitchAllowsItsOwnLimitOnlyWhileHeld) {
    GuardSettings guard;
    guard.maxKeydownNs = 1000 * kMs;
    guard.tuneSwitch = 6;
    guard.tuneMaxNs = 5000 * kMs;
    {
        Rig rig(Fixed(0), guard);
        rig.Stream(0, 8000, 0x41);  // SW6 held: tune carrier
        EXPECT_EQ(rig.LastKeyChangeMs(false), 5000);
        EXPECT_EQ(rig.Released(Cause::TuneLimit), 1);
    }
    {
        Rig rig(Fixed(0), guard);
        rig.Stream(0, 3000, 0x21);  // another switch: the ordinary limit
        EXPECT_EQ(rig.LastKeyChangeMs(false), 1000);
        EXPECT_EQ(rig.Released(Cause::KeydownLimit), 1);
    }
    {
        Rig rig(Fixed(0), guard);
        rig.Stream(0, 2000, 0x41);
        rig.Stream(2000, 3000, 0x01);  // SW6 let go while still keyed: over the limit at once
        EXPECT_EQ(rig.LastKeyChangeMs(false), 2000);
    }
}

TEST(PlayoutCore, OverLimitCountsTheKeyDownTimeOfAnOverUntilTheClientPauses) {
    GuardSettings guard;
    guard.maxOverNs = 1000 * kMs;
    Rig rig(Fixed(0), guard);
    // 300 ms down, 200 ms up, repeatedly: 1 s of key-down is reached in the fourth element.
    int64_t t = 0;
    for (int i = 0; i < 6; ++i, t += 500) {
        rig.Stream(t, t + 300, 0x01);
        rig.Stream(t + 300, t + 500, 0x00);
    }
    EXPECT_EQ(rig.Released(Cause::OverLimit), 1);
    EXPECT_EQ(rig.LastKeyChangeMs(false), 1500 + 100);
    // Still keying: still held up. A pause as long as the over gap ends the over.
    rig.Stream(t, t + 2100, 0x00);
    rig.Stream(t + 2100, t + 2200, 0x01);
    EXPECT_TRUE(rig.Lines().key);
    EXPECT_EQ(rig.LastKeyChangeMs(true), t + 2100);
}

TEST(PlayoutCore, PttComesOnTheLeadBeforeTheKeyAndGoesOffTheTailAfter) {
    GuardSettings guard;
    guard.pttLeadNs = 15 * kMs;
    guard.pttTailNs = 100 * kMs;
    Rig rig(Fixed(20), guard);
    rig.Stream(1000, 1100, 0x00);
    rig.Stream(1100, 1150, 0x01);
    rig.Stream(1150, 1200, 0x00);
    rig.Stream(1200, 1250, 0x01);  // next element within the tail: PTT stays on
    rig.Stream(1250, 1600, 0x00);
    rig.RunTo(2000);
    const auto& c = rig.changes();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].atNs, 1105 * kMs);  // PTT on: 1120 - 15
    EXPECT_TRUE(c[0].lines.ptt);
    EXPECT_FALSE(c[0].lines.key);
    EXPECT_EQ(c[1].atNs, 1120 * kMs);  // key on schedule
    EXPECT_TRUE(c[1].lines.key);
    EXPECT_EQ(c[2].atNs, 1170 * kMs);
    EXPECT_EQ(c[3].atNs, 1220 * kMs);
    EXPECT_TRUE(c[3].lines.ptt);
    EXPECT_EQ(c[4].atNs, 1270 * kMs);
    EXPECT_EQ(c[5].atNs, 1370 * kMs);  // PTT off after the tail
    EXPECT_FALSE(c[5].lines.ptt);
    for (const Change& x : c) EXPECT_FALSE(x.lines.key && !x.lines.ptt);
}

TEST(PlayoutCore, AKeyDownThatCameTooLateForTheLeadMovesTheStreamNotTheLead) {
    GuardSettings guard;
    guard.pttLeadNs = 15 * kMs;
    Rig rig(Fixed(20), guard);
    rig.Stream(1000, 1100, 0x00);
    // The first key-down byte is 12 ms late: only 8 ms of its 20 ms delay are left.
    rig.Arrive(1117, 0x01);
    rig.Stream(1120, 1160, 0x01);
    rig.Stream(1160, 1200, 0x00);
    rig.RunTo(2000);
    const auto& c = rig.changes();
    ASSERT_GE(c.size(), 3u);
    EXPECT_TRUE(c[0].lines.ptt);
    EXPECT_EQ(c[0].atNs, 1117 * kMs);
    EXPECT_EQ(c[1].atNs, 1117 * kMs + 15 * kMs);  // the whole lead, then the key
    EXPECT_TRUE(c[1].lines.key);
    // The element keeps its length: nine bytes of 5 ms.
    EXPECT_EQ(c[2].atNs - c[1].atNs, 45 * kMs);
}

TEST(PlayoutCore, ReleaseTakesEverythingDownAtOnceAndDropsTheQueue) {
    GuardSettings guard;
    guard.pttTailNs = 500 * kMs;
    Rig rig(Fixed(50), guard);
    rig.Stream(1000, 1100, 0x01);
    rig.RunTo(1080);
    ASSERT_TRUE(rig.Lines().key);
    rig.Release(1081, Cause::Stop);
    EXPECT_EQ(rig.Lines(), LineState{});
    EXPECT_EQ(rig.changes().back().cause, Cause::Stop);
    rig.RunTo(3000);  // the queued key-down bytes are gone, the tail is not waited for
    EXPECT_EQ(rig.Lines(), LineState{});
    EXPECT_EQ(rig.changes().size(), 2u);
}

}  // namespace
}  // namespace orvex::station
