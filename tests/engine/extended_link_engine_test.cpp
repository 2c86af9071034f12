// The extended link as the engine drives it: a server that never offers it gets the one-byte
// stream and nothing else; one that offers it gets one extended datagram per step, numbered
// from 0 on the board's tick, each repeating the ticks before it; a stop ends the session, and
// the next connection starts on the one-byte stream again.

#include <gtest/gtest.h>

#include "domain/link/link_messages.h"
#include "engine_rig.h"

namespace orvex::test {
namespace {

KeyerControls Through() {
    KeyerControls c;
    c.Mode = 0;
    return c;
}

link::StatusDatagram Decode(const QByteArray& bytes) {
    link::StatusDatagram d;
    EXPECT_EQ(link::DecodeStatus(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                 static_cast<std::size_t>(bytes.size()), d),
              link::DecodeResult::Ok);
    return d;
}

bool Extended(EngineRig& rig) {
    bool extended = false;
    rig.OnEngine([&](EngineCore& core) { extended = core.Server()->Extended(); });
    return extended;
}

// Presses the dot contact for 30 steps between quiet stretches; returns the stream between two
// markers around it.
QByteArray PressOnce(EngineRig& rig) {
    const int m0 = rig.SendMarker();
    EXPECT_TRUE(rig.WaitSteps(20));
    rig.board->SetPaddleContact(kDotBit, true);
    EXPECT_TRUE(rig.WaitSteps(30));
    rig.board->SetPaddleContact(kDotBit, false);
    EXPECT_TRUE(rig.WaitSteps(20));
    return rig.StreamSince(m0);
}

TEST(ExtendedLink, AServerThatOffersNothingGetsOnlyStatusBytes) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through(), {true, false, false, false}));
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    const QByteArray stream = PressOnce(rig);
    EXPECT_EQ(KeyRuns(stream).size(), 1u);
    EXPECT_TRUE(rig.peer.Extended().isEmpty());
    EXPECT_FALSE(Extended(rig));
}

TEST(ExtendedLink, AfterAnOfferEveryStepSendsOneNumberedDatagramWithItsHistory) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through(), {false, true, false, false}));
    rig.peer.offer = true;
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Extended().size() >= 5; }));
    EXPECT_TRUE(Extended(rig));
    const QByteArray stream = PressOnce(rig);
    EXPECT_EQ(KeyRuns(stream).size(), 1u) << "the newest bytes key as the one-byte stream did";
    EXPECT_GE(KeyRuns(stream)[0], 25);

    const QList<QByteArray> datagrams = rig.peer.Extended();
    ASSERT_GE(datagrams.size(), 70);
    // The offer reached the link after one or more status bytes; the session starts at tick 0.
    const link::StatusDatagram first = Decode(datagrams.front());
    EXPECT_EQ(first.sequence, 0u);
    for (int i = 0; i < first.count - 1; ++i) EXPECT_EQ(first.history[i], 0) << "before tick 0";
    link::StatusDatagram previous = first;
    for (qsizetype i = 1; i < datagrams.size(); ++i) {
        const link::StatusDatagram d = Decode(datagrams[i]);
        ASSERT_EQ(d.sequence, previous.sequence + 1) << "one datagram per step, in order";
        EXPECT_EQ(d.tickMicros, 5000);
        EXPECT_EQ(d.count, link::kDefaultHistory);
        EXPECT_FALSE(d.hasMac);
        // The ticks both carry are the same bytes.
        for (std::uint64_t t = d.sequence - 1; t + 1 > 0 && t + 31 >= d.sequence; --t) {
            const int now = link::StatusOfTick(d, t);
            const int before = link::StatusOfTick(previous, t);
            if (now < 0 || before < 0) break;
            ASSERT_EQ(now, before) << "tick " << t;
        }
        EXPECT_EQ(d.history[d.count - 1] & 0xF0, 0x20) << "SW5 rides on every tick";
        previous = d;
    }
}

TEST(ExtendedLink, ASwitchClickRidesOnTheNextDatagram) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    rig.peer.offer = true;
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Extended().size() >= 5; }));
    const qsizetype before = rig.peer.Extended().size();
    rig.engine->Keyer().SwitchClick({false, false, false, true});
    ASSERT_TRUE(rig.WaitSteps(10));
    const int m = rig.SendMarker();
    ASSERT_TRUE(rig.WaitMarker(m));
    const QList<QByteArray> after = rig.peer.Extended().mid(before);
    ASSERT_FALSE(after.isEmpty());
    const link::StatusDatagram last = Decode(after.back());
    EXPECT_EQ(last.history[last.count - 1], 0x80);
    // No one-byte datagram went out for the click: the extended session numbers every datagram.
    for (const QByteArray& d : after) Decode(d);
}

TEST(ExtendedLink, AStopEndsTheSessionAndTheNextServerGetsStatusBytesAgain) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    rig.peer.offer = true;
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Extended().size() >= 5; }));
    rig.peer.SendStop();
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("切断しました")));
    EXPECT_FALSE(Extended(rig));
    ASSERT_TRUE(rig.WaitSteps(10));  // datagrams sent before the stop are all in

    rig.peer.offer = false;
    const qsizetype extendedBefore = rig.peer.Extended().size();
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    const QByteArray stream = PressOnce(rig);
    EXPECT_EQ(KeyRuns(stream).size(), 1u);
    EXPECT_EQ(rig.peer.Extended().size(), extendedBefore) << "nothing extended without an offer";
}

}  // namespace
}  // namespace orvex::test
