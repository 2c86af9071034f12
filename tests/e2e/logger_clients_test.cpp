// Loggers keying through the whole program: Hamlib's real rigctl (its network rig, as loggers
// use it) and cwdaemon's requests against Orvex's listeners, with what Orvex keys read at a
// keying server of ours (orvex-keyd's decoder, or the status stream itself); cwdaemon's
// answers compared byte for byte with the real cwdaemon's; and bad input that must cost the
// queued text nothing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <cmath>
#include <memory>
#include <vector>

#include "processes.h"
#include "support/default_settings_files.h"
#include "support/udp_peer.h"
#include "support/wait_until.h"

namespace orvex::e2e {
namespace {

// A free UDP port on 127.0.0.1 for a program that cannot pick one and tell it.
quint16 FreeUdpPort() {
    QUdpSocket s;
    if (!s.bind(QHostAddress::LocalHost, 0)) return 0;
    return s.localPort();
}

class LoggerClients : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        rigctl_ = QStandardPaths::findExecutable(QStringLiteral("rigctl"));
        cwdaemon_ = QStandardPaths::findExecutable(QStringLiteral("cwdaemon"));
        if (cwdaemon_.isEmpty())
            cwdaemon_ = QStandardPaths::findExecutable(QStringLiteral("cwdaemon"),
                                                       {QStringLiteral("/usr/sbin")});
    }

