// The server link as the engine drives it: the handshake and its outcomes, the status stream
// of one datagram per step, switch clicks, the server's "STOP" and the handshake's wait that
// must not hold up the tick.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/usb_io_link.h"
#include "engine_rig.h"

namespace orvex::test {
namespace {

const QString kIdLine = QStringLiteral("ID JA1ZZZ を送信しました");
const QString kFailed = QStringLiteral("接続できませんでした");
const QString kDisconnected = QStringLiteral("切断しました");

// ---- Handshake -----------------------------------------------------------------------------

struct HandshakeCase {
    const char* name;
    std::optional<QByteArray> reply;  // none: the server stays silent
    QStringList lines;                // logged after the board's ready line
    LinkState final;
};
// Failure messages name the case instead of dumping its bytes.
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class Handshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(Handshake, LogsItsOutcomeAndOnlyOkLetsTheKeyThrough) {
    const HandshakeCase& c = GetParam();
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through(), {false, true, false, true}));
    rig.peer.reply = c.reply;
    const int logFrom = static_cast<int>(rig.log.size());
    const std::size_t statesFrom = rig.states.size();
    rig.engine->Keyer().StartButtonClick(QStringLiteral("127.0.0.1"), rig.peer.portText(), kTestId);
    ASSERT_TRUE(WaitUntil([&] { return rig.LogSince(logFrom).size() >= c.lines.size(); }));
    ASSERT_TRUE(WaitUntil([&] { return rig.Snap().state != ServerLinkState::Handshaking; }));
    // Every line of the outcome was posted before the state changed; stepping on lets them in.
    ASSERT_TRUE(rig.WaitSteps(2));
    EXPECT_EQ(rig.LogSince(logFrom), c.lines);

    ASSERT_EQ(rig.peer.Ids(), QList<QByteArray>{QByteArray("JA1ZZZ")});
    // The start button: pushed from the click on (never a disconnected look in between),
    // then the outcome.
    ASSERT_GT(rig.states.size(), statesFrom);
    EXPECT_EQ(rig.states[statesFrom], LinkState::Handshaking);
    EXPECT_EQ(rig.states.back(), c.final);
    if (c.final != LinkState::Connected) {
        EXPECT_EQ(std::count(rig.states.begin(), rig.states.end(), LinkState::Connected), 0);
    }

    // The paddle: a closed contact keys down in through mode.
    const int m0 = rig.SendMarker();
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(rig.WaitSteps(20));
    rig.board->SetPaddleContact(kDotBit, false);
    ASSERT_TRUE(rig.WaitSteps(5));
    const QByteArray stream = rig.StreamSince(m0);
    if (c.final == LinkState::Connected) {
        // The first datagram after "OK" carries the switches and the key up.
        ASSERT_FALSE(rig.peer.Status().isEmpty());
        EXPECT_EQ(static_cast<std::uint8_t>(rig.peer.Status().at(0)), 0xA0);
        EXPECT_EQ(KeyRuns(stream).size(), 1u) << "one key-down run while the contact was closed";
    } else {
        EXPECT_TRUE(stream.isEmpty())
            << "a refused or failed link sends nothing, " << stream.size() << " datagrams";
        EXPECT_EQ(rig.peer.Status(), QByteArray(2, char(kMarker))) << "nor before the marker";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Handshake,
    ::testing::Values(
        HandshakeCase{"Ok", QByteArray("OK"), {kIdLine, ">OK"}, LinkState::Connected},
        HandshakeCase{"No",
                      QByteArray("NO"),
                      {kIdLine, ">NO", QStringLiteral("IDが異なり拒否されました")},
                      LinkState::Disconnected},
        HandshakeCase{"Silent", std::nullopt, {kIdLine, kFailed}, LinkState::Disconnected},
        HandshakeCase{"LowerCaseOk", QByteArray("ok"), {kIdLine, kFailed}, LinkState::Disconnected},
        HandshakeCase{
            "OkWithLineBreak", QByteArray("OK\n"), {kIdLine, kFailed}, LinkState::Disconnected}),
    [](const ::testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; });

TEST(HandshakeRefused, WhenTheBoardIsNotReadyNothingIsSent) {
    RigConfig config;
    config.plugged = false;
    EngineRig rig(config);
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    rig.peer.reply = QByteArray("OK");
    const int logFrom = static_cast<int>(rig.log.size());
    rig.engine->Keyer().StartButtonClick(QStringLiteral("127.0.0.1"), rig.peer.portText(), kTestId);
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("USB-IO が準備できていません")));
    const int m0 = rig.SendMarker();
    ASSERT_TRUE(rig.WaitMarker(m0));
    EXPECT_EQ(rig.LogSince(logFrom), QStringList{QStringLiteral("USB-IO が準備できていません")});
    EXPECT_TRUE(rig.peer.Ids().isEmpty());
    EXPECT_EQ(rig.peer.Status(), QByteArray(1, char(kMarker)));
    ASSERT_FALSE(rig.states.empty());
    EXPECT_EQ(rig.states.back(), LinkState::Disconnected);
}

