// orvex-keyd as a separate process, driven over loopback UDP and by signals, the way the demo
// and the whole-program tests use it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "processes.h"
#include "support/shared_port_lock.h"
#include "support/udp_peer.h"

namespace {

using orvex::e2e::Keyd;
using orvex::e2e::kWaitCapMs;
using orvex::e2e::WaitUntil;

bool IsLinkMessage(const QByteArray& bytes) {
    return bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == orvex::link::kMagic0 &&
           static_cast<std::uint8_t>(bytes[1]) == orvex::link::kMagic1;
}

// The client end: one socket, like Orvex's link, and a client of the design: every message of
// the extended link (the station's offer) is set aside unread, as such a client ignores every
// datagram but "STOP".
class Client {
public:
    void Send(const QByteArray& bytes, quint16 port) { peer_.SendTo(bytes, port); }
    std::optional<QByteArray> Receive(int capMs = kWaitCapMs) {
        for (;;) {
            const std::optional<orvex::test::Datagram> d = peer_.Receive(capMs);
            if (!d) return std::nullopt;
            if (!IsLinkMessage(d->bytes)) return d->bytes;
            linkMessages_.append(d->bytes);
        }
    }
    // The next datagram whatever it is.
    std::optional<QByteArray> ReceiveRaw(int capMs = kWaitCapMs) {
        const std::optional<orvex::test::Datagram> d = peer_.Receive(capMs);
        if (!d) return std::nullopt;
        return d->bytes;
    }
    const QList<QByteArray>& linkMessages() const { return linkMessages_; }
    orvex::test::UdpPeer& Peer() { return peer_; }
    std::optional<QByteArray> Request(const QByteArray& id, quint16 port) {
        Send(id, port);
        return Receive();
    }
    // Every datagram that is already waiting.
    QList<QByteArray> ReceiveAll() {
        QList<QByteArray> all;
        for (const orvex::test::Datagram& d : peer_.ReceiveAll()) {
            if (IsLinkMessage(d.bytes))
                linkMessages_.append(d.bytes);
            else
                all.append(d.bytes);
        }
        return all;
    }
    // One status byte every 5 ms for `ms` milliseconds (the pace of Orvex's default tick; the
    // test only paces its own stream, nothing is measured against it).
    void Stream(char status, int ms, quint16 port) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            Send(QByteArray(1, status), port);
            QThread::msleep(5);
        }
    }

private:
    orvex::test::UdpPeer peer_;
    QList<QByteArray> linkMessages_;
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
    EXPECT_TRUE(keyd.Out().contains("ids 5 (admitted 2, refused 3)")) << qPrintable(keyd.Out());
}