    QString path(const char* name) const { return dir_.filePath(QLatin1String(name)); }
    void write(const char* name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QString read(const char* name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Orvex connected at start to a keying server on `serverPort`, with both listeners on
    // ports of the system's choosing; waits until the board is ready and both ports are known.
    void StartOrvex(quint16 serverPort, int speed = 50) {
        QByteArray ini = test::kDefaultOrvexIni;
        ini.replace("IP=\n", "IP=127.0.0.1\n");
        ini.replace("Port=50004", "Port=" + QByteArray::number(serverPort));
        ini.replace("ID=\n", "ID=DEMO\n");
        ini.replace("KeyBoard=1", "KeyBoard=0");
        ini.replace("Speed=50", "Speed=" + QByteArray::number(speed));
        write("Orvex.ini", ini);
        ASSERT_TRUE(
            orvex_.Start(dir_.path(), {"--connect-at-start", "--cwdaemon", "0", "--rigctld", "0"}));
        ASSERT_TRUE(orvex_.WaitReady()) << qPrintable(orvex_.Err());
        static const QRegularExpression cw(QStringLiteral("cwdaemon requests on port (\\d+)"));
        static const QRegularExpression rig(QStringLiteral("rigctld commands on port (\\d+)"));
        cwPort_ = cw.match(orvex_.Err()).captured(1).toUShort();
        rigPort_ = rig.match(orvex_.Err()).captured(1).toUShort();
        ASSERT_NE(cwPort_, 0) << qPrintable(orvex_.Err());
        ASSERT_NE(rigPort_, 0) << qPrintable(orvex_.Err());
    }

    // rigctl -m 2 against Orvex with `commands`; waits for its end (its output, or empty when it
    // failed).
    QString Rigctl(const QStringList& commands) {
        Child rigctl;
        QStringList args{QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                         QStringLiteral("127.0.0.1:%1").arg(rigPort_)};
        args << commands;
        if (!rigctl.Start(rigctl_, args)) return {};
        const bool ok = rigctl.WaitForExit();
        EXPECT_TRUE(ok) << qPrintable(rigctl.Err());
        return rigctl.Out();
    }

    // Keyd's whole decoded text so far.
    static QString Decoded(Keyd& keyd) {
        static const QRegularExpression text(QStringLiteral("text \"([^\"]*)\""));
        QString last;
        auto it = text.globalMatch(keyd.Out());
        while (it.hasNext()) last = it.next().captured(1);
        return last;
    }

    QTemporaryDir dir_;
    Orvex orvex_;
    QString rigctl_;
    QString cwdaemon_;
    quint16 cwPort_ = 0;
    quint16 rigPort_ = 0;
};

TEST_F(LoggerClients, ListenersComeFromTheSettingsFileOrTheCommandLineAndWarnOffLoopback) {
    // The file turns rigctld on; the command line puts cwdaemon on every address.
    write("OrvexExtra.ini", "[Loggers]\nCwdaemon=\nRigctld=0\n");
    ASSERT_TRUE(orvex_.Start(dir_.path(), {"--cwdaemon", "0.0.0.0:0"}));
    ASSERT_TRUE(orvex_.WaitReady()) << qPrintable(orvex_.Err());
    const QString err = orvex_.Err();
    EXPECT_TRUE(err.contains(QStringLiteral("rigctld commands on port"))) << qPrintable(err);
    EXPECT_TRUE(err.contains(QStringLiteral("cwdaemon requests on port"))) << qPrintable(err);
    EXPECT_EQ(err.count(QStringLiteral("anyone who can reach it can key the transmitter")), 1)
        << qPrintable(err);
    EXPECT_TRUE(err.contains(QStringLiteral("cwdaemon requests are taken on 0.0.0.0")))
        << qPrintable(err);
    ASSERT_TRUE(orvex_.StopWith(SIGTERM)) << qPrintable(orvex_.Err());
    // The operator's file is left as written.
    EXPECT_EQ(read("OrvexExtra.ini"), QStringLiteral("[Loggers]\nCwdaemon=\nRigctld=0\n"));
}

TEST_F(LoggerClients, RigctlSetsTheSpeedKeysItsTextAndWaitsForIt) {
    if (rigctl_.isEmpty()) GTEST_SKIP() << "rigctl is not installed (scripts/install-deps.sh)";
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "DEMO"})) << qPrintable(keyd.Err());
    ASSERT_NO_FATAL_FAILURE(StartOrvex(keyd.port()));
    ASSERT_TRUE(keyd.WaitFor(QStringLiteral("id \"DEMO\""))) << qPrintable(keyd.Out());

    const QString out =
        Rigctl({"L", "KEYSPD", "30", "l", "KEYSPD", "send_morse", "CQ TEST", "wait_morse", "t"});
    // The speed reads back as set, and PTT reads 0 once wait_morse has returned.
    EXPECT_EQ(out, QStringLiteral("30\n0\n")) << qPrintable(orvex_.Err());
    ASSERT_TRUE(WaitUntil([&] { return Decoded(keyd) == QStringLiteral("CQ TEST"); }))
        << qPrintable(keyd.Out());
    // 30 wpm: a dot of 40 ms (8 ticks of 5 ms), a dash of 120 ms. The station times what it
    // plays on arrival, so a loaded machine may move an edge by a few ms: count the elements
    // near each length.
    int dots = 0;
    int dashes = 0;
    static const QRegularExpression down(QStringLiteral("\\(down ([0-9.]+) ms\\)"));
    for (auto it = down.globalMatch(keyd.Out()); it.hasNext();) {
        const double ms = it.next().captured(1).toDouble();
        dots += std::abs(ms - 40) <= 5;
        dashes += std::abs(ms - 120) <= 5;
    }
    // C Q T E S T: 7 dots and 7 dashes.
    EXPECT_GE(dots, 4) << qPrintable(keyd.Out());
    EXPECT_GE(dashes, 5) << qPrintable(keyd.Out());

    // The logger's speed is the operator's setting now: the bar moved and is saved.
    ASSERT_TRUE(orvex_.StopWith(SIGTERM)) << qPrintable(orvex_.Err());
    EXPECT_TRUE(read("Orvex.ini").contains(QStringLiteral("\nSpeed=40\n")));
}

