// What the key state drives besides the datagrams: the sidetone (switched only on a change by
// the keyer, on every tick by the sender) and, with local output on, J1 bit 0 of the board.

#include <gtest/gtest.h>

#include "domain/keyer/paddle_keyer.h"
#include "engine/usb_io_link.h"
#include "engine_rig.h"

namespace orvex::test {
namespace {

using Switch = CaptureOutput::Switch;

// The tone's on and off switches in order, positions left out.
std::vector<bool> Pattern(const std::vector<Switch>& switches) {
    std::vector<bool> out;
    for (const Switch& s : switches) out.push_back(s.on);
    return out;
}

struct ToneCase {
    const char* name;
    int mode;
    bool sideTone;
    std::vector<PaddleStep> script;
    std::vector<bool> switches;
};
// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class KeyerTone : public ::testing::TestWithParam<ToneCase> {};

// The capture is pulled after every step, 1000 samples at a sample rate of 1000, while the
// frequency change below builds a 10 s tone: it runs out after ten key-down steps. A keyer that
// called ToneOn on every key-down step would start it again and show an extra "on".
TEST_P(KeyerTone, SwitchesOnlyWhenTheKeyChanges) {
    const ToneCase& c = GetParam();
    RigConfig config;
    config.script = c.script;
    config.pullPerStep = 1000;
    EngineRig rig(config);
    KeyerControls controls;
    controls.Mode = c.mode;
    controls.SideToneEnable = c.sideTone;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(controls));
    ASSERT_EQ(rig.audioEnable, true);
    rig.engine->Keyer().UpdateSideTone(QStringLiteral("700"));
    ASSERT_TRUE(rig.WaitSteps(2));
    ASSERT_TRUE(rig.ToneSwitches().empty()) << "no tone call while the key stays up";

    rig.clock.Arm();
    ASSERT_TRUE(WaitUntil([&] { return rig.clock.Now() >= 150; }));
    ASSERT_TRUE(rig.WaitSteps(2));
    EXPECT_EQ(Pattern(rig.ToneSwitches()), c.switches);
    EXPECT_FALSE(rig.ToneSounding());
}

INSTANTIATE_TEST_SUITE_P(
    Keyer, KeyerTone,
    ::testing::Values(ToneCase{"ThroughTwoPresses",
                               kModeThrough,
                               true,
                               Press(kJ2Dot, 10, 30) + Press(kJ2Dot, 60, 25),
                               {true, false, true, false}},
                      ToneCase{"ElectronicTwoDots",
                               kModeElectronic,
                               true,
                               Press(kJ2Dot, 10, 16),
                               {true, false, true, false}},
                      ToneCase{"SideToneOff", kModeThrough, false, Press(kJ2Dot, 10, 30), {}}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

// A text whose last element runs straight into the hand-back leaves the key down when the
// keyer takes over (no dot gap, no character gap): the keyer's first step must switch the
// tone off and put the key up everywhere.
TEST(SenderTone, StuckKeyIsReleasedAfterTheHandBack) {
    RigConfig config;
    config.txPortJ1 = 0x80;
    EngineRig rig(config);
    KeyerControls controls;
    controls.LocalSw = true;
    TimingTexts timing;
    timing.dotSpace = QStringLiteral("2.0");  // DotSpaceLn 0
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(controls, {}, timing));
    ASSERT_EQ(rig.lengths->DotSpaceLn, 0);
    ASSERT_NO_FATAL_FAILURE(rig.Connect());

    const int m0 = rig.SendMarker();
    rig.engine->Keyboard().QueueText({QStringLiteral("E")}, QStringLiteral("1"),
                                     QStringLiteral("7"));
    ASSERT_TRUE(WaitUntil([&] {
        bool installed = true;
        rig.OnEngine([&](EngineCore& core) { installed = core.SenderInstalled(); });
        return !installed;
    }));
    ASSERT_TRUE(rig.WaitSteps(3));
    const QByteArray stream = rig.StreamSince(m0);

    // The dot and the tick on which it ends, both down, then the keyer's key up.
    EXPECT_EQ(KeyRuns(stream), std::vector<int>{rig.lengths->DotLength + 1});
    ASSERT_FALSE(stream.isEmpty());
    EXPECT_EQ(static_cast<std::uint8_t>(stream.back()) & 1, 0);
    const std::vector<Switch> switches = rig.ToneSwitches();
    ASSERT_FALSE(switches.empty());
    EXPECT_TRUE(switches.front().on);
    EXPECT_FALSE(switches.back().on);
    EXPECT_FALSE(rig.ToneSounding());
    ASSERT_FALSE(rig.rxJ1.empty());
    EXPECT_EQ(rig.rxJ1.back(), 0x80) << "J1 bit 0 back up, bit 7 kept";
    EXPECT_NE(std::find(rig.rxJ1.begin(), rig.rxJ1.end(), 0x81), rig.rxJ1.end());
}

// ---- Local output --------------------------------------------------------------------------

struct LocalCase {
    const char* name;
    bool local;
    std::vector<std::uint8_t> j1;  // the J1 levels the board reports, in order of change
};
// Failure messages name the case instead of dumping its bytes.
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

class LocalOutput : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalOutput, J1BitZeroFollowsTheKeyAndTheOtherBitsStay) {
    const LocalCase& c = GetParam();
    RigConfig config;
    config.txPortJ1 = 0xA4;
    config.script = Press(kJ2Dot, 10, 12) + Press(kJ2Dot, 40, 5);
    EngineRig rig(config);
    KeyerControls controls;
    controls.LocalSw = c.local;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(controls));
    rig.clock.Arm();
    ASSERT_TRUE(WaitUntil([&] { return rig.clock.Now() >= 80; }));
    ASSERT_TRUE(rig.WaitSteps(3));
    EXPECT_EQ(rig.rxJ1, c.j1);
    std::uint8_t tx = 0;
    rig.OnEngine([&](EngineCore& core) { tx = core.Link()->TxPortJ1.load(); });
    EXPECT_EQ(tx, 0xA4);
}

INSTANTIATE_TEST_SUITE_P(Switch, LocalOutput,
                         ::testing::Values(LocalCase{"On", true, {0xA4, 0xA5, 0xA4, 0xA5, 0xA4}},
                                           LocalCase{"Off", false, {0xA4}}),
                         [](const ::testing::TestParamInfo<LocalCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace orvex::test
