// The USB-IO link against a fake controller: readiness, log lines, the device list, input
// reports handed to the sink, the tick's writes and the input-off path.
#include "engine/usb_io_link.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/fake_hid_controller.h"
#include "support/wait_until.h"

namespace orvex {
namespace {

using test::DrainEvents;
using test::FakeDevice;
using test::FakeHidController;
using test::MakeInfo;
using test::WaitUntil;

// The tests plug fake devices into a fake controller, name one by its text line and start the
// link, then check what the link made of it. The link reports back through callbacks that the
// fixture records as log lines, counters and port values. Device notices and input reports travel
// through the event loop, so a test drains events before it looks at their effect, while a direct
// call such as DeviceData or IOWrite shows at once. The timer tick is the one part that runs on
// its own, and tests wait on its counters rather than on elapsed time.
const QString kBoardLine = QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121");
const QString kMouseLine = QStringLiteral("Mouse Device VID=046d PID=c52b");

// Counts the reports the link hands over and keeps the J2 byte of each.
class CountingSink final : public ReportSink {
public:
    void OnReport(const std::uint8_t* data, std::size_t size) override {
        ++reports;
        if (size >= 3) j2Seen.push_back(data[2]);
    }
    int reports = 0;
    std::vector<std::uint8_t> j2Seen;
};

class UsbIoLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = std::make_shared<FakeHidController>();
        link = std::make_unique<UsbIoLink>(controller);
        link->ParentMemo = [this](const QString& line) { log << line; };
        link->ReadyACtion = [this] {
            ++readyActions;
            // Like the main window's action: input on while the link is ready.
            if (enableInputOnReady) link->SetInputEnable(link->Ready());
            timersAtReadyAction = link->LiveTickTimers();
            timerEnabledAtReadyAction = link->FTimerEnable();
        };
        link->SetReportSink(&sink);
        link->UpdatePortView = [this](std::uint8_t j1, std::uint8_t j2) {
            views.push_back({j1, j2});
        };
        link->InTimer = 1;
    }
    void TearDown() override {
        link->WatchTimerStop();
        link.reset();
    }

    // The returned pointer keeps the fake alive and inspectable after it has been unplugged. A
    // test that adds a device after Start() must follow with DeviceChange() for the link to notice
    // it.
    std::shared_ptr<FakeDevice> AddBoard(const char* name = "USB-IO2.0",
                                         std::uint16_t pid = 0x0121) {
        return controller->Add(MakeInfo(0x1352, pid, name));
    }
    std::shared_ptr<FakeDevice> AddMouse() {
        return controller->Add(MakeInfo(0x046D, 0xC52B, "Mouse"));
    }
    // The controller's notice, handled on this thread as the link's event loop would.
    void DeviceChange() {
        controller->NotifyChange();
        DrainEvents();
    }
    // The port values sit at offsets 1 and 2, behind a leading zero byte; the rest is padding.
    // Delivery only queues the report, so KeyAction has not run until events are drained.
    void Report(FakeDevice& d, std::uint8_t j1, std::uint8_t j2) {
        d.Deliver({0x00, j1, j2, 0, 0, 0, 0, 0});
    }

    std::shared_ptr<FakeHidController> controller;
    CountingSink sink;  // outlives the link
    std::unique_ptr<UsbIoLink> link;
    QStringList log;
    int readyActions = 0;
    bool enableInputOnReady = true;
    int timersAtReadyAction = -1;
    bool timerEnabledAtReadyAction = true;
    std::vector<std::pair<int, int>> views;
};

// With nothing plugged in there is no device to stop, so the log holds the not-ready line alone.
// The ready action still runs once, which lets its owner switch input off.
TEST_F(UsbIoLinkTest, NoDeviceIsNotReady) {
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    EXPECT_FALSE(link->Ready());
    EXPECT_EQ(log, QStringList{UsbIoLink::kNotReadyLine});
    EXPECT_EQ(readyActions, 1);
    EXPECT_FALSE(link->IOWrite(0x01));
}

