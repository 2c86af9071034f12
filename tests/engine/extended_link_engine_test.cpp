// The extended link as the engine drives it: a server that never offers it gets the one-byte
// stream and nothing else; one that offers it gets one extended datagram per step, numbered
// from 0 on the board's tick, each repeating the ticks before it; a stop ends the session, and
// the next connection starts on the one-byte stream again. With a pass phrase on both ends the
// session is authenticated.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "domain/link/pass_phrase_file.h"
#include "engine_rig.h"
#include "support/temp_dir.h"

namespace orvex::test {
namespace {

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

bool Authenticated(EngineRig& rig) {
    bool on = false;
    rig.OnEngine([&](EngineCore& core) { on = core.Server()->Authenticated(); });
    return on;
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

// ---- With a pass phrase -------------------------------------------------------------------
// Against a station with a key: the signed offer is taken only with the right pass phrase (once
// the slow pass key is derived), every datagram is then signed, and only the station's signed
// reports and stop count; a plain "STOP" or a forged message no longer stops the link. The
// station's reports reach the window's link signal, and a station that stops reporting, or whose
// port refuses the stream, is shown.

constexpr char kPhrase[] = "correct horse battery staple";

// A rig whose Orvex reads `phrase` (none when empty) from its key file, against a station
// whose key is `stationPhrase` (none when empty), connected.
class KeyedRig {
public:
    // `prepare` makes the key file itself (an empty one, a folder in its place).
    KeyedRig(const std::string& phrase, const std::string& stationPhrase,
             const std::function<void(const QString& keyFile)>& prepare = {}) {
        RigConfig config;
        config.linkKeyFile = dir_.file(QString::fromLatin1(link::kLinkKeyFileName));
        if (prepare) prepare(config.linkKeyFile);
        if (!phrase.empty()) {
            std::string error;
            EXPECT_TRUE(link::WritePassPhraseFile(config.linkKeyFile.toStdString(), phrase, &error))
                << error;
        }
        rig = std::make_unique<EngineRig>(config);
        rig->peer.offer = true;
        rig->peer.passPhrase = stationPhrase;
    }
    void Start() {
        ASSERT_NO_FATAL_FAILURE(rig->StartUp(Through()));
        ASSERT_NO_FATAL_FAILURE(rig->Connect());
    }

    TempDir dir_;
    std::unique_ptr<EngineRig> rig;
};

TEST(AuthenticatedLink, TheRightPassPhraseTakesTheOfferAndSignsEveryDatagram) {
    KeyedRig k(kPhrase, kPhrase);
    ASSERT_NO_FATAL_FAILURE(k.Start());
    EngineRig& rig = *k.rig;
    // The pass key takes a good part of a second; the datagrams then come signed.
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Extended().size() >= 20; }, 20000));
    EXPECT_TRUE(Authenticated(rig));
    for (const QByteArray& bytes : rig.peer.Extended()) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        const auto size = static_cast<std::size_t>(bytes.size());
        link::StatusDatagram d;
        ASSERT_EQ(link::DecodeStatus(b, size, d), link::DecodeResult::Ok);
        ASSERT_TRUE(d.hasMac);
        ASSERT_TRUE(link::Verify(rig.peer.SessionKey(), b, size)) << "tick " << d.sequence;
    }
}

TEST(AuthenticatedLink, WithoutTheRightPassPhraseTheOfferIsNotTaken) {
    struct Case {
        const char* name;
        std::string phrase;
        std::function<void(const QString&)> prepare;
        const char* why;  // the log's line, once, in the operator's words
    };
    const auto emptyFile = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const auto folder = [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); };
    const Case cases[] = {
        {"NoKeyFile",
         "",
         {},
         "局がパスフレーズを求めていますが、設定されていません（orvex --set-pass-phrase）"},
        {"WrongPhrase", "wrong horse", {}, "局の認証を確認できません（パスフレーズが違います）"},
        {"EmptyKeyFile", "", emptyFile, "OrvexLink.key が空のため局に認証されません"},
        {"UnreadableKeyFile", "", folder, "OrvexLink.key を読めないため局に認証されません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedRig k(c.phrase, kPhrase, c.prepare);
        ASSERT_NO_FATAL_FAILURE(k.Start());
        EngineRig& rig = *k.rig;
        // Long enough for a derivation of the wrong pass key to have finished and been tried.
        ASSERT_TRUE(rig.WaitSteps(400));
        EXPECT_TRUE(rig.WaitLog(QString::fromUtf8(c.why))) << rig.log.join('\n').toStdString();
        EXPECT_EQ(rig.log.count(QString::fromUtf8(c.why)), 1) << "once, though offered again";
        EXPECT_FALSE(Extended(rig));
        EXPECT_TRUE(rig.peer.Extended().isEmpty()) << "nothing extended without a taken offer";
        // The one-byte stream goes on, and a plain STOP still stops it.
        rig.peer.SendStop();
        EXPECT_TRUE(rig.WaitLog(QStringLiteral("切断しました")));
        // The design's lines stay as they were, after the reason.
        EXPECT_GT(rig.log.indexOf(QStringLiteral("サーバーが停止しました")),
                  rig.log.indexOf(QString::fromUtf8(c.why)));
    }
}

