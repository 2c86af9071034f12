// A logger's text in the engine: keyed like "送信" text, but the paddle goes first (the text
// waits while the paddle keys, and a paddle touch takes the tick back mid-text), and a logger's
// abort keys up on the very next step, mid-element, with the queue emptied.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine_rig.h"

namespace orvex::test {
namespace {

const QString kCharSpace = QStringLiteral("4");
const QString kWordSpace = QStringLiteral("7");

bool SenderInstalled(EngineRig& rig) {
    bool installed = true;
    rig.OnEngine([&](EngineCore& core) { installed = core.SenderInstalled(); });
    return installed;
}

int KeyDownBytes(const QByteArray& stream) {
    return static_cast<int>(std::count_if(stream.begin(), stream.end(), [](char c) {
        return static_cast<std::uint8_t>(c) != kMarker && (c & 1) != 0;
    }));
}

class LoggerText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
        ASSERT_NO_FATAL_FAILURE(rig.Connect());
        rig.engine->Keyer().SetActiveTime(600000);
    }
    void QueueLogger(const QString& text, int speedSteps = 0) {
        rig.engine->Keyboard().QueueLoggerText(text, kCharSpace, kWordSpace, speedSteps);
    }
    EngineRig rig;
};

TEST_F(LoggerText, IsKeyedAsTypedTextIsAndCountedWhenDone) {
    const int m0 = rig.SendMarker();
    QueueLogger(QStringLiteral("ee"));
    QueueLogger(QStringLiteral("t"));
    ASSERT_TRUE(WaitUntil([&] { return !rig.loggerIdle.empty() && rig.loggerIdle.back() == 2; }));
    const std::vector<int> runs = KeyRuns(rig.StreamSince(m0));
    ASSERT_EQ(runs.size(), 5u);  // dot, gap, dot, gap, dash
    EXPECT_EQ(runs[0], rig.lengths->DotLength);
    EXPECT_EQ(runs[2], rig.lengths->DotLength);
    EXPECT_EQ(runs[4], rig.lengths->DashLength);
    EXPECT_EQ(rig.appended, (QStringList{QStringLiteral("EE"), QStringLiteral("T")}));
}

TEST_F(LoggerText, KeysEachPieceAtItsOwnSpeed) {
    // The bar is at 40 wpm (position 30); five steps slower is 30 wpm (position 40).
    TimingTexts slower;
    slower.speed = 40;
    const KeyTiming slow = Lengths(slower, 5);
    const int m0 = rig.SendMarker();
    QueueLogger(QStringLiteral("e"));
    QueueLogger(QStringLiteral("e"), -5);
    QueueLogger(QStringLiteral("e"));
    ASSERT_TRUE(WaitUntil([&] { return !rig.loggerIdle.empty() && rig.loggerIdle.back() == 3; }));
    const std::vector<int> runs = KeyRuns(rig.StreamSince(m0));
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0], rig.lengths->DotLength);
    EXPECT_EQ(runs[2], slow.DotLength);
    EXPECT_EQ(runs[4], rig.lengths->DotLength);
    EXPECT_NE(slow.DotLength, rig.lengths->DotLength);
}

TEST_F(LoggerText, AbortKeysUpOnTheNextStepMidElementAndEmptiesTheQueue) {
    QueueLogger(QStringLiteral("TTTTTTTT"));
    // Into the first dash: the key is down, with most of the dash still to come.
    const int m0 = rig.SendMarker();
    ASSERT_TRUE(WaitUntil([&] { return KeyDownBytes(rig.StreamSince(m0)) >= 2; }));
    rig.OnEngine([](EngineCore& core) { core.AbortNow(); });
    const int m1 = rig.SendMarker();
    ASSERT_TRUE(rig.WaitSteps(2 * rig.lengths->DashLength));
    const QByteArray after = rig.StreamSince(m1);
    EXPECT_GT(after.size(), rig.lengths->DashLength);
    EXPECT_EQ(KeyDownBytes(after), 0) << "key down after the abort";
    EXPECT_FALSE(rig.ToneSounding());
    EXPECT_FALSE(SenderInstalled(rig));
    ASSERT_TRUE(WaitUntil([&] { return !rig.loggerIdle.empty(); }));
    EXPECT_EQ(rig.loggerIdle.back(), 1);
    EXPECT_EQ(rig.cleared, 1);
    // The keyer has the tick at once: the paddle keys.
    const int m2 = rig.SendMarker();
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(rig.WaitSteps(10));
    rig.board->SetPaddleContact(kDotBit, false);
    ASSERT_TRUE(rig.WaitSteps(3));
    EXPECT_EQ(KeyRuns(rig.StreamSince(m2)).size(), 1u);
}