TEST_F(UsbIoLinkTest, ForeignDeviceChosenIsStoppedThenNotReady) {
    AddMouse();
    AddBoard();
    link->SetCurrentDeviceLine(kMouseLine);
    link->Start();
    DrainEvents();
    EXPECT_FALSE(link->Ready());
    // A foreign device is still opened and kept as the current one; only readiness is refused.
    // That is why the stopped line comes before the not-ready line here, unlike the case with no
    // device at all.
    ASSERT_TRUE(link->CurrentDevice());
    EXPECT_EQ(link->SelectedIndex(), 0);
    EXPECT_EQ(log, (QStringList{UsbIoLink::kStoppedLine, UsbIoLink::kNotReadyLine}));
    EXPECT_EQ(readyActions, 1);
}

TEST_F(UsbIoLinkTest, AcceptedBoardRunsReadyActionBeforeTheTickStarts) {
    AddMouse();
    auto board = AddBoard();
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    EXPECT_TRUE(link->Ready());
    EXPECT_EQ(link->CurrentDevice(), board);
    EXPECT_EQ(link->SelectedIndex(), 1);
    EXPECT_EQ(log, QStringList{UsbIoLink::kReadyLine});
    EXPECT_EQ(readyActions, 1);
    // The action saw the tick not yet started, and enabled input so that it started right after.
    EXPECT_EQ(timersAtReadyAction, 0);
    EXPECT_FALSE(timerEnabledAtReadyAction);
    EXPECT_TRUE(link->FTimerEnable());
    EXPECT_EQ(link->LiveTickTimers(), 1);
    EXPECT_TRUE(board->HasDataHandler());
    // Two writes rather than one show that the tick repeats.
    ASSERT_TRUE(WaitUntil([&] { return board->WriteCount() >= 2; }));
}

TEST_F(UsbIoLinkTest, ProductZeroOneTwoZeroIsAcceptedToo) {
    AddBoard("USB-IO", 0x0120);
    link->SetCurrentDeviceLine(QStringLiteral("USB-IO Device VID=1352 PID=0120"));
    link->Start();
    DrainEvents();
    EXPECT_TRUE(link->Ready());
}

TEST_F(UsbIoLinkTest, SameRunningDeviceAfterAnotherChangeDoesNothing) {
    auto board = AddBoard();
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    ASSERT_TRUE(link->Ready());
    AddMouse();  // another device comes: the list is rebuilt
    DeviceChange();
    EXPECT_EQ(link->DeviceLines(), (QStringList{kBoardLine, kMouseLine}));
    EXPECT_EQ(log, QStringList{UsbIoLink::kReadyLine});
    EXPECT_EQ(readyActions, 1);
    EXPECT_EQ(link->LiveTickTimers(), 1);
    EXPECT_TRUE(board->HasDataHandler());
    // Input still flows through the same device.
    Report(*board, 0, 0x0E);
    EXPECT_EQ(sink.reports, 1);
}

TEST_F(UsbIoLinkTest, RememberedLineMatchesIgnoringCase) {
    AddBoard();
    link->SetCurrentDeviceLine(kBoardLine.toUpper());
    link->Start();
    DrainEvents();
    EXPECT_TRUE(link->Ready());
}

// A line is the product name followed by the fixed text, so an empty name leaves a leading space.
// That space is part of the match and must survive in the remembered line.
TEST_F(UsbIoLinkTest, DeviceWithoutProductNameIsListedByTheFormatAlone) {
    AddBoard("");
    link->SetCurrentDeviceLine(QStringLiteral(" Device VID=1352 PID=0121"));
    link->Start();
    DrainEvents();
    EXPECT_EQ(link->DeviceLines(), QStringList{QStringLiteral(" Device VID=1352 PID=0121")});
    EXPECT_TRUE(link->Ready());
}

