// The server link against a UDP peer in the test, on loopback. Waits run the event loop until a
// condition holds (with a generous cap so a broken link fails instead of hanging); nothing is
// asserted about how long anything took.

#include "engine/server_link.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QUdpSocket>
#include <functional>
#include <optional>

#include "domain/keyer/sw_info.h"
#include "support/udp_peer.h"
#include "support/wait_until.h"

namespace orvex {
namespace {

using test::Datagram;
using test::UdpPeer;
using test::WaitUntil;

// Lets the event loop run for a little while (used only where nothing must happen).
void Spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ServerLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&link, &ServerLink::logLine, [this](const QString& l) { log << l; });
        QObject::connect(&link, &ServerLink::startButtonPushedChanged,
                         [this](bool p) { pushed = p; });
        QObject::connect(&link, &ServerLink::portTextChanged,
                         [this](const QString& t) { portText = t; });
        // Short enough for the silent-server cases; long enough for a loaded machine's loopback.
        link.SetHandshakeTimeout(500);
    }

    void Start(const QString& id = QStringLiteral("JA1ZZZ")) {
        link.StartButtonClick(true, QStringLiteral("127.0.0.1"), server.portText(), id);
    }
    // A "STOP" on the engine's path: the socket's reads raise the STOP flag, the keying thread
    // takes it on its next step, and the control plane then stops the link.
    bool TakeStop() {
        if (!link.StopFlag().exchange(false)) return false;
        link.StopButtonClick();
        return true;
    }
    bool WaitHandshakeOver() {
        return WaitUntil([this] { return link.State() != ServerLinkState::Handshaking; });
    }
    // Start, take the ID datagram, answer it and wait for the outcome.
    void Handshake(const QByteArray& reply, const QString& id = QStringLiteral("JA1ZZZ")) {
        Start(id);
        auto idDatagram = server.Receive();
        ASSERT_TRUE(idDatagram);
        server.Reply(reply);
        ASSERT_TRUE(WaitHandshakeOver());
    }

    ServerLink link;
    UdpPeer server;
    QStringList log;
    std::optional<bool> pushed;
    QString portText;
};

// ---- Status byte, port text, ID encoding ---------------------------------------------------

TEST(SwInfo, SwitchBitsAndKey) {
    EXPECT_EQ(GetSwInfo(false, false, false, false), 0x00);
    EXPECT_EQ(GetSwInfo(true, false, false, false), 0x10);
    EXPECT_EQ(GetSwInfo(false, true, false, false), 0x20);
    EXPECT_EQ(GetSwInfo(false, false, true, false), 0x40);
    EXPECT_EQ(GetSwInfo(false, false, false, true), 0x80);
    EXPECT_EQ(GetSwInfo(true, true, true, true), 0xF0);
    EXPECT_EQ(StatusByte(0xA0, true), 0xA1);
    EXPECT_EQ(StatusByte(0xA1, false), 0xA0);  // a switch click while the key is down: bit 0 clear
    EXPECT_EQ(StatusByte(0x0E, true), 0x01);   // bits 1 to 3 are always zero
}

TEST(SwInfo, ParsePortReducesTo16BitsAndDefaults) {
    const struct {
        const char* text;
        quint16 port;
    } cases[] = {
        {"50004", 50004}, {"70000", 4464},        {"65536", 0},
        {"-1", 65535},    {" 6000 ", 6000},       {"abc", 50004},
        {"", 50004},      {"12abc", 50004},       {"0x10", 50004},
        {"1.5", 50004},   {"99999999999", 50004},  // beyond 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(ParsePort(QString::fromUtf8(c.text)), c.port) << c.text;
}

TEST(SwInfo, IdIsSevenBitAsciiWithQuestionMarks) {
    EXPECT_EQ(EncodeId(QStringLiteral("JA1ZZZ")), QByteArray("JA1ZZZ"));
    EXPECT_EQ(EncodeId(QString()), QByteArray());
    EXPECT_EQ(EncodeId(QStringLiteral("ID-é")), QByteArray("ID-?"));
    EXPECT_EQ(EncodeId(QStringLiteral("あいう")), QByteArray("???"));
    // A character outside the BMP is two UTF-16 units, so two bytes.
    EXPECT_EQ(EncodeId(QString::fromUtf8("A\xF0\x9F\x98\x80Z")), QByteArray("A??Z"));
    EXPECT_EQ(EncodeId(QString(QChar(0x7F))), QByteArray("\x7F"));
}

// ---- Handshake ---------------------------------------------------------------------------

TEST_F(ServerLinkTest, AdmittedConnectsAndSendsTheSwitchStatus) {
    link.SetSwInfo(GetSwInfo(true, false, true, false));
    Start();
    auto id = server.Receive();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->bytes, QByteArray("JA1ZZZ"));
    EXPECT_EQ(link.State(), ServerLinkState::Handshaking);
    server.Reply("OK");
    ASSERT_TRUE(WaitHandshakeOver());

    EXPECT_TRUE(link.Connected());
    EXPECT_TRUE(link.ReadySend());
    EXPECT_EQ(pushed, true);
    EXPECT_EQ(log, QStringList({"ID JA1ZZZ を送信しました", ">OK"}));
    auto status = server.Receive();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->bytes, QByteArray(1, char(0x50)));  // switches 4 and 6, key up
    EXPECT_EQ(status->fromPort, id->fromPort);            // one socket for the whole link
}