TEST(AuthenticatedLink, AStationWithoutAKeyNeedsNoReason) {
    KeyedRig k("", "");
    ASSERT_NO_FATAL_FAILURE(k.Start());
    ASSERT_TRUE(WaitUntil([&] { return Extended(*k.rig); }));
    for (const QString& line : k.rig->log)
        EXPECT_FALSE(line.contains(QStringLiteral("認証"))) << qPrintable(line);
}

TEST(AuthenticatedLink, OnlyTheStationsSignedStopEndsAnAuthenticatedSession) {
    KeyedRig k(kPhrase, kPhrase);
    ASSERT_NO_FATAL_FAILURE(k.Start());
    EngineRig& rig = *k.rig;
    ASSERT_TRUE(WaitUntil([&] { return Authenticated(rig); }, 20000));

    rig.peer.SendStop();        // plain, as anyone could send it
    rig.peer.SendForgedStop();  // plain, from a stranger
    const std::string phrase = rig.peer.passPhrase;
    rig.peer.passPhrase.clear();
    rig.peer.SendStopMessage();  // unsigned stop message
    rig.peer.passPhrase = phrase;
    ASSERT_TRUE(rig.WaitSteps(60));
    EXPECT_TRUE(Authenticated(rig));
    EXPECT_FALSE(rig.log.contains(QStringLiteral("切断しました")));
    // The plain "STOP" from the station's own address is what a restarted station sends: one
    // line says so (not one per STOP), and so does the mark.
    const QString restarted = QStringLiteral(
        "署名のない STOP を受け取りましたが、認証済みの接続なので無視しました。局が再起動した可能性"
        "があります。「切断」、次に「接続」で接続し直せます");
    rig.peer.SendStop();
    ASSERT_TRUE(rig.WaitSteps(20));
    EXPECT_EQ(rig.log.count(restarted), 1);
    ASSERT_FALSE(rig.health.empty());
    EXPECT_TRUE(rig.health.back().plainStopIgnored);

    rig.peer.SendStopMessage();
    EXPECT_TRUE(rig.WaitLog(QStringLiteral("切断しました")));
    EXPECT_FALSE(Extended(rig));
}

TEST(AuthenticatedLink, ReportsReachTheWindowAndASilentStationIsShown) {
    KeyedRig k(kPhrase, kPhrase);
    ASSERT_NO_FATAL_FAILURE(k.Start());
    EngineRig& rig = *k.rig;
    ASSERT_TRUE(WaitUntil([&] { return Authenticated(rig); }, 20000));

    link::LinkReport report;
    report.playoutMicros = 42000;
    report.jitterMicros = 1500;
    report.recovered = 7;
    report.lost = 1;
    report.late = 2;
    report.watchdogReleases = 0;
    rig.peer.SendReport(report);
    ASSERT_TRUE(WaitUntil([&] {
        return !rig.health.empty() && rig.health.back().state == LinkHealth::State::Reporting;
    }));
    const LinkHealth shown = rig.health.back();
    EXPECT_EQ(shown.playoutMicros, 42000u);
    EXPECT_EQ(shown.jitterMicros, 1500u);
    EXPECT_EQ(shown.recovered, 7u);
    EXPECT_EQ(shown.lost, 1u);
    EXPECT_EQ(shown.late, 2u);

    // Forged, replayed and cut reports change nothing.
    const link::LinkKey wrong{};
    link::LinkReport other = report;
    other.lost = 99;
    rig.peer.SendReport(other, &wrong);
    other.sequence = 1;  // the number already taken
    rig.peer.SendReport(other);
    ASSERT_TRUE(rig.WaitSteps(40));
    ASSERT_EQ(rig.health.back().state, LinkHealth::State::Reporting);
    EXPECT_EQ(rig.health.back().lost, 1u);

    // No report for a few seconds: the station is shown as silent, figures kept.
    ASSERT_TRUE(WaitUntil([&] { return rig.health.back().state == LinkHealth::State::NoReports; },
                          ServerLink::kNoReportMs + 5000));
    EXPECT_EQ(rig.health.back().playoutMicros, 42000u);

    // A stop ends the session: nothing left to show.
    rig.peer.SendStopMessage();
    ASSERT_TRUE(rig.WaitLog(QStringLiteral("切断しました")));
    ASSERT_TRUE(WaitUntil([&] { return rig.health.back().state == LinkHealth::State::None; }));
}