// Identical boards produce identical lines, so the line cannot tell them apart and the first match
// wins: the mouse is at 0, the boards at 1 and 2, and 1 is selected. The second board must not get
// a data handler.
TEST_F(UsbIoLinkTest, TwoIdenticalBoardsTheFirstIsUsed) {
    AddMouse();
    auto first = AddBoard();
    auto second = AddBoard();
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    EXPECT_EQ(link->CurrentDevice(), first);
    EXPECT_EQ(link->SelectedIndex(), 1);
    EXPECT_FALSE(second->HasDataHandler());
}

TEST_F(UsbIoLinkTest, ABoardThatIsNoLongerCurrentStopsFeedingReports) {
    auto a = AddBoard();
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    ASSERT_EQ(link->CurrentDevice(), a);
    // An identical board now listed ahead of it takes over; the old one must go quiet, or every
    // tick would step the keying twice.
    auto b = std::make_shared<FakeDevice>(MakeInfo(0x1352, 0x0121, "USB-IO2.0"));
    controller->plugged.insert(controller->plugged.begin(), b);
    DeviceChange();
    EXPECT_EQ(link->CurrentDevice(), b);
    EXPECT_FALSE(a->HasDataHandler());
    Report(*a, 0, 0x0E);
    Report(*b, 0, 0x0D);
    EXPECT_EQ(sink.reports, 1);
    EXPECT_EQ(link->LiveTickTimers(), 1);
}

// The line is found, so the list selection stays at 0, but a device that cannot be checked out
// never becomes current. Selection and current device are therefore separate facts, and writes
// must fail while there is no device.
TEST_F(UsbIoLinkTest, DeviceRefusedAtCheckOutMakesTheLinkNotReady) {
    auto board = AddBoard();
    board->refuseCheckOut = true;
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    EXPECT_EQ(link->SelectedIndex(), 0);
    EXPECT_FALSE(link->CurrentDevice());
    EXPECT_FALSE(link->Ready());
    EXPECT_EQ(log, QStringList{UsbIoLink::kNotReadyLine});
    EXPECT_FALSE(link->IOWrite(0x01));
}

TEST_F(UsbIoLinkTest, ChoosingTheSameBoardAgainKeepsOneTickTimer) {
    auto board = AddBoard();
    AddMouse();
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    for (int i = 0; i < 5; ++i) {
        link->ChooseDevice(kBoardLine);
        // Checked straight after the call, without draining events: a choice must not leave the
        // previous timer alive beside the new one, even briefly.
        EXPECT_EQ(link->LiveTickTimers(), 1);
    }
    EXPECT_TRUE(link->Ready());
    EXPECT_TRUE(board->HasDataHandler());
    EXPECT_TRUE(link->FTimerEnable());
    // Each choice restarts the stopped link, which reports it.
    EXPECT_EQ(log.count(UsbIoLink::kReadyLine), 6);
    const auto before = board->WriteCount();
    ASSERT_TRUE(WaitUntil([&] { return board->WriteCount() > before; }));
}

TEST_F(UsbIoLinkTest, ChoosingAForeignDeviceStopsTheBoard) {
    auto board = AddBoard();
    AddMouse();
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    log.clear();
    link->ChooseDevice(kMouseLine);
    EXPECT_EQ(log, (QStringList{UsbIoLink::kStoppedLine, UsbIoLink::kNotReadyLine}));
    EXPECT_FALSE(board->HasDataHandler());
    // The enable flag drops at once, whereas the timer may take a moment longer to go away, hence
    // the wait for the count below.
    EXPECT_FALSE(link->FTimerEnable());
    // The chosen line is remembered even though that device is not accepted.
    EXPECT_EQ(link->CurrentDeviceLine(), kMouseLine);
    ASSERT_TRUE(WaitUntil([&] { return link->LiveTickTimers() == 0; }));
}

