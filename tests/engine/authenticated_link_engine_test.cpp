// The extended link with a pass phrase, as the engine drives it against a station with a key:
// the signed offer is taken only with the right pass phrase (once the slow pass key is
// derived), every datagram is then signed, and only the station's signed reports and stop
// count; a plain "STOP" or a forged message no longer stops the link. The station's reports
// reach the window's link signal, and a station that stops reporting is shown as silent.

#include <gtest/gtest.h>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "domain/link/pass_phrase_file.h"
#include "engine_rig.h"
#include "support/temp_dir.h"

namespace orvex::test {
namespace {

constexpr char kPhrase[] = "correct horse battery staple";

KeyerControls Through() {
    KeyerControls c;
    c.Mode = 0;
    return c;
}

bool Authenticated(EngineRig& rig) {
    bool on = false;
    rig.OnEngine([&](EngineCore& core) { on = core.Server()->Authenticated(); });
    return on;
}
bool Extended(EngineRig& rig) {
    bool on = false;
    rig.OnEngine([&](EngineCore& core) { on = core.Server()->Extended(); });
    return on;
}

// A rig whose Orvex reads `phrase` (none when empty) from its key file, against a station
// whose key is `stationPhrase` (none when empty), connected.
class KeyedRig {
public:
    KeyedRig(const std::string& phrase, const std::string& stationPhrase) {
        RigConfig config;
        config.linkKeyFile = dir_.file(QString::fromLatin1(link::kLinkKeyFileName));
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
    };
    for (const Case& c : {Case{"NoKeyFile", ""}, Case{"WrongPhrase", "wrong horse"}}) {
        SCOPED_TRACE(c.name);
        KeyedRig k(c.phrase, kPhrase);
        ASSERT_NO_FATAL_FAILURE(k.Start());
        EngineRig& rig = *k.rig;
        // Long enough for a derivation of the wrong pass key to have finished and been tried.
        ASSERT_TRUE(rig.WaitSteps(400));
        EXPECT_FALSE(Extended(rig));
        EXPECT_TRUE(rig.peer.Extended().isEmpty()) << "nothing extended without a taken offer";
        // The one-byte stream goes on, and a plain STOP still stops it.
        rig.peer.SendStop();
        EXPECT_TRUE(rig.WaitLog(QStringLiteral("切断しました")));
    }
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
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.health.back().state == LinkHealth::State::NoReports; },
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
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.health.back().state == LinkHealth::State::None; },
        ServerLink::kUnreachableShownMs + 5000));
    rig.peer.SendStop();
    EXPECT_TRUE(rig.WaitLog(QStringLiteral("切断しました")));
}

}  // namespace
}  // namespace orvex::test