TEST_F(ServerLinkTest, RefusedOrUnansweredLeavesTheLinkDown) {
    const struct {
        QByteArray reply;
        QStringList tail;
    } cases[] = {
        {"NO", {">NO", "IDが異なり拒否されました"}}, {"ok", {"接続できませんでした"}},
        {"OK\n", {"接続できませんでした"}},          {"OK ", {"接続できませんでした"}},
        {"NOPE", {"接続できませんでした"}},          {"", {"接続できませんでした"}},
        {"STOP", {"接続できませんでした"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        log.clear();
        Handshake(c.reply);
        EXPECT_FALSE(link.Connected());
        EXPECT_FALSE(link.ReadySend());
        EXPECT_FALSE(link.HasSocket());
        EXPECT_EQ(pushed, false);
        EXPECT_EQ(log, QStringList{"ID JA1ZZZ を送信しました"} + c.tail);  // never "切断しました"
    }
}

TEST_F(ServerLinkTest, SilentServerTimesOut) {
    Start();
    ASSERT_TRUE(server.Receive());
    ASSERT_TRUE(WaitHandshakeOver());
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(link.HasSocket());
    EXPECT_EQ(pushed, false);
    EXPECT_EQ(log, QStringList({"ID JA1ZZZ を送信しました", "接続できませんでした"}));
}

TEST_F(ServerLinkTest, ReplyFromAnotherPortIsNotTheServersReply) {
    UdpPeer stranger;
    Start();
    ASSERT_TRUE(server.Receive());
    const quint16 linkPort = link.LocalPort();
    stranger.SendTo("OK", linkPort);  // forged admission: dropped
    server.Reply("NO");
    ASSERT_TRUE(WaitHandshakeOver());
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(log, QStringList({"ID JA1ZZZ を送信しました", ">NO", "IDが異なり拒否されました"}));
}

TEST_F(ServerLinkTest, StepsDuringTheHandshakeLeaveTheReplyAlone) {
    Start();
    ASSERT_TRUE(server.Receive());
    server.Reply("OK");
    // The engine keeps stepping while the handshake waits: the reply is no stop.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(TakeStop());
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitHandshakeOver());
    EXPECT_TRUE(link.Connected());
}

TEST_F(ServerLinkTest, EmptyIdIsAZeroLengthDatagram) {
    Start(QString());
    auto id = server.Receive();
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->bytes.isEmpty());
    EXPECT_EQ(log.value(0), QStringLiteral("ID  を送信しました"));
}

TEST_F(ServerLinkTest, NonAsciiIdIsSentWithQuestionMarksAndLoggedAsTyped) {
    Start(QStringLiteral("JAあ1"));
    auto id = server.Receive();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->bytes, QByteArray("JA?1"));
    EXPECT_EQ(log.value(0), QStringLiteral("ID JAあ1 を送信しました"));
}

// ---- Start and stop ----------------------------------------------------------------------

TEST_F(ServerLinkTest, StartWhileTheBoardIsNotReadySendsNothing) {
    link.SetTarget(QStringLiteral("127.0.0.1"), server.portText());
    link.StartButtonClick(false, QStringLiteral("127.0.0.1"), server.portText(), "JA1ZZZ");
    EXPECT_EQ(log, QStringList{"USB-IO が準備できていません"});
    EXPECT_EQ(pushed, false);
    EXPECT_EQ(link.State(), ServerLinkState::Disconnected);
    // Loopback keeps order: the first datagram the server sees is this marker, not an ID.
    link.SendToServer(0x21);
    auto first = server.Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, QByteArray(1, char(0x21)));
}

TEST_F(ServerLinkTest, StartWhileConnectedKeepsTheButtonPushedAndSendsNothing) {
    Handshake("OK");
    ASSERT_TRUE(server.Receive());  // the status datagram after "OK"
    log.clear();
    pushed.reset();
    Start();
    EXPECT_EQ(pushed, true);
    EXPECT_TRUE(log.isEmpty());
    link.SendToServer(0x01);
    auto next = server.Receive();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->bytes, QByteArray(1, char(0x01)));
}