TEST_F(UsbIoLinkTest, UnplugAndReplugLeaveOneTickTimerAndInputBack) {
    auto board = AddBoard();
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    ASSERT_TRUE(WaitUntil([&] { return board->WriteCount() >= 1; }));

    controller->plugged.clear();
    DeviceChange();
    EXPECT_FALSE(link->Ready());
    EXPECT_EQ(log.last(), UsbIoLink::kNotReadyLine);
    EXPECT_EQ(log.count(UsbIoLink::kStoppedLine), 0);  // nothing found, nothing to stop
    // Not ready: the tick goes on but writes nothing.
    EXPECT_TRUE(link->FTimerEnable());
    const auto writesAfterUnplug = board->WriteCount();
    const auto ticks = link->TickCount();
    ASSERT_TRUE(WaitUntil([&] { return link->TickCount() >= ticks + 3; }));
    EXPECT_EQ(board->WriteCount(), writesAfterUnplug);

    auto replugged = AddBoard();
    DeviceChange();
    EXPECT_TRUE(link->Ready());
    EXPECT_EQ(log.last(), UsbIoLink::kReadyLine);
    EXPECT_EQ(link->LiveTickTimers(), 1);
    ASSERT_TRUE(WaitUntil([&] { return replugged->WriteCount() >= 2; }));
    EXPECT_EQ(board->WriteCount(), writesAfterUnplug);
    for (int i = 0; i < 3; ++i) Report(*replugged, 0, 0x0F);
    EXPECT_EQ(sink.reports, 3);
}

TEST_F(UsbIoLinkTest, NotReadyTickWritesNothing) {
    auto mouse = AddMouse();
    link->SetCurrentDeviceLine(kMouseLine);
    link->Start();
    DrainEvents();
    // The ready action left input off here, so the tick is started by hand. Three ticks with no
    // write show that readiness, not a missing timer, holds the writes back.
    link->WatchTimerStart();
    ASSERT_TRUE(WaitUntil([&] { return link->TickCount() >= 3; }));
    EXPECT_EQ(mouse->WriteCount(), 0u);
}

TEST_F(UsbIoLinkTest, TickWritesPortReportsWithTxPortJ1) {
    auto board = AddBoard();
    link->SetCurrentDeviceLine(kBoardLine);
    link->SetTxBit(3, true);
    link->SetTxBit0(true);
    link->SetTxBit(9, true);  // no such pin
    // Bit 3 gives 0x08 and bit 0 gives 0x01, together 0x09. Pin 9 is outside the byte and must be
    // ignored, not wrap round onto another pin.
    EXPECT_EQ(link->TxPortJ1.load(), 0x09);
    link->Start();
    DrainEvents();
    ASSERT_TRUE(WaitUntil([&] { return board->WriteCount() >= 1; }));
    link->WatchTimerStop();
    const auto report = board->Writes().front();
    // Nine bytes in all, with TxPortJ1 as the fourth; the bits set before Start() are already in
    // the first report.
    EXPECT_EQ(report, (std::vector<std::uint8_t>{0x00, 0x20, 0x01, 0x09, 0, 0, 0, 0, 0}));
}

TEST_F(UsbIoLinkTest, WatchTimerStopEndsTheTickWithoutAnotherWrite) {
    auto board = AddBoard();
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    ASSERT_TRUE(WaitUntil([&] { return board->WriteCount() >= 2; }));
    link->WatchTimerStop();
    // Taken right after the stop, so even a tick that was already due when the timer was stopped
    // would show up as an extra write.
    const auto atStop = board->WriteCount();
    ASSERT_TRUE(WaitUntil([&] { return link->LiveTickTimers() == 0; }));
    EXPECT_EQ(board->WriteCount(), atStop);
    // Started again: one timer, writing again.
    link->WatchTimerStart();
    EXPECT_EQ(link->LiveTickTimers(), 1);
    ASSERT_TRUE(WaitUntil([&] { return board->WriteCount() > atStop; }));
}

