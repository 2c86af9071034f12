// The keyer end to end: a paddle script on the virtual board (on the report clock, so that a
// contact is closed for an exact number of steps), the real tick and engine thread, and the
// key state read back from the datagrams at the server. Key-down and key-up runs are counted
// in datagrams, one per step, and compared with the element lengths and the keyer's timing
// table.

#include <gtest/gtest.h>

#include <algorithm>

#include "domain/keyer/paddle_keyer.h"
#include "engine_rig.h"

namespace orvex::test {
namespace {

// The lengths every case runs with, at the rig's 5 ms tick.
const KeyTiming& T() {
    static const KeyTiming t = Lengths(TimingTexts{}, 5);
    return t;
}

struct RunCase {
    const char* name;
    int mode;
    bool stereoPlug;
    bool reverse;
    std::function<std::vector<PaddleStep>(const KeyTiming&)> script;
    std::function<std::vector<int>(const KeyTiming&)> runs;  // down, up, down, ... down
};
// Failure messages name the case instead of dumping its bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::int64_t ScriptEnd(const std::vector<PaddleStep>& script) {
    std::int64_t end = 0;
    for (const PaddleStep& s : script) end = std::max(end, s.atMs);
    return end;
}

class KeyerRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(KeyerRuns, MatchTheTimingTable) {
    const RunCase& c = GetParam();
    const KeyTiming& t = T();
    RigConfig config;
    config.script = c.script(t);
    EngineRig rig(config);
    KeyerControls controls;
    controls.Mode = c.mode;
    controls.StereoPlugSw = c.stereoPlug;
    controls.ReverseSw = c.reverse;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(controls));
    ASSERT_EQ(rig.lengths->DotLength, t.DotLength);
    ASSERT_EQ(rig.lengths->DashLength, t.DashLength);
    ASSERT_EQ(rig.lengths->DotSpaceLn, t.DotSpaceLn);
    ASSERT_EQ(rig.lengths->DashSpaceLn, t.DashSpaceLn);
    ASSERT_NO_FATAL_FAILURE(rig.Connect());

    const int m0 = rig.SendMarker();
    rig.clock.Arm();
    // Past the script's end by more than the longest element with its gaps: whatever the
    // keyer had begun has finished.
    const std::int64_t end = ScriptEnd(config.script) +
                             2 * (t.DotLength + t.DotSpaceLn + t.DashLength + t.DashSpaceLn + 4);
    ASSERT_TRUE(WaitUntil([&] { return rig.clock.Now() >= end; }));
    ASSERT_TRUE(rig.WaitSteps(3));
    const QByteArray stream = rig.StreamSince(m0);

    EXPECT_EQ(KeyRuns(stream), c.runs(t));
    EXPECT_EQ(rig.Snap().state, ServerLinkState::Connected);
}

std::vector<int> Runs(std::initializer_list<int> runs) { return runs; }