TEST_F(LoggerClients, StopMorseCutsTheElementAndEmptiesTheQueue) {
    if (rigctl_.isEmpty()) GTEST_SKIP() << "rigctl is not installed (scripts/install-deps.sh)";
    // The status stream itself, one byte a tick, read by a server of the test's own.
    test::UdpPeer server(4 << 20);
    QByteArray stream;
    server.OnDatagram([&](const test::Datagram& d) {
        if (d.bytes.size() > 1)
            server.Reply("OK");
        else
            stream += d.bytes;
    });
    ASSERT_NO_FATAL_FAILURE(StartOrvex(server.port(), 100));  // 12 wpm: a dash of 60 ticks
    // rigctl reading its commands from its input, so the stop comes mid-word.
    Child rigctl;
    ASSERT_TRUE(rigctl.Start(rigctl_,
                             {"-m", "2", "-r", QStringLiteral("127.0.0.1:%1").arg(rigPort_), "-"}));
    const auto downRun = [&] {
        int n = 0;
        for (qsizetype i = stream.size() - 1; i >= 0 && (stream[i] & 1); --i) ++n;
        return n;
    };
    rigctl.Write("b TTTTTTTTTT\n");
    // Well into a dash (the first T may be keyed before the stream counts every tick).
    ASSERT_TRUE(WaitUntil([&] { return stream.count('\x01') > 70 && downRun() >= 5; }))
        << qPrintable(orvex_.Err());
    const qsizetype at = stream.size();
    rigctl.Write("stop_morse\n");
    ASSERT_TRUE(WaitUntil([&] { return stream.size() > at && !(stream.back() & 1); }));
    const qsizetype upAt = stream.size();
    // A few hundred ticks more: nothing else is keyed.
    ASSERT_TRUE(WaitUntil([&] { return stream.size() > upAt + 200; }));
    EXPECT_EQ(stream.mid(upAt).count('\x01'), 0);
    // The dash in progress was cut short, not finished: its run is shorter than a dash.
    qsizetype end = upAt - 1;
    while (end >= 0 && !(stream[end] & 1)) --end;
    int lastRun = 0;
    for (qsizetype i = end; i >= 0 && (stream[i] & 1); --i) ++lastRun;
    EXPECT_LT(lastRun, 60);
    EXPECT_GT(lastRun, 0);
    rigctl.Write("q\n");
    rigctl.CloseInput();
    EXPECT_TRUE(rigctl.WaitForExit());
}

TEST_F(LoggerClients, CwdaemonAnswersAsTheRealCwdaemonDoes) {
    if (cwdaemon_.isEmpty()) GTEST_SKIP() << "cwdaemon is not installed (scripts/install-deps.sh)";
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "DEMO"})) << qPrintable(keyd.Err());
    ASSERT_NO_FATAL_FAILURE(StartOrvex(keyd.port()));

    const quint16 realPort = FreeUdpPort();
    ASSERT_NE(realPort, 0);
    Child real;
    ASSERT_TRUE(real.Start(
        cwdaemon_, {"-n", "-d", "null", "-x", "n", "-y", "n", "-p", QString::number(realPort)}));

    const QByteArray esc("\x1b");
    struct Step {
        QByteArray request;
        bool answered;  // wait for an answer (else a short look that none comes)
    };
    const std::vector<Step> steps = {
        {esc + "240", false},     // speed (cwdaemon's range; Orvex's bar tops at 40 wpm)
        {"E^", true},             // caret: the text back once keyed
        {"EE^XX", true},          // what follows the caret is dropped
        {"e^", true},             // answered as sent, keyed in capitals
        {"E*E^", true},           // '*' answered as '+'
        {esc + "hHELLO", false},  // an answer for the next text
        {"T", true},              // ... given once it is keyed
        {esc + "hAGAIN", false},
        {esc + "4", true},  // an abort with an answer waiting: "break"
        {"^", false},       // empty caret text: a bare line end ...
        {"E", true},        // ... once the next text is keyed
        {"EEEEEEEEEEEEEEEEEEEE^", false},
        {esc + "4", true},  // an abort mid-text with its answer owed: "break"
        {"EEEEEEEEEEEEEEEEEEEE", false},
        {esc + "4", false},                   // an abort with nothing owed: no answer
        {esc + "299", false},                 // out of range: ignored
        {esc + "2abc", false},                // malformed: ignored
        {esc + "Z", false},                   // unknown: ignored
        {esc, false},                         // truncated: ignored
        {QByteArray(300, 'E') + "^", false},  // beyond 256 bytes: the caret is never seen
        {esc + "hX", false},
        {esc + "0", false},  // a reset forgets the answer owed, silently
        {"E", false},
        {esc + "3600", false},  // tone
        {"I^", true},
    };
    test::UdpPeer toReal;
    test::UdpPeer toOrvex;
    for (const Step& s : steps) {
        QList<QByteArray> answers[2];
        test::UdpPeer* peers[2] = {&toReal, &toOrvex};
        const quint16 ports[2] = {realPort, cwPort_};
        for (int k = 0; k < 2; ++k) {
            peers[k]->SendTo(s.request, ports[k]);
            if (s.answered) {
                if (const std::optional<test::Datagram> d = peers[k]->Receive(10000))
                    answers[k] << d->bytes;
            }
            test::WaitUntil([] { return false; }, s.answered ? 50 : 150);
            for (const test::Datagram& d : peers[k]->ReceiveAll()) answers[k] << d.bytes;
        }
        EXPECT_EQ(answers[1], answers[0]) << "request " << s.request.toPercentEncoding().data();
        if (s.answered) {
            EXPECT_FALSE(answers[1].isEmpty()) << s.request.data();
        }
    }
    // An exit request ends cwdaemon, never Orvex.
    toOrvex.SendTo(esc + "5", cwPort_);
    toOrvex.SendTo("K^", cwPort_);
    const std::optional<test::Datagram> k = toOrvex.Receive(10000);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->bytes, "K\r\n");
    EXPECT_TRUE(orvex_.Running());
    EXPECT_EQ(orvex_.Err().count(QStringLiteral("asked Orvex to exit")), 1);
    // The texts were keyed as sent (the abort threw away only the 256 E's).
    ASSERT_TRUE(WaitUntil([&] { return Decoded(keyd).endsWith(QStringLiteral("K")); }))
        << qPrintable(keyd.Out());
    EXPECT_TRUE(Decoded(keyd).remove(QLatin1Char(' ')).startsWith(QStringLiteral("EEEEE")))
        << qPrintable(keyd.Out());
    real.Signal(SIGTERM);
}