TEST_F(ServerLinkTest, StopWhenConnectedLogsDisconnectAndReleasesTheSocket) {
    Handshake("OK");
    log.clear();
    link.StopButtonClick();
    EXPECT_EQ(log, QStringList{"切断しました"});
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(link.ReadySend());
    EXPECT_FALSE(link.HasSocket());
    EXPECT_EQ(pushed, false);

    log.clear();
    link.StopButtonClick();  // not connected: no line
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(pushed, false);
}

TEST_F(ServerLinkTest, StopDuringTheHandshakeAbandonsItQuietly) {
    Start();
    ASSERT_TRUE(server.Receive());
    link.StopButtonClick();
    EXPECT_EQ(link.State(), ServerLinkState::Disconnected);
    server.Reply("OK");
    Spin(100);  // a late reply finds no handshake waiting
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(log, QStringList{"ID JA1ZZZ を送信しました"});
}

TEST_F(ServerLinkTest, NewTargetDuringTheHandshakeEndsIt) {
    Start();
    ASSERT_TRUE(server.Receive());
    link.SetTarget(QStringLiteral("127.0.0.1"), server.portText());  // unchanged: goes on
    EXPECT_EQ(link.State(), ServerLinkState::Handshaking);
    UdpPeer other;
    link.SetTarget(QStringLiteral("127.0.0.1"), other.portText());
    EXPECT_EQ(link.State(), ServerLinkState::Disconnected);
    EXPECT_EQ(log.value(1), QStringLiteral("接続できませんでした"));
    EXPECT_EQ(pushed, false);
}

TEST_F(ServerLinkTest, StartWithoutAnAddressFails) {
    link.StartButtonClick(true, QString(), server.portText(), "X");
    EXPECT_EQ(log, QStringList({"サーバーのアドレスが入力されていません", "接続できませんでした"}));
    EXPECT_EQ(link.State(), ServerLinkState::Disconnected);
    EXPECT_EQ(pushed, false);
}

TEST_F(ServerLinkTest, StartReportsThePortAsHeld) {
    link.StartButtonClick(true, QStringLiteral("127.0.0.1"), QStringLiteral("70000"), "X");
    EXPECT_EQ(portText, QStringLiteral("4464"));
    EXPECT_EQ(link.Port(), 4464);
    link.StopButtonClick();
    link.StartButtonClick(true, QStringLiteral("127.0.0.1"), QStringLiteral("abc"), "X");
    EXPECT_EQ(portText, QStringLiteral("50004"));
    link.StopButtonClick();
}

// ---- Status datagrams and the STOP poll ------------------------------------------------------

TEST_F(ServerLinkTest, SwitchClickWhileNotConnectedSendsOneDatagram) {
    link.SetTarget(QStringLiteral("127.0.0.1"), server.portText());
    link.SendToServer(StatusByte(GetSwInfo(false, false, false, true), false));
    auto d = server.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, QByteArray(1, char(0x80)));
    EXPECT_FALSE(link.Connected());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(ServerLinkTest, StopFromTheServerEndsTheLink) {
    Handshake("OK");
    log.clear();
    server.Reply("STOP");
    ASSERT_TRUE(WaitUntil([this] { return TakeStop(); }));
    EXPECT_EQ(log, QStringList({"切断しました"}));
    EXPECT_FALSE(link.ReadySend());
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(pushed, false);
}

TEST_F(ServerLinkTest, ForgedStopFromAnotherPortIsDropped) {
    Handshake("OK");
    UdpPeer stranger;
    stranger.SendTo("STOP", link.LocalPort());
    server.Reply("STAY");  // the server's own datagram, not a stop either
    int stops = 0;
    for (int i = 0; i < 50; ++i) {
        stops += TakeStop() ? 1 : 0;
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(link.Connected());
    EXPECT_FALSE(log.contains("サーバーが停止しました"));

    server.Reply("STOP");
    ASSERT_TRUE(WaitUntil([this] { return TakeStop(); }));
    EXPECT_FALSE(link.Connected());
}

// A flood of junk must not bury the server's "STOP": every read drains all that is pending,
// so the kernel's buffer never fills while the link is connected. Read one datagram a tick
// and the buffer fills, the kernel drops the STOP, and the link keys on for ever.
TEST_F(ServerLinkTest, StopAfterAFloodOfJunkStillEndsTheLink) {
    Handshake("OK");
    UdpPeer stranger;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 500; ++i) stranger.SendTo("junk", link.LocalPort());
        QCoreApplication::processEvents();
    }
    server.Reply("STOP");
    ASSERT_TRUE(WaitUntil([this] { return TakeStop(); }));
    EXPECT_FALSE(link.Connected());
}