// The port file holds exactly the port of the listening line, so a starter need not read the
// report; one that cannot be written stops the station with the reason, as a bad record does.
TEST(Keyd, PortFileHoldsTheBoundPortAndAFileThatCannotBeWrittenStopsIt) {
    QTemporaryDir dir;
    const QString portPath = dir.filePath("keyd.port");
    orvex::e2e::Child keyd;
    ASSERT_TRUE(keyd.Start(orvex::e2e::BinaryDir() + QStringLiteral("/src/orvex-keyd"),
                           {"--listen", "127.0.0.1:0", "--port-file", portPath}));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(portPath) || !keyd.Running(); }));
    ASSERT_TRUE(keyd.WaitFor("listening on 127.0.0.1:"));
    QFile file(portPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    static const QRegularExpression listening(
        QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\n"));
    const QRegularExpressionMatch m = listening.match(keyd.Out());
    ASSERT_TRUE(m.hasMatch()) << qPrintable(keyd.Out());
    EXPECT_EQ(text, m.captured(1).toLatin1() + '\n');
    EXPECT_TRUE(keyd.StopWith(SIGTERM));

    const QString unwritable = dir.filePath("no-such-folder/keyd.port");
    orvex::e2e::Child refused;
    ASSERT_TRUE(refused.Start(orvex::e2e::BinaryDir() + QStringLiteral("/src/orvex-keyd"),
                              {"--listen", "127.0.0.1:0", "--port-file", unwritable}));
    EXPECT_FALSE(refused.WaitForExit());
    EXPECT_EQ(refused.ExitCode(), 1);
    EXPECT_TRUE(refused.Err().startsWith("orvex-keyd: " + unwritable + ": "))
        << qPrintable(refused.Err());
    EXPECT_FALSE(QFile::exists(unwritable));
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
    // Played behind a long fixed delay on a given tick, every byte lands on its own slot
    // however the test thread was delayed in sending it: the decoded text depends on the
    // stream alone, not on this machine's load.
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--record", recordPath, "--tick", "4", "--playout", "1000"}));
    Client client;
    ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));

    // "CQ" as a tick-by-tick status stream, SW5 on: one unit of 20 ticks (80 ms at 4 ms) per
    // schedule entry, one datagram per tick carrying the key state of its entry.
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
    constexpr int kTicksPerUnit = 20;
    // Paced on the tick's own grid, like a client on absolute deadlines: a tick sent late is
    // made up at once rather than shifting the rest, which the server would take for loss.
    QByteArray sent;
    QElapsedTimer clock;
    clock.start();
    for (const bool down : schedule) {
        for (int t = 0; t < kTicksPerUnit; ++t) {
            while (clock.elapsed() < 4 * sent.size()) QThread::msleep(1);
            const char status = static_cast<char>(0x20 | (down ? 0x01 : 0x00));
            client.Send(QByteArray(1, status), keyd.port());
            sent.append(status);
        }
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

// A client of the design: "OK" comes alone; the offer of the extended link comes only after its
// first status byte (so it can never be taken for the reply), at most three times, and its
// one-byte stream keys exactly as before.
TEST(Keyd, ADesignClientIsOfferedTheExtensionAfterOkAndKeysAsBefore) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "JA1ZZZ"}));
    Client client;
    client.Send("JA1ZZZ", keyd.port());
    EXPECT_EQ(client.ReceiveRaw(), QByteArray("OK"));
    EXPECT_FALSE(client.ReceiveRaw(200)) << "nothing follows OK before a status byte";

    client.Send(QByteArray(1, char(0x00)), keyd.port());
    const std::optional<QByteArray> offer = client.ReceiveRaw();
    ASSERT_TRUE(offer);
    orvex::link::Offer decoded;
    ASSERT_EQ(orvex::link::DecodeOffer(reinterpret_cast<const std::uint8_t*>(offer->constData()),
                                       static_cast<std::size_t>(offer->size()), decoded),
              orvex::link::DecodeResult::Ok);
    EXPECT_FALSE(decoded.hasMac) << "no key file: no MAC";
    ASSERT_TRUE(keyd.WaitFor("extended link offered to"));

    client.Stream(0x00, 100, keyd.port());
    client.Stream(0x01, 100, keyd.port());
    client.Stream(0x00, 100, keyd.port());
    ASSERT_TRUE(keyd.WaitFor("key up   at"));
    EXPECT_TRUE(client.ReceiveAll().isEmpty());
    EXPECT_LE(client.linkMessages().size() + 1, 3) << "at most three offers";
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    EXPECT_FALSE(keyd.Out().contains("extended stream from"));
    EXPECT_EQ(keyd.Out().count("key down at"), 1) << qPrintable(keyd.Out());
}