TEST_F(LoggerText, TuneHoldsTheKeyDownForItsSecondsAndAnAbortCutsIt) {
    const int m0 = rig.SendMarker();
    rig.engine->Keyboard().Tune(1);
    // 1 s at a 5 ms tick: 200 steps down, then up.
    ASSERT_TRUE(WaitUntil([&] { return KeyRuns(rig.StreamSince(m0)).size() == 1; }));
    ASSERT_TRUE(rig.WaitSteps(220));
    EXPECT_EQ(KeyRuns(rig.StreamSince(m0)), std::vector<int>{200});
    EXPECT_FALSE(rig.ToneSounding());

    rig.engine->Keyboard().Tune(10);
    const int m1 = rig.SendMarker();
    ASSERT_TRUE(WaitUntil([&] { return KeyDownBytes(rig.StreamSince(m1)) >= 5; }));
    rig.OnEngine([](EngineCore& core) { core.AbortNow(); });
    const int m2 = rig.SendMarker();
    ASSERT_TRUE(rig.WaitSteps(20));
    EXPECT_EQ(KeyDownBytes(rig.StreamSince(m2)), 0);
    EXPECT_FALSE(rig.ToneSounding());
}

TEST_F(LoggerText, WaitsWhileThePaddleKeys) {
    const int m0 = rig.SendMarker();
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(rig.WaitSteps(5));
    QueueLogger(QStringLiteral("EEEE"));
    ASSERT_TRUE(rig.WaitSteps(40));
    EXPECT_TRUE(SenderInstalled(rig));
    rig.board->SetPaddleContact(kDotBit, false);
    ASSERT_TRUE(WaitUntil([&] { return !SenderInstalled(rig); }));
    const std::vector<int> runs = KeyRuns(rig.StreamSince(m0));
    // One unbroken press, then the four dots.
    ASSERT_EQ(runs.size(), 9u);
    EXPECT_GE(runs[0], 40);
    for (int i = 2; i < 9; i += 2) EXPECT_EQ(runs[i], rig.lengths->DotLength) << i;
}

TEST_F(LoggerText, APaddleTouchTakesTheTickBackAndTheRestWaits) {
    QueueLogger(QStringLiteral("TTTTTT"));
    ASSERT_TRUE(WaitUntil([&] { return !rig.dropped.empty(); }));
    const int m0 = rig.SendMarker();
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(rig.WaitSteps(60));
    const QByteArray held = rig.StreamSince(m0);
    rig.board->SetPaddleContact(kDotBit, false);
    // While the contact is closed, the key follows it alone: one long run to the end.
    const std::vector<int> heldRuns = KeyRuns(held);
    ASSERT_FALSE(heldRuns.empty());
    EXPECT_GE(heldRuns.back(), 50);
    EXPECT_NE(held.back() & 1, 0);
    EXPECT_TRUE(SenderInstalled(rig));
    const int m1 = rig.SendMarker();
    ASSERT_TRUE(WaitUntil([&] { return !SenderInstalled(rig); }));
    // The rest of the text follows, whole dashes only.
    const std::vector<int> rest = KeyRuns(rig.StreamSince(m1));
    ASSERT_FALSE(rest.empty());
    for (std::size_t i = 0; i < rest.size(); i += 2)
        EXPECT_EQ(rest[i], rig.lengths->DashLength) << i;
    ASSERT_TRUE(WaitUntil([&] { return !rig.loggerIdle.empty(); }));
    EXPECT_EQ(rig.loggerIdle.back(), 1);
}

}  // namespace
}  // namespace orvex::test