TEST_F(UsbIoLinkTest, DeviceFreeStopsTickAndInputButKeepsReady) {
    auto board = AddBoard();
    link->SetCurrentDeviceLine(kBoardLine);
    link->Start();
    DrainEvents();
    link->DeviceFree();
    EXPECT_EQ(log.last(), UsbIoLink::kStoppedLine);
    EXPECT_TRUE(link->Ready());
    EXPECT_EQ(link->CurrentDevice(), board);
    EXPECT_FALSE(link->FTimerEnable());
    EXPECT_FALSE(board->HasDataHandler());
    // Resume: SetReady restarts the stopped link for the same board.
    link->SetReady();
    EXPECT_EQ(log.last(), UsbIoLink::kReadyLine);
    EXPECT_TRUE(board->HasDataHandler());
    EXPECT_EQ(link->LiveTickTimers(), 1);
}

// Gives a ready link with no tick, so that each write and report in these tests comes from the
// test itself and can be counted exactly.
class UsbIoLinkInputTest : public UsbIoLinkTest {
protected:
    void SetUp() override {
        UsbIoLinkTest::SetUp();
        // Must follow the base set-up, which creates the link and its callbacks, and precede
        // Start(), during which the ready action would switch input on.
        enableInputOnReady = false;  // no tick: reports are delivered by hand
        board = AddBoard();
        link->SetCurrentDeviceLine(kBoardLine);
        link->Start();
        DrainEvents();
        ASSERT_TRUE(link->Ready());
        ASSERT_FALSE(link->FTimerEnable());
    }
    std::shared_ptr<FakeDevice> board;
};

TEST_F(UsbIoLinkInputTest, ReportsReachTheSinkOncePerReportInOrder) {
    for (int i = 0; i < 100; ++i) Report(*board, 0, static_cast<std::uint8_t>(i));
    ASSERT_EQ(sink.reports, 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(sink.j2Seen[static_cast<std::size_t>(i)], i);
}

// With input off no report will bring the pin state back, so a successful write copies its value
// into RxPortJ1 itself. The port changes inside the call; the view refresh is queued, and a
// repeated value queues none.
TEST_F(UsbIoLinkInputTest, InputOffWriteStandsForTheAnswer) {
    EXPECT_FALSE(link->InputEnable());
    ASSERT_TRUE(link->IOWrite(0x05));
    EXPECT_EQ(link->RxPortJ1.load(), 0x05);  // at once, without a report
    DrainEvents();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].first, 0x05);
    EXPECT_EQ(link->BfPortJ1.load(), 0x05);
    ASSERT_TRUE(link->IOWrite(0x05));  // no change, no refresh
    DrainEvents();
    EXPECT_EQ(views.size(), 1u);
    EXPECT_EQ(board->Writes().back(),
              (std::vector<std::uint8_t>{0x00, 0x20, 0x01, 0x05, 0, 0, 0, 0, 0}));
}

TEST_F(UsbIoLinkInputTest, InputOffRefreshKeepsDebugClickMode) {
    link->EnableClick = true;
    ASSERT_TRUE(link->IOWrite(0x80));
    DrainEvents();
    // Unlike a report, the refresh after a write reaches the view even in click mode, and it must
    // not switch that mode off as a side effect.
    EXPECT_EQ(views.size(), 1u);
    EXPECT_TRUE(link->EnableClick);  // the J1 selectors keep writing
}

// With input on, the port changes only when a report arrives. The fake sends none in reply to the
// write, so RxPortJ1 stays 0 and no view is due.
TEST_F(UsbIoLinkInputTest, InputOnWriteWaitsForTheBoard) {
    link->SetInputEnable(true);
    ASSERT_TRUE(link->IOWrite(0x05));
    DrainEvents();
    EXPECT_EQ(link->RxPortJ1.load(), 0);
    EXPECT_TRUE(views.empty());
}

TEST_F(UsbIoLinkInputTest, FailedWriteStandsForNoAnswer) {
    board->failErrno = ENODEV;
    EXPECT_FALSE(link->IOWrite(0x01));
    EXPECT_EQ(link->RxPortJ1.load(), 0);
}