// An extended client, with and without the station's key: it takes the offer, streams numbered
// datagrams, and hears a link report about once a second (signed when the station has a key);
// the operator's stop then comes as the signed stop message to a client that proved the key.
TEST(Keyd, AnExtendedClientGetsReportsAboutOnceASecond) {
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("station.key"));
    {
        QFile f(keyFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("open sesame\n");
    }
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "WithKey" : "WithoutKey");
        Keyd keyd;
        QStringList args{"--id", "JA1ZZZ", "--playout", "30"};
        if (keyed) args << "--key-file" << keyFile;
        ASSERT_TRUE(keyd.Start(args)) << qPrintable(keyd.Err());
        Client client;
        client.Send("JA1ZZZ", keyd.port());
        ASSERT_EQ(client.ReceiveRaw(), QByteArray("OK"));
        client.Send(QByteArray(1, char(0x00)), keyd.port());
        const std::optional<QByteArray> offerBytes = client.ReceiveRaw();
        ASSERT_TRUE(offerBytes);
        const auto* ob = reinterpret_cast<const std::uint8_t*>(offerBytes->constData());
        orvex::link::Offer offer;
        ASSERT_EQ(orvex::link::DecodeOffer(ob, std::size_t(offerBytes->size()), offer),
                  orvex::link::DecodeResult::Ok);
        ASSERT_EQ(offer.hasMac, keyed);
        orvex::link::LinkKey session;
        if (keyed) {
            orvex::link::LinkKey pass;
            ASSERT_TRUE(orvex::link::DerivePassKey("open sesame", offer.salt, pass));
            orvex::link::DeriveSessionKey(pass, offer.nonce, session);
            ASSERT_TRUE(orvex::link::Verify(session, ob, std::size_t(offerBytes->size())));
        }

        // 2.6 s of ticks, key up, one datagram every 5 ms.
        QElapsedTimer clock;
        clock.start();
        std::uint64_t tick = 0;
        while (clock.elapsed() < 2600) {
            orvex::link::StatusDatagram d;
            d.count = orvex::link::kDefaultHistory;
            d.tickMicros = 5000;
            d.sequence = tick++;
            std::uint8_t bytes[orvex::link::kMaxMessageSize];
            const std::size_t n = orvex::link::EncodeStatus(d, keyed, bytes, sizeof bytes);
            if (keyed) orvex::link::Sign(session, bytes, n);
            client.Send(QByteArray(reinterpret_cast<const char*>(bytes), int(n)), keyd.port());
            QThread::msleep(5);
        }
        ASSERT_TRUE(keyd.WaitFor("extended stream from"));
        std::vector<orvex::link::LinkReport> reports;
        while (const std::optional<QByteArray> m = client.ReceiveRaw(300)) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(m->constData());
            orvex::link::LinkReport r;
            if (orvex::link::DecodeReport(b, std::size_t(m->size()), r) !=
                orvex::link::DecodeResult::Ok)
                continue;  // a repeated offer
            EXPECT_EQ(r.hasMac, keyed);
            if (keyed) EXPECT_TRUE(orvex::link::Verify(session, b, std::size_t(m->size())));
            reports.push_back(r);
        }
        // Each report twice under one number: the detailed one first, then the plain one that
        // a reader knowing only the first version takes.
        ASSERT_GE(reports.size(), 4u);
        ASSERT_LE(reports.size(), 8u);
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].sequence, i / 2 + 1) << "numbered from 1";
            EXPECT_EQ(reports[i].detailed, i % 2 == 0);
        }
        EXPECT_EQ(reports.back().sequence, reports[reports.size() - 2].sequence);
        EXPECT_EQ(reports.back().playoutMicros, 30000u) << "the fixed playout delay";
        EXPECT_EQ(reports.back().lost, 0u);

        keyd.Signal(SIGUSR1);
        std::optional<QByteArray> stop;
        for (;;) {  // past any report still on its way
            stop = client.ReceiveRaw();
            orvex::link::LinkReport report;
            if (!stop || orvex::link::DecodeReport(
                             reinterpret_cast<const std::uint8_t*>(stop->constData()),
                             std::size_t(stop->size()), report) != orvex::link::DecodeResult::Ok)
                break;
        }
        ASSERT_TRUE(stop);
        if (keyed) {
            orvex::link::StopMessage m;
            const auto* b = reinterpret_cast<const std::uint8_t*>(stop->constData());
            ASSERT_EQ(orvex::link::DecodeStop(b, std::size_t(stop->size()), m),
                      orvex::link::DecodeResult::Ok);
            EXPECT_TRUE(orvex::link::Verify(session, b, std::size_t(stop->size())));
            EXPECT_EQ(std::memcmp(m.nonce, offer.nonce, sizeof m.nonce), 0);
        } else {
            EXPECT_EQ(*stop, QByteArray("STOP"));
        }
        ASSERT_TRUE(keyd.StopWith(SIGTERM));
        EXPECT_TRUE(keyd.Out().contains(QRegularExpression("link reports sent [2-4]")))
            << qPrintable(keyd.Out());
    }
}