TEST_F(ServerLinkTest, HostNameIsResolvedThenUsed) {
    link.SetTarget(QStringLiteral("localhost"), server.portText());
    // Datagrams before the look-up completes are dropped; afterwards they go out.
    ASSERT_TRUE(WaitUntil([this] {
        link.SendToServer(0x11);
        return server.HasPending();
    }));
    auto d = server.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, QByteArray(1, char(0x11)));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(ServerLinkTest, UnresolvableHostIsLoggedOnceAndNeverCrashes) {
    link.SetTarget(QStringLiteral("no-such-host.invalid"), server.portText());
    ASSERT_TRUE(WaitUntil([this] {
        link.SendToServer(0x01);
        return !log.isEmpty();
    }));
    for (int i = 0; i < 20; ++i) link.SendToServer(0x01);
    Spin(50);
    EXPECT_EQ(log, QStringList{"ホスト名 no-such-host.invalid を解決できませんでした"});

    // Connecting retries the name and gives up with the ordinary failure.
    log.clear();
    link.StartButtonClick(true, QStringLiteral("no-such-host.invalid"), server.portText(), "X");
    ASSERT_TRUE(WaitHandshakeOver());
    EXPECT_EQ(log, QStringList({"ホスト名 no-such-host.invalid を解決できませんでした",
                                "接続できませんでした"}));
    EXPECT_EQ(pushed, false);
}

TEST_F(ServerLinkTest, SendErrorsAreLoggedOnceUntilASendSucceeds) {
    link.SetTarget(QStringLiteral("127.0.0.1"), QStringLiteral("0"));  // the kernel refuses port 0
    for (int i = 0; i < 5; ++i) link.SendToServer(0x01);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("送信エラー"));

    link.SetTarget(QStringLiteral("127.0.0.1"), server.portText());
    link.SendToServer(0x01);
    ASSERT_TRUE(server.Receive());
    link.SetTarget(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    for (int i = 0; i < 5; ++i) link.SendToServer(0x01);
    EXPECT_EQ(log.size(), 2);
}

TEST_F(ServerLinkTest, ClosedServerPortDoesNotBreakTheLink) {
    Handshake("OK");
    ASSERT_TRUE(server.Receive());
    quint16 closedPort = 0;
    {
        QUdpSocket gone;
        ASSERT_TRUE(gone.bind(QHostAddress::LocalHost, 0));
        closedPort = gone.localPort();
    }
    log.clear();
    link.SetTarget(QStringLiteral("127.0.0.1"), QString::number(closedPort));
    for (int i = 0; i < 20; ++i) {  // port unreachable answers come back meanwhile
        link.SendToServer(0x01);
        EXPECT_FALSE(TakeStop());
        Spin(2);
    }
    EXPECT_LE(log.size(), 1);  // at most one line, whatever the platform reports
    EXPECT_TRUE(link.Connected());
    link.SetTarget(QStringLiteral("127.0.0.1"), server.portText());
    link.SendToServer(0x81);
    auto d = server.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, QByteArray(1, char(0x81)));
}

// ---- ActiveTimer -------------------------------------------------------------------------

TEST_F(ServerLinkTest, ActiveTimerSetsIntervalAndIsNotRestartedWithTheSameInterval) {
    EXPECT_FALSE(link.ActiveTimerEnabled());
    link.StartActiveTimer(60000);
    EXPECT_TRUE(link.ActiveTimerEnabled());
    EXPECT_EQ(link.ActiveTimerInterval(), 60000);

    // Once some time has run off, the same interval again must not wind it back up.
    ASSERT_TRUE(WaitUntil([this] { return link.ActiveTimerRemainingTime() <= 59950; }));
    const int before = link.ActiveTimerRemainingTime();
    link.StartActiveTimer(60000);
    EXPECT_TRUE(link.ActiveTimerEnabled());
    EXPECT_LE(link.ActiveTimerRemainingTime(), before);

    link.StartActiveTimer(3000);  // another interval takes effect
    EXPECT_EQ(link.ActiveTimerInterval(), 3000);
    EXPECT_TRUE(link.ActiveTimerEnabled());
}

TEST_F(ServerLinkTest, ActiveTimerFiringClearsReadySendAndDisablesItself) {
    link.SetReadySend(true);
    link.StartActiveTimer(20);
    ASSERT_TRUE(WaitUntil([this] { return !link.ActiveTimerEnabled(); }));
    EXPECT_FALSE(link.ReadySend());

    link.SetReadySend(true);  // a later key-down step sets it again
    link.StartActiveTimer(60000);
    link.ActiveTimerTimer();
    EXPECT_FALSE(link.ActiveTimerEnabled());
    EXPECT_FALSE(link.ReadySend());
}

}  // namespace
}  // namespace orvex