// The handshake's wait runs beside the ticks: while the server is silent every input report
// is still stepped as it comes, so no backlog of stale reports builds up to be stepped in a
// burst afterwards.
TEST(HandshakeWait, DoesNotHoldUpTheTick) {
    RigConfig config;
    config.handshakeTimeoutMs = 4000;
    EngineRig rig(config);
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    rig.peer.reply.reset();
    rig.engine->Keyer().StartButtonClick(QStringLiteral("127.0.0.1"), rig.peer.portText(), kTestId);
    ASSERT_TRUE(rig.WaitLog(kIdLine));
    int m0 = 0;
    int m1 = 0;
    const Snapshot a = rig.QuietSnap(&m0);
    ASSERT_EQ(a.state, ServerLinkState::Handshaking);
    rig.ResumeTick();
    ASSERT_TRUE(WaitUntil([&] { return rig.board->PortReportCount() >= a.reports + 40; }));
    const Snapshot b = rig.QuietSnap(&m1);
    rig.ResumeTick();
    ASSERT_EQ(b.state, ServerLinkState::Handshaking) << "the wait ended early";
    EXPECT_EQ(b.steps - a.steps, b.reports - a.reports)
        << "every report answered during the handshake is stepped during it";
    EXPECT_GE(b.steps - a.steps, 40u);
    ASSERT_TRUE(rig.WaitLog(kFailed));
}

// ---- The status stream ---------------------------------------------------------------------

TEST(StatusStream, OneDatagramPerStepWithTheSwitchesAndTheKey) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through(), {true, false, true, true}));
    ASSERT_NO_FATAL_FAILURE(rig.Connect());

    int m0 = 0;
    int m1 = 0;
    const Snapshot a = rig.QuietSnap(&m0);
    rig.ResumeTick();
    ASSERT_TRUE(rig.WaitSteps(30));
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(rig.WaitSteps(30));
    rig.board->SetPaddleContact(kDotBit, false);
    ASSERT_TRUE(rig.WaitSteps(30));
    const Snapshot b = rig.QuietSnap(&m1);
    rig.ResumeTick();
    ASSERT_TRUE(rig.WaitMarker(m1));
    const QByteArray stream = rig.peer.Between(m0, m1);

    // One tick, one report, one step, one datagram.
    EXPECT_EQ(static_cast<std::uint64_t>(stream.size()), b.steps - a.steps);
    EXPECT_EQ(b.steps - a.steps, b.reports - a.reports);
    EXPECT_EQ(b.reports - a.reports, b.ticks - a.ticks + 1) << "the probe is the one more report";

    for (char c : stream) EXPECT_EQ(static_cast<std::uint8_t>(c) & 0xFE, 0xD0) << int(c);
    const std::vector<int> runs = KeyRuns(stream);
    ASSERT_EQ(runs.size(), 1u) << "bit 0 follows the one press";
    EXPECT_GE(runs[0], 20);
}

TEST(SwitchClick, SendsOneDatagramWhileNotConnected) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    rig.board->SetPaddleContact(kDotBit, true);  // key down: the click still sends key up
    ASSERT_TRUE(rig.WaitSteps(5));
    rig.engine->Keyer().SwitchClick({true, false, true, false});
    ASSERT_TRUE(rig.WaitSteps(20));
    const int m0 = rig.SendMarker();
    ASSERT_TRUE(rig.WaitMarker(m0));
    EXPECT_EQ(rig.peer.Status(), QByteArray("\x50\x0E", 2));
    EXPECT_TRUE(rig.peer.Ids().isEmpty());
    rig.board->SetPaddleContact(kDotBit, false);
}

// ---- "STOP" --------------------------------------------------------------------------------

TEST(ServerStop, OnlyTheServersStopEndsTheLink) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    ASSERT_TRUE(WaitUntil([&] { return !rig.peer.Status().isEmpty(); }));

    // From another port of the same host: not the server, dropped by the poll.
    rig.peer.SendForgedStop();
    ASSERT_TRUE(rig.WaitSteps(20));
    EXPECT_EQ(rig.Snap().state, ServerLinkState::Connected);
    EXPECT_FALSE(rig.log.contains(QStringLiteral("サーバーが停止しました")));

    const int logFrom = static_cast<int>(rig.log.size());
    rig.peer.SendStop();
    ASSERT_TRUE(rig.WaitLog(kDisconnected));
    EXPECT_EQ(rig.LogSince(logFrom),
              (QStringList{QStringLiteral("サーバーが停止しました"), kDisconnected}));
    EXPECT_EQ(rig.Snap().state, ServerLinkState::Disconnected);
    EXPECT_EQ(rig.states.back(), LinkState::Disconnected);

    // The stream has stopped with the link.
    const int m0 = rig.SendMarker();
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(rig.WaitSteps(20));
    rig.board->SetPaddleContact(kDotBit, false);
    EXPECT_TRUE(rig.StreamSince(m0).isEmpty());
}

TEST(ServerStop, StopButtonEndsTheStream) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    rig.engine->Keyer().StopButtonClick();
    ASSERT_TRUE(rig.WaitLog(kDisconnected));
    const int m0 = rig.SendMarker();
    ASSERT_TRUE(rig.WaitSteps(20));
    EXPECT_TRUE(rig.StreamSince(m0).isEmpty());
    EXPECT_EQ(rig.log.count(kDisconnected), 1);
}

}  // namespace
}  // namespace orvex::test