// What the station reports is what its scope says: a pause in sending (the client numbers its
// ticks on meanwhile, as Orvex does while its text sender is idle) is no loss, ticks missing
// inside a stretch of sending are, and the playout delay is the one in use (0 with
// --playout 0), also after a stall.
TEST(Keyd, ReportsCarryTheScopesLostTicksAndPlayoutDelay) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "JA1ZZZ", "--playout", "0"})) << qPrintable(keyd.Err());
    Client client;
    client.Send("JA1ZZZ", keyd.port());
    ASSERT_EQ(client.ReceiveRaw(), QByteArray("OK"));
    client.Send(QByteArray(1, char(0x00)), keyd.port());
    ASSERT_TRUE(client.ReceiveRaw());  // the offer
    std::vector<orvex::link::LinkReport> reports;
    const auto take = [&] {
        for (const orvex::test::Datagram& d : client.Peer().ReceiveAll()) {
            orvex::link::LinkReport r;
            if (orvex::link::DecodeReport(
                    reinterpret_cast<const std::uint8_t*>(d.bytes.constData()),
                    std::size_t(d.bytes.size()), r) == orvex::link::DecodeResult::Ok)
                reports.push_back(r);
        }
    };
    std::uint64_t tick = 0;
    const auto send = [&](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            orvex::link::StatusDatagram d;
            d.count = orvex::link::kDefaultHistory;
            d.tickMicros = 5000;
            d.sequence = tick++;
            std::uint8_t bytes[orvex::link::kMaxMessageSize];
            const std::size_t n = orvex::link::EncodeStatus(d, false, bytes, sizeof bytes);
            client.Send(QByteArray(reinterpret_cast<const char*>(bytes), int(n)), keyd.port());
            QThread::msleep(5);
            take();
        }
    };
    send(1200);
    // A pause of 1.5 s: the ticks go on being numbered, nothing is sent.
    tick += 300;
    QThread::msleep(1500);
    send(1200);
    take();
    ASSERT_GE(reports.size(), 2u);
    for (const orvex::link::LinkReport& r : reports) {
        EXPECT_EQ(r.lost, 0u) << "a pause is no loss (report " << r.sequence << ")";
        EXPECT_EQ(r.playoutMicros, 0u) << "the delay in use is --playout 0";
    }
    // 50 ticks never sent, without a pause: the next datagram repeats 31 of them, 19 are lost.
    tick += 50;
    send(1200);
    take();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().lost, 19u);
    EXPECT_EQ(reports.back().playoutMicros, 0u);
    keyd.Signal(SIGUSR2);
    ASSERT_TRUE(keyd.WaitFor("playout delay"));
    EXPECT_TRUE(keyd.Out().contains("lost ticks 19,")) << qPrintable(keyd.Out());
    EXPECT_TRUE(keyd.Out().contains("playout delay 0.0 ms")) << qPrintable(keyd.Out());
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
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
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
        QByteArray(1, char(0x02)),  // status byte with a reserved bit
        QByteArray(100, 'A'),       // oversize
        QByteArray("JA\x01Z"),      // not printable
        QByteArray("\xff\xfe", 2),  // not ASCII
    };
    for (const QByteArray& b : bad) client.Send(b, keyd.port());
    // An empty datagram is no bad one: the ID datagram of an empty ID, answered "NO".
    ASSERT_EQ(client.Request(QByteArray(), keyd.port()), QByteArray("NO"));
    // Still serving: the next ID is answered, the next status byte counted.
    ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
    client.Send(QByteArray(1, char(0x01)), keyd.port());
    ASSERT_TRUE(keyd.WaitFor("key down at"));
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    const QString out = keyd.Out();
    EXPECT_TRUE(out.contains("datagrams 7, status bytes 1, ids 2 (admitted 1, refused 1), bad 4"))
        << qPrintable(out);
    EXPECT_EQ(out.count("bad datagram"), 4);
}