TEST(AuthenticatedLink, AStationWithoutAKeySendsUnsignedReportsOnly) {
    KeyedRig k(kPhrase, "");
    ASSERT_NO_FATAL_FAILURE(k.Start());
    EngineRig& rig = *k.rig;
    ASSERT_TRUE(WaitUntil([&] { return Extended(rig); }));
    EXPECT_FALSE(Authenticated(rig)) << "a pass phrase does not refuse a station without a key";
    link::LinkKey some{};
    link::LinkReport signedReport;
    signedReport.lost = 5;
    rig.peer.SendReport(signedReport, &some);
    link::LinkReport plain;
    plain.lost = 3;
    rig.peer.SendReport(plain);
    ASSERT_TRUE(WaitUntil([&] { return !rig.health.empty(); }));
    EXPECT_EQ(rig.health.back().lost, 3u);
    EXPECT_EQ(rig.health.size(), 1u);
}

TEST(ExtendedLink, ADetailedReportIsTakenAndItsPlainTwinChangesNothing) {
    KeyedRig k(kPhrase, "");
    ASSERT_NO_FATAL_FAILURE(k.Start());
    EngineRig& rig = *k.rig;
    ASSERT_TRUE(WaitUntil([&] { return Extended(rig); }));
    link::LinkReport report;
    report.sequence = 1;
    report.lost = 0;
    report.late = 5;
    report.detailed = true;
    report.gapsStretched = 1;
    report.stretchedMicros = 49200;
    report.longestRun = 5;
    rig.peer.SendReport(report);
    link::LinkReport plain = report;  // what a first-version client takes instead
    plain.detailed = false;
    plain.late = 77;
    rig.peer.SendReport(plain);
    ASSERT_TRUE(WaitUntil([&] { return !rig.health.empty(); }));
    ASSERT_TRUE(rig.WaitSteps(40));
    const LinkHealth shown = rig.health.back();
    EXPECT_TRUE(shown.detailed);
    EXPECT_EQ(shown.gapsStretched, 1u);
    EXPECT_EQ(shown.stretchedMicros, 49200u);
    EXPECT_EQ(shown.longestRun, 5u);
    EXPECT_EQ(shown.late, 5u) << "the twin under the same number was dropped";

    // A plain report alone (its detailed twin lost) is taken and keeps the distortions known.
    plain.sequence = 2;
    rig.peer.SendReport(plain);
    ASSERT_TRUE(WaitUntil([&] { return rig.health.back().late == 77u; }));
    EXPECT_EQ(rig.health.back().gapsStretched, 1u);
}

// The one-byte stream has no reports: a station that has gone away shows as its port refusing
// the status datagrams, without a line in the log, and its return (a "STOP" from the same
// port) is still heard.
TEST(LinkHealthOnTheDesignStream, AStationThatWentAwayIsShownAndItsReturnHeard) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    const int logBefore = static_cast<int>(rig.log.size());
    rig.peer.GoAway();
    // Keyed datagrams go out while the paddle is down (the stream pauses after ActiveTimer).
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(WaitUntil([&] {
        return !rig.health.empty() && rig.health.back().state == LinkHealth::State::Unreachable;
    }));
    rig.board->SetPaddleContact(kDotBit, false);
    EXPECT_EQ(rig.LogSince(logBefore), QStringList()) << "shown on the mark, not in the log";

    // Back: nothing refused any more, and a STOP from its port is heard as ever.
    ASSERT_TRUE(rig.peer.ComeBack());
    ASSERT_TRUE(WaitUntil([&] { return rig.health.back().state == LinkHealth::State::None; },
                          ServerLink::kUnreachableShownMs + 5000));
    rig.peer.SendStop();
    EXPECT_TRUE(rig.WaitLog(QStringLiteral("切断しました")));
}

}  // namespace
}  // namespace orvex::test