// The callback follows each call, not each change: true, true, false gives three entries, the
// repeated true included.
TEST_F(UsbIoLinkInputTest, InputEnableIsReportedOnEveryWrite) {
    std::vector<bool> seen;
    link->InputEnableChanged = [&](bool on) { seen.push_back(on); };
    link->SetInputEnable(true);
    link->SetInputEnable(true);
    link->SetInputEnable(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
}

TEST_F(UsbIoLinkInputTest, DeviceInitSendsTheInitialisationReport) {
    const auto result = link->DeviceInit();
    EXPECT_EQ(result.outcome, UsbIoLink::DeviceInitResult::Outcome::Initialised);
    EXPECT_EQ(result.message,
              QStringLiteral("デバイスを初期化しました\r\nデバイスを抜き差ししてください。"));
    EXPECT_EQ(board->Writes().back(),
              (std::vector<std::uint8_t>{0x00, 0xF9, 0, 0, 0, 0, 0, 0xFF, 0}));
}

TEST_F(UsbIoLinkInputTest, DeviceInitWriteErrorNamesTheReason) {
    board->failErrno = EACCES;
    const auto result = link->DeviceInit();
    EXPECT_EQ(result.outcome, UsbIoLink::DeviceInitResult::Outcome::WriteError);
    EXPECT_EQ(
        result.message,
        QStringLiteral("WRITE ERROR: %1 (d)").arg(QString::fromLocal8Bit(std::strerror(EACCES))));
}

TEST_F(UsbIoLinkTest, DeviceInitWithoutDeviceDoesNothing) {
    EXPECT_EQ(link->DeviceInit().outcome, UsbIoLink::DeviceInitResult::Outcome::NoDevice);
}

TEST_F(UsbIoLinkTest, DeviceInitRefusesAnOutputReportLongerThanTheBuffer) {
    // The last argument makes the output report 129 bytes long. The device is foreign to the link
    // but still becomes current, so DeviceInit gets as far as the length check.
    auto big = controller->Add(MakeInfo(0x1234, 0x5678, "Big", 129));
    link->SetCurrentDeviceLine(QStringLiteral("Big Device VID=1234 PID=5678"));
    link->Start();
    DrainEvents();
    ASSERT_EQ(link->CurrentDevice(), big);
    const auto result = link->DeviceInit();
    EXPECT_EQ(result.outcome, UsbIoLink::DeviceInitResult::Outcome::WriteError);
    // EMSGSIZE is 90 on Linux, which is 5a in hexadecimal. The length is refused before anything
    // is sent, so the write count stays 0.
    EXPECT_EQ(result.message, QStringLiteral("WRITE ERROR: %1 (5a)")
                                  .arg(QString::fromLocal8Bit(std::strerror(EMSGSIZE))));
    EXPECT_EQ(big->WriteCount(), 0u);
}

TEST_F(UsbIoLinkTest, DeviceListIsReportedWithTheSelection) {
    QStringList lines;
    // Not a valid list index, so a callback that never ran cannot be mistaken for a selection.
    int selected = -2;
    link->DeviceListChanged = [&](const QStringList& l, int s) {
        lines = l;
        selected = s;
    };
    AddMouse();
    AddBoard("");
    // Lower case and with the leading space of an empty product name; the reported list keeps the
    // device's own spelling, and the selection is 1 because the mouse comes first.
    link->SetCurrentDeviceLine(QStringLiteral(" device vid=1352 pid=0121"));
    link->Start();
    DrainEvents();
    EXPECT_EQ(lines, (QStringList{kMouseLine, QStringLiteral(" Device VID=1352 PID=0121")}));
    EXPECT_EQ(selected, 1);
}

TEST_F(UsbIoLinkTest, ManyNoticesInARowRebuildOnce) {
    AddBoard();
    link->Start();
    DrainEvents();
    // Taken after start-up, so that the enumerations done by Start() are not counted.
    const int before = controller->enumerations;
    // The notices arrive before any is handled, so one pending rebuild must serve all five: the
    // count rises by 1, not by 5.
    for (int i = 0; i < 5; ++i) controller->NotifyChange();
    DrainEvents();
    EXPECT_EQ(controller->enumerations, before + 1);
}

}  // namespace
}  // namespace orvex