TEST(Keyd, StopIsRepeatedWhileTheStoppedClientKeepsSending) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "JA1ZZZ"}));
    Client client;
    ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
    client.Stream(0x00, 50, keyd.port());
    keyd.Signal(SIGUSR1);
    // The client did not hear the first STOP and keeps its stream going for a while.
    client.Stream(0x00, 400, keyd.port());
    ASSERT_TRUE(keyd.WaitFor("stop repeated to"));
    QThread::msleep(300);  // its stream has stopped: no more STOP after this
    const QList<QByteArray> stops = client.ReceiveAll();
    EXPECT_GE(stops.size(), 2);
    for (const QByteArray& d : stops) EXPECT_EQ(d, QByteArray("STOP"));
    EXPECT_FALSE(client.Receive(300));
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    EXPECT_TRUE(keyd.Out().contains("stops 1")) << qPrintable(keyd.Out());
    EXPECT_TRUE(keyd.Out().contains(QStringLiteral("STOP datagrams %1").arg(stops.size())))
        << qPrintable(keyd.Out());
}

TEST(Keyd, StatusBytesFromAnUnadmittedClientAreNotRecordedAndGetOneStopASecond) {
    QTemporaryDir dir;
    const QString recordPath = dir.filePath("status.csv");
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--record", recordPath}));
    // A client left over from before this server started: it never identified itself.
    Client leftover;
    leftover.Stream(0x01, 500, keyd.port());
    ASSERT_TRUE(keyd.WaitFor("which is not admitted: STOP sent"));
    QThread::msleep(100);
    const QList<QByteArray> replies = leftover.ReceiveAll();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0], QByteArray("STOP"));
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    const QString out = keyd.Out();
    EXPECT_TRUE(out.contains("status bytes 0")) << qPrintable(out);
    EXPECT_TRUE(out.contains("answered with STOP 1")) << qPrintable(out);
    EXPECT_FALSE(out.contains("key down at")) << qPrintable(out);
    QFile record(recordPath);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_TRUE(record.readAll().isEmpty());
}

TEST(Keyd, ASecondClientIsRefusedWhileTheFirstHoldsTheKey) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({}));
    Client first;
    ASSERT_EQ(first.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
    first.Stream(0x00, 50, keyd.port());
    Client second;
    EXPECT_EQ(second.Request("JH2YYY", keyd.port()), QByteArray("NO"));
    // The second one's bytes do not key anything.
    second.Stream(0x01, 50, keyd.port());
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    EXPECT_TRUE(keyd.Out().contains("NO (the key is held by 127.0.0.1:")) << qPrintable(keyd.Out());
    EXPECT_FALSE(keyd.Out().contains("key down at")) << qPrintable(keyd.Out());
}

TEST(Keyd, AClientThatVanishesWithTheKeyDownIsReleasedByTheHoldTimeout) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--playout", "20", "--tick", "5", "--hold-timeout", "60"}));
    Client client;
    ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
    client.Stream(0x00, 50, keyd.port());
    client.Stream(0x01, 100, keyd.port());  // then silence, key down
    ASSERT_TRUE(keyd.WaitFor("hold timeout: key released"));
    ASSERT_TRUE(keyd.WaitFor("key up"));
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    EXPECT_TRUE(keyd.Out().contains("watchdog releases 1")) << qPrintable(keyd.Out());
}

TEST(Keyd, TimingScopeOnSigusr2) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--playout", "auto"}));
    Client client;
    ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
    client.Stream(0x00, 200, keyd.port());
    keyd.Signal(SIGUSR2);
    ASSERT_TRUE(keyd.WaitFor("scope: watchdog releases 0"));
    const QString out = keyd.Out();
    EXPECT_TRUE(out.contains(QRegularExpression("scope: session [0-9.]+ s, datagrams [1-9]")))
        << qPrintable(out);
    EXPECT_TRUE(out.contains("inter-arrival jitter p50")) << qPrintable(out);
    EXPECT_TRUE(out.contains("(auto, highest")) << qPrintable(out);
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
}

