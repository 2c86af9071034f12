// The link mark's decisions stepped with the time handed in: reports keep it green and their
// figures shown, reports that stop turn it amber, "port unreachable" turns it red for a while
// and then back to what the reports say by then, and the end of the link clears everything.

#include "engine/link_health_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex {
namespace {

using State = LinkHealth::State;
constexpr std::int64_t kSilent = LinkHealthCore::kNoReportMs;
constexpr std::int64_t kRed = LinkHealthCore::kUnreachableShownMs;

link::LinkReport Figures(std::uint32_t playout) {
    link::LinkReport r;
    r.playoutMicros = playout;
    r.jitterMicros = 7;
    r.lost = 2;
    return r;
}

// One event of a script, at its time; Advance runs up to that time first, as the timer would.
struct Event {
    enum class Kind { Begin, Report, Unreachable, Reset, Look } kind;
    std::int64_t atMs;
    State expected;  // after the event
};

struct Script {
    const char* name;
    std::vector<Event> events;
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class LinkHealthScript : public ::testing::TestWithParam<Script> {};

TEST_P(LinkHealthScript, ShowsWhatTheEventsAndTheTimeSay) {
    LinkHealthCore core;
    for (const Event& e : GetParam().events) {
        SCOPED_TRACE(e.atMs);
        core.Advance(e.atMs);
        switch (e.kind) {
            case Event::Kind::Begin:
                core.SessionBegan(e.atMs);
                break;
            case Event::Kind::Report:
                core.Report(Figures(900), e.atMs);
                break;
            case Event::Kind::Unreachable:
                core.Unreachable(e.atMs);
                break;
            case Event::Kind::Reset:
                core.Reset();
                break;
            case Event::Kind::Look:
                break;
        }
        EXPECT_EQ(core.Health().state, e.expected);
    }
}

using K = Event::Kind;
INSTANTIATE_TEST_SUITE_P(
    Transitions, LinkHealthScript,
    ::testing::Values(Script{"NoReportEverTurnsAmber",
                             {{K::Begin, 0, State::None},
                              {K::Look, kSilent - 1, State::None},
                              {K::Look, kSilent, State::NoReports}}},
                      Script{"EachReportPutsTheSilenceOff",
                             {{K::Begin, 0, State::None},
                              {K::Report, 1000, State::Reporting},
                              {K::Report, 1000 + kSilent - 1, State::Reporting},
                              {K::Look, 1000 + kSilent, State::Reporting},
                              {K::Look, 1000 + 2 * kSilent - 1, State::NoReports},
                              {K::Report, 9000, State::Reporting}}},
                      Script{"RedThenBackToWhatTheReportsSay",
                             {{K::Begin, 0, State::None},
                              {K::Report, 100, State::Reporting},
                              {K::Unreachable, 200, State::Unreachable},
                              {K::Look, 200 + kRed - 1, State::Unreachable},
                              {K::Look, 200 + kRed, State::Reporting},
                              {K::Unreachable, 3300, State::Unreachable},
                              // The reports' deadline (3600) passed while red: amber, not green.
                              {K::Look, 3300 + kRed - 1, State::Unreachable},
                              {K::Look, 3300 + kRed, State::NoReports}}},
                      Script{"ReportDuringRedIsGreenAtOnce",
                             {{K::Begin, 0, State::None},
                              {K::Unreachable, 100, State::Unreachable},
                              {K::Report, 200, State::Reporting},
                              {K::Look, 100 + kRed, State::Reporting}}},
                      Script{"RepeatedRefusalsKeepItRed",
                             {{K::Begin, 0, State::None},
                              {K::Report, 0, State::Reporting},
                              {K::Unreachable, 1000, State::Unreachable},
                              {K::Report, 1500, State::Reporting},
                              {K::Unreachable, 2000, State::Unreachable},
                              {K::Unreachable, 2000 + kRed - 1, State::Unreachable},
                              {K::Look, 2000 + kRed, State::Unreachable},
                              {K::Look, 2000 + 2 * kRed - 1, State::NoReports}}},
                      Script{"OneByteStreamRedThenNothing",
                             {{K::Unreachable, 0, State::Unreachable},
                              {K::Look, kSilent + kRed, State::None}}},
                      Script{"TheEndClearsRedAndItsDeadline",
                             {{K::Begin, 0, State::None},
                              {K::Unreachable, 10, State::Unreachable},
                              {K::Reset, 20, State::None},
                              {K::Look, 10 * kSilent, State::None}}}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST(LinkHealthCore, FiguresOfTheLatestReportStayThroughSilenceAndRedButNotTheEnd) {
    LinkHealthCore core;
    core.SessionBegan(0);
    core.Report(Figures(1234), 10);
    core.Unreachable(20);
    EXPECT_EQ(core.Health().playoutMicros, 1234u);
    core.Advance(20 + kRed);
    EXPECT_EQ(core.Health().state, State::Reporting);
    core.Advance(10 + kSilent);
    ASSERT_EQ(core.Health().state, State::NoReports);
    EXPECT_EQ(core.Health().playoutMicros, 1234u);
    EXPECT_EQ(core.Health().jitterMicros, 7u);
    EXPECT_EQ(core.Health().lost, 2u);

    core.Reset();
    EXPECT_EQ(core.Health(), LinkHealth{});
}

TEST(LinkHealthCore, APlainReportKeepsTheDetailedFiguresAndAnyReportEndsTheDisbelievedStop) {
    LinkHealthCore core;
    core.SessionBegan(0);
    link::LinkReport detailed = Figures(10);
    detailed.detailed = true;
    detailed.longestRun = 4;
    core.Report(detailed, 100);
    EXPECT_TRUE(core.PlainStopIgnored());
    EXPECT_FALSE(core.PlainStopIgnored()) << "the station repeats its STOP: shown once";
    EXPECT_TRUE(core.Health().plainStopIgnored);

    core.Report(Figures(20), 200);  // a plain report
    EXPECT_TRUE(core.Health().detailed);
    EXPECT_EQ(core.Health().longestRun, 4u);
    EXPECT_EQ(core.Health().playoutMicros, 20u);
    EXPECT_FALSE(core.Health().plainStopIgnored);
    EXPECT_TRUE(core.PlainStopIgnored());
}

TEST(LinkHealthCore, TheNextDeadlineIsTheEarlierOfTheTwoAndNoneAfterTheEnd) {
    LinkHealthCore core;
    EXPECT_FALSE(core.NextDeadline());
    core.SessionBegan(1000);
    EXPECT_EQ(core.NextDeadline(), 1000 + kSilent);
    core.Unreachable(1000);
    EXPECT_EQ(core.NextDeadline(), 1000 + kRed);
    core.Advance(1000 + kRed);
    EXPECT_EQ(core.NextDeadline(), 1000 + kSilent);
    core.Advance(1000 + kSilent);
    EXPECT_FALSE(core.NextDeadline()) << "silent: nothing more to wait for until a report";
    core.Report(Figures(1), 6000);
    core.Reset();
    EXPECT_FALSE(core.NextDeadline());
}

}  // namespace
}  // namespace orvex
