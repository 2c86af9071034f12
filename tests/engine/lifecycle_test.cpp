// The engine through the board's and the program's life: unplug and replug, choosing the board
// again, debug mode, power suspend and resume, and the close sequence. Whatever happens, at
// most one tick timer lives, and afterwards the keyer steps once per input report again.

#include <gtest/gtest.h>

#include "engine/usb_io_link.h"
#include "engine_rig.h"

namespace orvex::test {
namespace {

const QString kDisconnected = QStringLiteral("切断しました");

struct LifeAction {
    std::function<void(EngineRig&)> act;
    QString line;  // the log line that tells it has been handled; empty: wait for a snapshot
};

LifeAction Unplug() {
    return {[](EngineRig& r) { r.board->Unplug(); }, UsbIoLink::kNotReadyLine};
}
LifeAction Plug() {
    return {[](EngineRig& r) { r.board->Plug(); }, UsbIoLink::kReadyLine};
}
LifeAction ChooseRow0() {
    return {[](EngineRig& r) { r.engine->UsbIo().DevListBoxClick(0); }, UsbIoLink::kReadyLine};
}
LifeAction Debug(bool on) {
    return {[on](EngineRig& r) { r.engine->UsbIo().SetDebugMode(on); }, QString()};
}
LifeAction Suspend() {
    return {[](EngineRig& r) { r.engine->PowerSuspend(); }, UsbIoLink::kStoppedLine};
}
LifeAction Resume() {
    return {[](EngineRig& r) { r.engine->PowerResume(); }, UsbIoLink::kReadyLine};
}
// A resume that finds the board already running again (replugged meanwhile): nothing to say.
LifeAction QuietResume() {
    return {[](EngineRig& r) { r.engine->PowerResume(); }, QString()};
}

struct LifeCase {
    const char* name;
    std::vector<LifeAction> actions;
};
// Failure messages name the case instead of dumping its bytes.
void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.name; }

class OneTickTimer : public ::testing::TestWithParam<LifeCase> {};

TEST_P(OneTickTimer, AfterwardsAndTheKeyerStepsAgain) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    ASSERT_EQ(rig.Snap().liveTimers, 1);

    QStringList expected;
    for (const LifeAction& a : GetParam().actions) {
        const int count = static_cast<int>(rig.log.count(a.line));
        a.act(rig);
        if (!a.line.isEmpty()) {
            ASSERT_TRUE(rig.WaitLog(a.line, count + 1)) << a.line.toStdString();
            expected << a.line;
        }
        EXPECT_LE(rig.Snap().liveTimers, 1);
    }
    EXPECT_EQ(rig.log.mid(rig.log.size() - expected.size()), expected);

    ASSERT_TRUE(rig.WaitSteps(10)) << "the keyer does not step again";
    EXPECT_EQ(rig.Snap().liveTimers, 1);
    int m0 = 0;
    int m1 = 0;
    const Snapshot a = rig.QuietSnap(&m0);
    rig.ResumeTick();
    ASSERT_TRUE(rig.WaitSteps(40));
    EXPECT_EQ(rig.Snap().liveTimers, 1);
    const Snapshot b = rig.QuietSnap(&m1);
    rig.ResumeTick();
    EXPECT_EQ(b.steps - a.steps, b.reports - a.reports) << "one step per input report";
    EXPECT_EQ(b.reports - a.reports, b.ticks - a.ticks + 1) << "one report per tick, and the probe";
}

INSTANTIATE_TEST_SUITE_P(
    Events, OneTickTimer,
    ::testing::Values(LifeCase{"UnplugAndReplug", {Unplug(), Plug()}},
                      LifeCase{"UnplugAndReplugTwice", {Unplug(), Plug(), Unplug(), Plug()}},
                      LifeCase{"ChooseTheSameBoardAgain", {ChooseRow0()}},
                      LifeCase{"DebugModeOnAndOff", {Debug(true), Debug(false)}},
                      LifeCase{"SuspendAndResume", {Suspend(), Resume()}},
                      LifeCase{"SuspendUnplugReplugResume",
                               {Suspend(), Unplug(), Plug(), QuietResume()}}),
    [](const ::testing::TestParamInfo<LifeCase>& info) { return info.param.name; });