TEST_F(LoggerClients, BadInputCostsTheQueuedTextNothing) {
    if (rigctl_.isEmpty()) GTEST_SKIP() << "rigctl is not installed (scripts/install-deps.sh)";
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "DEMO"})) << qPrintable(keyd.Err());
    ASSERT_NO_FATAL_FAILURE(StartOrvex(keyd.port(), 40));
    ASSERT_TRUE(keyd.WaitFor(QStringLiteral("id \"DEMO\""))) << qPrintable(keyd.Out());

    // A text queued first, to be keyed whole whatever follows.
    test::UdpPeer logger;
    logger.SendTo("PARIS PARIS^", cwPort_);

    // A thousand connections that say nothing, one that sends a line of megabytes, one that
    // sends half a line and vanishes.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, rigPort_);
    }
    QTcpSocket big;
    big.connectToHost(QHostAddress::LocalHost, rigPort_);
    ASSERT_TRUE(big.waitForConnected(10000));
    const QByteArray megabyte(1 << 20, 'b');
    for (int i = 0; i < 4 && big.state() == QAbstractSocket::ConnectedState; ++i) {
        big.write(megabyte);
        big.waitForBytesWritten(2000);
    }
    {
        QTcpSocket half;
        half.connectToHost(QHostAddress::LocalHost, rigPort_);
        ASSERT_TRUE(half.waitForConnected(10000));
        half.write("\\send_mor");
        half.waitForBytesWritten(2000);
        half.abort();
    }
    // A flood of datagrams: oversized, truncated, invalid escapes and values, garbage.
    const QByteArray esc("\x1b");
    const QByteArray junk[] = {QByteArray(60000, '\x1b'),
                               esc,
                               esc + "2",
                               esc + "2999",
                               esc + "3-5",
                               esc + "c99",
                               esc + "Q",
                               QByteArray("\xff\xfe\0", 3),
                               QByteArray(257, '^')};
    for (int i = 0; i < 20000; ++i) logger.SendTo(junk[i % std::size(junk)], cwPort_);

    // The megabyte line ended its own connection only.
    EXPECT_TRUE(WaitUntil([&] {
        big.waitForReadyRead(10);
        return big.state() != QAbstractSocket::ConnectedState;
    }));
    // A logger that comes now is served at once, beside everything above.
    EXPECT_EQ(Rigctl({"l", "KEYSPD"}), QStringLiteral("30\n"));
    // The queued text: keyed whole, and answered once keyed.
    std::optional<test::Datagram> answer;
    ASSERT_TRUE(WaitUntil([&] {
        for (const test::Datagram& d : logger.ReceiveAll())
            if (d.bytes == "PARIS PARIS\r\n") answer = d;
        return answer.has_value();
    }));
    ASSERT_TRUE(WaitUntil([&] { return Decoded(keyd) == QStringLiteral("PARIS PARIS"); }))
        << qPrintable(keyd.Out());
    EXPECT_TRUE(orvex_.Running());
}

}  // namespace
}  // namespace orvex::e2e
