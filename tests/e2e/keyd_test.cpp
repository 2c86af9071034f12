// orvex-keyd as a separate process, driven over loopback UDP and by signals, the way the demo
// and the whole-program tests use it.

#include <gtest/gtest.h>

#include "processes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <csignal>
#include <functional>
#include <optional>

namespace {

using orvex::e2e::Keyd;
using orvex::e2e::kWaitCapMs;
using orvex::e2e::WaitUntil;

// The client end: one socket, like Orvex's link.
class Client {
public:
    Client() { EXPECT_TRUE(socket_.bind(QHostAddress::LocalHost, 0)); }
    void Send(const QByteArray& bytes, quint16 port) {
        ASSERT_EQ(socket_.writeDatagram(bytes, QHostAddress::LocalHost, port), bytes.size());
    }
    std::optional<QByteArray> Receive(int capMs = kWaitCapMs) {
        if (!WaitUntil([&] { return socket_.hasPendingDatagrams(); }, capMs)) return std::nullopt;
        QByteArray bytes(socket_.pendingDatagramSize(), Qt::Uninitialized);
        socket_.readDatagram(bytes.data(), bytes.size());
        return bytes;
    }
    std::optional<QByteArray> Request(const QByteArray& id, quint16 port) {
        Send(id, port);
        return Receive();
    }

private:
    QUdpSocket socket_;
};

TEST(Keyd, AdmitsItsIdsAndRefusesOthers) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "JA1ZZZ", "--id", "JH2YYY"})) << qPrintable(keyd.Out());
    const struct {
        QByteArray id;
        QByteArray reply;
    } cases[] = {
        {"JA1ZZZ", "OK"}, {"JH2YYY", "OK"}, {"JA9XXX", "NO"}, {"ja1zzz", "NO"}, {"JA1ZZZ ", "NO"},
    };
    Client client;
    for (const auto& c : cases) {
        auto reply = client.Request(c.id, keyd.port());
        ASSERT_TRUE(reply) << c.id.constData();
        EXPECT_EQ(*reply, c.reply) << c.id.constData();
    }
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    EXPECT_TRUE(keyd.Out().contains("ids 5 (admitted 2, refused 3)"))
        << qPrintable(keyd.Out());
}

TEST(Keyd, SilentNeverAnswers) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--silent", "--id", "JA1ZZZ"}));
    Client client;
    client.Send("JA1ZZZ", keyd.port());
    ASSERT_TRUE(keyd.WaitFor("not answered"));
    EXPECT_FALSE(client.Receive(200));
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
}

TEST(Keyd, RecordsEveryStatusByteAndDecodesTheText) {
    QTemporaryDir dir;
    const QString recordPath = dir.filePath("status.csv");
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--record", recordPath}));
    Client client;
    ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));

    // "CQ" as a tick-by-tick status stream, SW5 on: one unit of 80 ms per schedule entry,
    // a datagram every few milliseconds carrying the key state of the current entry.
    const char* codes[] = {"-.-.", "--.-"};
    std::vector<bool> schedule;
    for (const char* code : codes) {
        for (const char* e = code; *e; ++e) {
            schedule.insert(schedule.end(), *e == '.' ? 1 : 3, true);
            schedule.push_back(false);
        }
        schedule.insert(schedule.end(), 2, false);  // with the gap above: three units
    }
    schedule.insert(schedule.end(), 8, false);
    constexpr qint64 kUnitMs = 80;
    QByteArray sent;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 k = clock.elapsed() / kUnitMs;
        if (k >= qint64(schedule.size())) break;
        const char status = static_cast<char>(0x20 | (schedule[size_t(k)] ? 0x01 : 0x00));
        client.Send(QByteArray(1, status), keyd.port());
        sent.append(status);
        QThread::msleep(4);  // pacing the stream we generate; nothing is measured here
    }
    ASSERT_TRUE(keyd.WaitFor("text \"CQ\"")) << qPrintable(keyd.Out());
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    const QString out = keyd.Out();
    EXPECT_TRUE(out.contains("text: \"CQ\"")) << qPrintable(out);
    EXPECT_TRUE(out.contains("key-downs 8")) << qPrintable(out);
    EXPECT_EQ(out.count("key down at"), 8);
    EXPECT_EQ(out.count("key up   at"), 8);
    EXPECT_TRUE(out.contains("switches SW4=0 SW5=1 SW6=0 SW7=0"));

    QFile record(recordPath);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = record.readAll().split('\n');
    ASSERT_EQ(lines.size(), sent.size() + 1);  // every line ends with a newline
    EXPECT_TRUE(lines.last().isEmpty());
    static const QRegularExpression csv(QStringLiteral("^(\\d+),(\\d+)$"));
    qint64 previous = -1;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const auto m = csv.match(QString::fromLatin1(lines[i]));
        ASSERT_TRUE(m.hasMatch()) << lines[i].constData();
        EXPECT_EQ(m.captured(2).toInt(), static_cast<uint8_t>(sent[i])) << "line " << i;
        const qint64 time = m.captured(1).toLongLong();
        EXPECT_GE(time, previous) << "line " << i;
        previous = time;
    }
}

TEST(Keyd, SigUsr1StopsTheAdmittedClient) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "JA1ZZZ"}));
    keyd.Signal(SIGUSR1);  // nobody admitted yet: nothing to stop
    ASSERT_TRUE(keyd.WaitFor("stop: no admitted client"));

    Client refused;
    ASSERT_EQ(refused.Request("JA9XXX", keyd.port()), QByteArray("NO"));
    Client admitted;
    ASSERT_EQ(admitted.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
    keyd.Signal(SIGUSR1);
    EXPECT_EQ(admitted.Receive(), QByteArray("STOP"));
    EXPECT_FALSE(refused.Receive(100));
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    EXPECT_TRUE(keyd.Out().contains("stops 1"));
}

TEST(Keyd, TerminationSignalsExitCleanlyWithASummary) {
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        Keyd keyd;
        ASSERT_TRUE(keyd.Start({}));
        ASSERT_TRUE(keyd.StopWith(number));
        EXPECT_TRUE(keyd.Out().contains("summary: datagrams 0"));
    }
}

TEST(Keyd, BadDatagramsAreCountedAndIgnored) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "JA1ZZZ"}));
    Client client;
    const QByteArray bad[] = {
        QByteArray(),               // empty
        QByteArray(1, char(0x02)),  // status byte with a reserved bit
        QByteArray(100, 'A'),       // oversize
        QByteArray("JA\x01Z"),      // not printable
        QByteArray("\xff\xfe", 2),  // not ASCII
    };
    for (const QByteArray& b : bad) client.Send(b, keyd.port());
    // Still serving: the next ID is answered, the next status byte counted.
    ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
    client.Send(QByteArray(1, char(0x01)), keyd.port());
    ASSERT_TRUE(keyd.WaitFor("key down at"));
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    const QString out = keyd.Out();
    EXPECT_TRUE(out.contains("datagrams 7, status bytes 1, ids 1 (admitted 1, refused 0), bad 5"))
        << qPrintable(out);
    EXPECT_EQ(out.count("bad datagram"), 5);
}

}  // namespace
