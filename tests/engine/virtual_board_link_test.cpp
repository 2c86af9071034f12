// The link running on the virtual board with the real tick thread and read thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "engine/usb_io_link.h"
#include "platform/hid/usb_io_reports.h"
#include "platform/hid/virtual_board.h"
#include "support/wait_until.h"

namespace orvex {
namespace {

using test::DrainEvents;
using test::WaitUntil;

const QString kVirtualLine = QStringLiteral("Virtual USB-IO Device VID=1352 PID=0121");

// Takes the board's answers on the tick thread, which the virtual board answers on.
class CountingSink final : public ReportSink {
public:
    void OnReport(const std::uint8_t* data, std::size_t size) override {
        if (size >= 3) {
            j1.store(data[1]);
            j2.store(data[2]);
        }
        reports.fetch_add(1);
    }
    std::atomic<int> reports{0};
    std::atomic<std::uint8_t> j1{0};
    std::atomic<std::uint8_t> j2{0};
};

class VirtualBoardLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        board = std::make_shared<VirtualBoard>();
        link = std::make_unique<UsbIoLink>(board);
        link->InTimer = 1;
        link->ParentMemo = [this](const QString& line) { log << line; };
        link->ReadyACtion = [this] { link->SetInputEnable(link->Ready()); };
        link->SetReportSink(&sink);
        link->SetCurrentDeviceLine(kVirtualLine);
        link->Start();
        DrainEvents();
    }
    void TearDown() override {
        link->WatchTimerStop();
        link.reset();
    }
    std::shared_ptr<VirtualBoard> board;
    CountingSink sink;  // outlives the link
    std::unique_ptr<UsbIoLink> link;
    QStringList log;
};

TEST_F(VirtualBoardLinkTest, TickedBoardFeedsTheSinkWithThePaddle) {
    ASSERT_TRUE(link->Ready());
    ASSERT_TRUE(WaitUntil([&] { return sink.reports.load() >= 5; }));
    EXPECT_EQ(sink.j2.load(), 0x0F);
    board->SetPaddleContact(0, true);
    ASSERT_TRUE(WaitUntil([&] { return sink.j2.load() == 0x0E; }));
    link->TxPortJ1.store(0x81);
    ASSERT_TRUE(WaitUntil([&] { return sink.j1.load() == 0x81; }));  // echoed by the board
}

TEST_F(VirtualBoardLinkTest, UnplugAndReplugLeaveOneTimerAndTheRateBack) {
    ASSERT_TRUE(WaitUntil([&] { return sink.reports.load() >= 3; }));
    board->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return !link->Ready(); }));
    EXPECT_EQ(log.last(), UsbIoLink::kNotReadyLine);
    EXPECT_EQ(link->LiveTickTimers(), 1);  // the tick goes on, writing nothing
    DrainEvents();
    const int quiet = sink.reports.load();
    const auto ticks = link->TickCount();
    ASSERT_TRUE(WaitUntil([&] { return link->TickCount() >= ticks + 5; }));
    DrainEvents();
    EXPECT_EQ(sink.reports.load(), quiet);

    board->Plug();
    ASSERT_TRUE(WaitUntil([&] { return link->Ready(); }));
    EXPECT_EQ(log.last(), UsbIoLink::kReadyLine);
    EXPECT_EQ(link->LiveTickTimers(), 1);
    ASSERT_TRUE(WaitUntil([&] { return sink.reports.load() >= quiet + 5; }));
    // One report per tick: the reports never run ahead of the writes.
    EXPECT_LE(board->PortReportCount(), link->TickCount());
}

TEST_F(VirtualBoardLinkTest, ChoosingTheBoardAgainKeepsItRunning) {
    ASSERT_TRUE(WaitUntil([&] { return sink.reports.load() >= 1; }));
    link->ChooseDevice(kVirtualLine);
    link->ChooseDevice(kVirtualLine.toLower());
    EXPECT_EQ(link->LiveTickTimers(), 1);
    const int before = sink.reports.load();
    ASSERT_TRUE(WaitUntil([&] { return sink.reports.load() >= before + 5; }));
}

}  // namespace
}  // namespace orvex