TEST(Keyd, ImpossibleOptionsAreRefusedBeforeAnythingIsOpened) {
    const struct {
        QStringList args;
        int exitCode;
        const char* text;
    } cases[] = {
        {{"--ptt-lead", "30", "--playout", "20"}, 2, "--ptt-lead 30 ms cannot be honoured"},
        {{"--ptt-lead", "10", "--playout", "auto", "--playout-floor", "5"},
         2,
         "--playout-floor 10"},
        {{"--playout", "fast"}, 2, "--playout fast"},
        {{"--tune-switch", "3"}, 2, "--tune-switch 3"},
        {{"--key-line", "dtr", "--ptt-line", "dtr"}, 2, "--ptt-line dtr"},
        {{"--serial", "/dev/orvex-no-such-port"}, 1, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        Keyd keyd;
        keyd.Start(c.args);
        ASSERT_FALSE(keyd.WaitForExit());
        EXPECT_EQ(keyd.ExitCode(), c.exitCode);
        EXPECT_TRUE(keyd.Err().contains(QLatin1String(c.text))) << qPrintable(keyd.Err());
    }
}

// A command line it cannot take is status 2, whatever is wrong with it, and nothing starts.
TEST(Keyd, ABadCommandLineIsStatusTwoAndStartsNothing) {
    const struct {
        QStringList args;
        const char* text;
    } cases[] = {
        {{"--id"}, "orvex-keyd: Missing value after '--id'."},
        {{"--no-such-option"}, "orvex-keyd: Unknown option 'no-such-option'."},
        {{"--listen", "127.0.0.1:0", "extra"}, "orvex-keyd: unexpected argument 'extra'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        orvex::e2e::Child keyd;
        ASSERT_TRUE(
            keyd.Start(orvex::e2e::BinaryDir() + QStringLiteral("/src/orvex-keyd"), c.args));
        ASSERT_FALSE(keyd.WaitForExit());
        EXPECT_EQ(keyd.ExitCode(), 2);
        EXPECT_TRUE(keyd.Err().startsWith(QLatin1String(c.text))) << qPrintable(keyd.Err());
        EXPECT_FALSE(keyd.Out().contains(QLatin1String("listening"))) << qPrintable(keyd.Out());
    }
}

TEST(Keyd, MixedLinePolaritiesAreWarnedAtStartInOneLine) {
    // The port does not exist, so the server ends at its open, after the start-up warnings.
    const struct {
        QStringList args;
        bool warned;
    } cases[] = {
        {{"--key-polarity", "low", "--ptt-line", "rts"}, true},
        {{"--key-line", "rts", "--ptt-line", "dtr", "--ptt-polarity", "low"}, true},
        {{"--key-polarity", "low", "--ptt-line", "rts", "--ptt-polarity", "low"}, false},
        {{"--key-polarity", "low"}, false},
        {{"--ptt-line", "rts"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        Keyd keyd;
        keyd.Start(QStringList{"--serial", "/dev/orvex-no-such-port"} + c.args);
        ASSERT_FALSE(keyd.WaitForExit());
        EXPECT_EQ(keyd.ExitCode(), 1);
        const QStringList warnings =
            keyd.Err().split('\n').filter(QStringLiteral("cannot be parked safely"));
        EXPECT_EQ(warnings.size(), c.warned ? 1 : 0) << qPrintable(keyd.Err());
        if (c.warned) {
            EXPECT_TRUE(warnings.first().startsWith(
                "orvex-keyd: warning: /dev/orvex-no-such-port: the key is active "))
                << qPrintable(warnings.first());
        }
    }
    // Without a port no line is keyed, so there is nothing to warn about.
    Keyd reportOnly;
    ASSERT_TRUE(reportOnly.Start({"--key-polarity", "low", "--ptt-line", "rts"}));
    EXPECT_FALSE(reportOnly.Err().contains(QLatin1String("parked")))
        << qPrintable(reportOnly.Err());
    ASSERT_TRUE(reportOnly.StopWith(SIGTERM));
}

TEST(Keyd, VersionIsTheProjectsOne) {
    orvex::e2e::Child keyd;
    ASSERT_TRUE(keyd.Start(orvex::e2e::BinaryDir() + QStringLiteral("/src/orvex-keyd"),
                           {QStringLiteral("--version")}));
    ASSERT_TRUE(keyd.WaitForExit()) << qPrintable(keyd.Err());
    EXPECT_EQ(keyd.Out(), QStringLiteral("orvex-keyd " ORVEX_VERSION "\n"));
}

TEST(Keyd, APseudoTerminalCannotBeKeyed) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    Keyd keyd;
    keyd.Start({"--serial", QString::fromLocal8Bit(ptsname(master))});
    ASSERT_FALSE(keyd.WaitForExit());
    EXPECT_EQ(keyd.ExitCode(), 1);
    EXPECT_TRUE(keyd.Err().contains("no modem-control lines")) << qPrintable(keyd.Err());
    ::close(master);
}

// The machine's own serial port, keyed by the whole program and watched through a second
// descriptor of the same port.
class KeydOnSerialPort : public ::testing::Test {
protected:
    static constexpr const char* kPort = "/dev/ttyS0";
    void SetUp() override {
        watch_ = ::open(kPort, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int bits = 0;
        if (watch_ < 0 || ioctl(watch_, TIOCMGET, &bits) != 0)
            GTEST_SKIP() << kPort << " is absent or has no modem-control lines here";
        saved_ = tcgetattr(watch_, &termios_) == 0;
    }
    void TearDown() override {
        if (watch_ < 0) return;
        if (saved_) tcsetattr(watch_, TCSANOW, &termios_);
        ::close(watch_);
    }
    int Lines() const {
        int bits = 0;
        ioctl(watch_, TIOCMGET, &bits);
        return bits & (TIOCM_DTR | TIOCM_RTS);
    }
    bool WaitLines(int want) {
        return WaitUntil([&] { return Lines() == want; }, kWaitCapMs);
    }

    orvex::test::SharedPortLock lock_{kPort};  // held before SetUp, dropped after TearDown
    int watch_ = -1;
    bool saved_ = false;
    termios termios_{};
};

TEST_F(KeydOnSerialPort, KeysDtrAndRtsAndEveryEndReleasesThem) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        int both = TIOCM_DTR | TIOCM_RTS;
        ioctl(watch_, TIOCMBIS, &both);  // as a crashed run might have left them
        Keyd keyd;
        ASSERT_TRUE(keyd.Start(
            {"--serial", kPort, "--key-line", "dtr", "--ptt-line", "rts", "--ptt-tail", "50"}))
            << qPrintable(keyd.Err());
        EXPECT_EQ(Lines(), 0);  // cleared at the open
        Client client;
        ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
        client.Stream(0x01, 100, keyd.port());
        EXPECT_TRUE(WaitLines(TIOCM_DTR | TIOCM_RTS));
        client.Stream(0x00, 20, keyd.port());
        EXPECT_TRUE(WaitLines(TIOCM_RTS));  // key up, PTT in its tail
        EXPECT_TRUE(WaitLines(0));          // tail over
        client.Stream(0x01, 50, keyd.port());
        EXPECT_TRUE(WaitLines(TIOCM_DTR | TIOCM_RTS));
        // The program ends while the key is down (the client keeps sending).
        keyd.Signal(number);
        client.Stream(0x01, 50, keyd.port());
        ASSERT_TRUE(keyd.WaitForExit()) << qPrintable(keyd.Err());
        EXPECT_EQ(Lines(), 0);
    }
}

TEST_F(KeydOnSerialPort, AVanishedClientAndAStopReleaseTheLines) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--serial", kPort, "--ptt-line", "rts", "--hold-timeout", "80"}));
    Client client;
    ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
    client.Stream(0x01, 60, keyd.port());
    EXPECT_TRUE(WaitLines(TIOCM_DTR | TIOCM_RTS));
    EXPECT_TRUE(WaitLines(0));  // the client is gone: released by the hold timeout
    EXPECT_TRUE(keyd.WaitFor("hold timeout: key released"));

    ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
    client.Stream(0x01, 60, keyd.port());
    EXPECT_TRUE(WaitLines(TIOCM_DTR | TIOCM_RTS));
    keyd.Signal(SIGUSR1);
    client.Stream(0x01, 30, keyd.port());
    EXPECT_TRUE(WaitLines(0));  // released by the stop, not by the client
    EXPECT_TRUE(keyd.WaitFor("stop sent to"));
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
}

// The lines of ttyS0 as the 8250 driver lists them, read without opening the port (an open
// at a speed other than 0 raises DTR and RTS itself): -1 when the list cannot be read.
int LinesWithoutOpening() {
    QFile list(QStringLiteral("/proc/tty/driver/serial_8250"));
    if (!list.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : list.readAll().split('\n')) {
        if (!line.startsWith("0:")) continue;
        const QList<QByteArray> words = line.split(' ');
        const QList<QByteArray> flags = words.last().split('|');
        return (flags.contains("DTR") ? TIOCM_DTR : 0) | (flags.contains("RTS") ? TIOCM_RTS : 0);
    }
    return -1;
}

// Every clean exit leaves key and PTT released whatever their polarities, on the port itself
// after the station's descriptor (the only one) is closed, read from the driver's list.
TEST(KeydOnTheRealPort, EveryCleanExitLeavesKeyAndPttReleasedWhateverThePolarities) {
    constexpr const char* kPort = "/dev/ttyS0";
    orvex::test::SharedPortLock lock(kPort);
    if (::access(kPort, R_OK | W_OK) != 0 || LinesWithoutOpening() < 0)
        GTEST_SKIP() << kPort << " or the 8250 driver's line list is not available here";
    const struct {
        const char* key;
        const char* pttLine;
        const char* ptt;
        int released;  // the released level of DTR (key) and RTS (PTT, or the line left over)
    } cases[] = {
        {"high", "rts", "high", 0},
        {"low", "rts", "high", TIOCM_DTR},
        {"high", "rts", "low", TIOCM_RTS},
        {"low", "rts", "low", TIOCM_DTR | TIOCM_RTS},
        // No PTT line named: RTS, raised by the open like any line, is put down and kept down
        // (a PTT wired to it must not stay on).
        {"low", "none", "high", TIOCM_DTR},
        {"high", "none", "high", 0},
    };
    for (const auto& c : cases) {
        for (int number : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string("key ") + c.key + ", PTT on " + c.pttLine + " " + c.ptt +
                         ", signal " + std::to_string(number));
            const bool ptt = std::strcmp(c.pttLine, "none") != 0;
            Keyd keyd;
            ASSERT_TRUE(keyd.Start({"--serial", kPort, "--key-line", "dtr", "--ptt-line", c.pttLine,
                                    "--key-polarity", c.key, "--ptt-polarity", c.ptt, "--ptt-tail",
                                    "2000"}))
                << qPrintable(keyd.Err());
            EXPECT_TRUE(WaitUntil([&] { return LinesWithoutOpening() == c.released; }))
                << "released from the start";
            Client client;
            ASSERT_EQ(client.Request("JA1ZZZ", keyd.port()), QByteArray("OK"));
            client.Stream(0x01, 40, keyd.port());
            const int keyOn = TIOCM_DTR ^ (c.released & TIOCM_DTR);
            const int pttOn = ptt ? TIOCM_RTS ^ (c.released & TIOCM_RTS) : (c.released & TIOCM_RTS);
            EXPECT_TRUE(WaitUntil([&] { return LinesWithoutOpening() == (keyOn | pttOn); }));
            client.Stream(0x00, 10, keyd.port());  // key up, PTT held in its tail
            EXPECT_TRUE(WaitUntil(
                [&] { return LinesWithoutOpening() == ((c.released & TIOCM_DTR) | pttOn); }));
            keyd.Signal(number);
            ASSERT_TRUE(keyd.WaitForExit()) << "exit status 0: " << qPrintable(keyd.Err());
            EXPECT_EQ(LinesWithoutOpening(), c.released);
        }
    }
}

TEST(KeydOnTheRealPort, ThePortThatIsTheConsoleIsNamedAtStart) {
    constexpr const char* kPort = "/dev/ttyS0";
    QFile flag(QStringLiteral("/sys/class/tty/ttyS0/console"));
    if (!flag.open(QIODevice::ReadOnly) || !flag.readAll().startsWith('Y'))
        GTEST_SKIP() << "ttyS0 is not the system console here";
    orvex::test::SharedPortLock lock(kPort);
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--serial", kPort, "--ptt-line", "rts"})) << qPrintable(keyd.Err());
    EXPECT_TRUE(keyd.WaitFor(QStringLiteral(
        "/dev/ttyS0: the port is the system console, which the kernel never hangs up: a crash "
        "leaves the key and PTT lines as they are")));
    EXPECT_TRUE(keyd.StopWith(SIGTERM));
}

}  // namespace