TEST(PowerNotices, SuspendStopsBoardAndLinkAndResumeOnlyTheBoard) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    ASSERT_NO_FATAL_FAILURE(rig.Connect());

    const int logFrom = static_cast<int>(rig.log.size());
    rig.engine->PowerSuspend();
    ASSERT_TRUE(rig.WaitLog(kDisconnected));
    EXPECT_EQ(rig.LogSince(logFrom), (QStringList{UsbIoLink::kStoppedLine, kDisconnected}));
    const Snapshot suspended = rig.Snap();
    EXPECT_EQ(suspended.state, ServerLinkState::Disconnected);

    rig.engine->PowerResume();
    ASSERT_TRUE(rig.WaitLog(UsbIoLink::kReadyLine, 2));
    EXPECT_EQ(rig.log.last(), UsbIoLink::kReadyLine);
    const int m0 = rig.SendMarker();
    rig.board->SetPaddleContact(kDotBit, true);
    ASSERT_TRUE(rig.WaitSteps(20)) << "the keyer works again";
    rig.board->SetPaddleContact(kDotBit, false);
    EXPECT_TRUE(rig.StreamSince(m0).isEmpty()) << "the link stays down";
    EXPECT_EQ(rig.Snap().state, ServerLinkState::Disconnected);
    EXPECT_EQ(rig.states.back(), LinkState::Disconnected);
}

TEST(Shutdown, WhileConnectedLogsTheDisconnectAndStopsEverything) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    const int logFrom = static_cast<int>(rig.log.size());
    rig.engine->Shutdown();
    // The link is stopped before the board is released.
    ASSERT_TRUE(rig.WaitLog(UsbIoLink::kStoppedLine));
    EXPECT_EQ(rig.LogSince(logFrom), (QStringList{kDisconnected, UsbIoLink::kStoppedLine}));

    // The tick has ended with the engine: the board answers no more port reports.
    const std::uint64_t reports = rig.board->PortReportCount();
    const std::uint64_t steps = rig.Steps();
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(rig.board->PortReportCount(), reports);
    EXPECT_EQ(rig.Steps(), steps);

    // A second close, late calls and the test seam are all harmless now.
    rig.engine->Shutdown();
    rig.engine->Keyer().StopButtonClick();
    rig.engine->Keyboard().QueueText({QStringLiteral("E")}, QStringLiteral("4"),
                                     QStringLiteral("7"));
    rig.engine->SetVirtualPaddleContact(kDotBit, true);
    EXPECT_FALSE(rig.engine->RunOnEngineThread([](EngineCore&) {}));
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(rig.log.count(kDisconnected), 1);
    EXPECT_EQ(rig.log.count(UsbIoLink::kStoppedLine), 1);
}

TEST(Shutdown, WhileNotConnectedOnlyReleasesTheBoard) {
    EngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartUp(Through()));
    const int logFrom = static_cast<int>(rig.log.size());
    rig.engine->Shutdown();
    ASSERT_TRUE(rig.WaitLog(UsbIoLink::kStoppedLine));
    EXPECT_EQ(rig.LogSince(logFrom), QStringList{UsbIoLink::kStoppedLine});
}

TEST(Shutdown, BeforeStartAndByTheDestructor) {
    auto board = std::make_shared<VirtualBoard>();
    Sidetone tone(std::make_unique<CaptureOutput>());
    EngineOptions options;
    options.controller = board;
    options.sidetone = &tone;
    {
        Engine engine(options);
        engine.Shutdown();
        engine.Shutdown();
    }
    {
        // Destroyed while ticking, without an explicit close.
        Engine engine(options);
        UsbIoStartValues usbio;
        usbio.currentDevice = kVirtualLine;
        engine.Start(usbio);
        engine.Keyer().HandOverReadyAction();
        ASSERT_TRUE(WaitUntil([&] { return board->PortReportCount() > 10; }));
    }
    const std::uint64_t reports = board->PortReportCount();
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(board->PortReportCount(), reports);
}

}  // namespace
}  // namespace orvex::test