INSTANTIATE_TEST_SUITE_P(
    Modes, KeyerRuns,
    ::testing::Values(
        // Through: the key follows the contact, step for step.
        RunCase{"ThroughFollowsTheDotContact", kModeThrough, false, false,
                [](const KeyTiming&) { return Press(kJ2Dot, 10, 7) + Press(kJ2Dot, 25, 4); },
                [](const KeyTiming&) {
                    return Runs({7, 8, 4});
                }},
        RunCase{"ThroughIgnoresTheDashWithoutStereoPlug", kModeThrough, false, false,
                [](const KeyTiming&) { return Press(kJ2Dash, 10, 7); },
                [](const KeyTiming&) { return Runs({}); }},
        RunCase{"ThroughStereoPlugKeysOnTheDash", kModeThrough, true, false,
                [](const KeyTiming&) { return Press(kJ2Dash, 10, 7); },
                [](const KeyTiming&) { return Runs({7}); }},
        RunCase{"ThroughReverseTakesTheDashWireAsDot", kModeThrough, false, true,
                [](const KeyTiming&) { return Press(kJ2Dash, 10, 6) + Press(kJ2Dot, 30, 6); },
                [](const KeyTiming&) { return Runs({6}); }},

        // Bug key: N down, M + 2 up; a dot is read once per cycle of N + M + 2 steps.
        RunCase{"BugDotHeld", kModeBugKey, false, false,
                [](const KeyTiming& t) {
                    return Press(kJ2Dot, 10, 2 * (t.DotLength + t.DotSpaceLn + 2) + 1);
                },
                [](const KeyTiming& t) { return Alternate(3, t.DotLength, t.DotSpaceLn + 2); }},
        RunCase{"BugDotReleasedJustBeforeTheThirdRead", kModeBugKey, false, false,
                [](const KeyTiming& t) {
                    return Press(kJ2Dot, 10, 2 * (t.DotLength + t.DotSpaceLn + 2));
                },
                [](const KeyTiming& t) { return Alternate(2, t.DotLength, t.DotSpaceLn + 2); }},
        RunCase{"BugDotTappedForOneStepMakesAFullDot", kModeBugKey, false, false,
                [](const KeyTiming&) { return Press(kJ2Dot, 10, 1); },
                [](const KeyTiming& t) { return Runs({t.DotLength}); }},
        RunCase{
            "BugBothHeldMakeDots", kModeBugKey, false, false,
            [](const KeyTiming& t) { return Press(kJ2Both, 10, t.DotLength + t.DotSpaceLn + 3); },
            [](const KeyTiming& t) { return Alternate(2, t.DotLength, t.DotSpaceLn + 2); }},
        RunCase{"BugDashKeysByHand", kModeBugKey, false, false,
                [](const KeyTiming&) { return Press(kJ2Dash, 10, 9); },
                [](const KeyTiming&) { return Runs({9}); }},
        RunCase{"BugDotSoonAfterADashWaitsForTheGuard", kModeBugKey, false, false,
                [](const KeyTiming&) { return Press(kJ2Dash, 10, 9) + Press(kJ2Dot, 22, 1); },
                [](const KeyTiming& t) {
                    return Runs({9, std::max(t.DotSpaceLn, 3) + 2, t.DotLength});
                }},
        RunCase{"BugDotLateAfterADash", kModeBugKey, false, false,
                [](const KeyTiming& t) {
                    return Press(kJ2Dash, 10, 9) + Press(kJ2Dot, 19 + t.DotSpaceLn + 4, 1);
                },
                [](const KeyTiming& t) {
                    return Runs({9, std::max(t.DotSpaceLn, t.DotSpaceLn + 4) + 2, t.DotLength});
                }},

        // Electronic keyer: N / M + 2 and D / S + 2 alone; N, M + 1, D, S + 1 squeezed.
        RunCase{"ElectronicDotHeld", kModeElectronic, false, false,
                [](const KeyTiming& t) {
                    return Press(kJ2Dot, 10, 2 * (t.DotLength + t.DotSpaceLn + 2) + 1);
                },
                [](const KeyTiming& t) { return Alternate(3, t.DotLength, t.DotSpaceLn + 2); }},
        RunCase{
            "ElectronicDashHeld", kModeElectronic, false, false,
            [](const KeyTiming& t) { return Press(kJ2Dash, 10, t.DashLength + t.DashSpaceLn + 3); },
            [](const KeyTiming& t) { return Alternate(2, t.DashLength, t.DashSpaceLn + 2); }},
        RunCase{"ElectronicSqueezeTapPlaysDotThenDash", kModeElectronic, false, false,
                [](const KeyTiming&) { return Press(kJ2Both, 10, 1); },
                [](const KeyTiming& t) {
                    return Runs({t.DotLength, t.DotSpaceLn + 1, t.DashLength});
                }},
        RunCase{
            "ElectronicSqueezeHeldIntoTheDashArmsTheNextDot", kModeElectronic, false, false,
            [](const KeyTiming& t) { return Press(kJ2Both, 10, t.DotLength + t.DotSpaceLn + 3); },
            [](const KeyTiming& t) {
                return Runs(
                    {t.DotLength, t.DotSpaceLn + 1, t.DashLength, t.DashSpaceLn + 1, t.DotLength});
            }},
        RunCase{
            "ElectronicSqueezeReleasedBeforeTheDash", kModeElectronic, false, false,
            [](const KeyTiming& t) { return Press(kJ2Both, 10, t.DotLength + t.DotSpaceLn + 2); },
            [](const KeyTiming& t) {
                return Runs({t.DotLength, t.DotSpaceLn + 1, t.DashLength});
            }},
        RunCase{
            "ElectronicReverseTakesTheDashWireAsDot", kModeElectronic, false, true,
            [](const KeyTiming& t) { return Press(kJ2Dash, 10, t.DotLength + t.DotSpaceLn + 3); },
            [](const KeyTiming& t) { return Alternate(2, t.DotLength, t.DotSpaceLn + 2); }}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST(KeyerLengths, AreFourDifferentNumbers) {
    // Every case above relies on a swap of two lengths showing.
    const KeyTiming& t = T();
    std::vector<int> v{t.DotLength, t.DotSpaceLn, t.DashLength, t.DashSpaceLn};
    std::sort(v.begin(), v.end());
    EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end())
        << t.DotLength << " " << t.DotSpaceLn << " " << t.DashLength << " " << t.DashSpaceLn;
}

}  // namespace
}  // namespace orvex::test
