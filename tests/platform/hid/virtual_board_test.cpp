// The virtual board as a HID controller, and the link running on it with the real tick thread
// and read thread.
#include "platform/hid/virtual_board.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/hid/usb_io_reports.h"
#include "support/wait_until.h"

namespace orvex {
namespace {

using test::DrainEvents;
using test::WaitUntil;

const QString kVirtualLine = QStringLiteral("Virtual USB-IO Device VID=1352 PID=0121");

// Collects what the read thread hands over.
struct Reports {
    // Guards got: the handler adds to it on the read thread while the test thread counts and
    // reads.
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> got;
    // The returned handler points back at this object, so the object must stay alive and in place
    // for as long as a device may still call it.
    HidDevice::DataHandler Handler() {
        return [this](std::uint8_t id, const std::uint8_t* data, std::size_t size) {
            std::lock_guard lock(mutex);
            // The ID is put in front of the data, so data[n] is found at index n + 1 of a stored
            // report.
            std::vector<std::uint8_t> r{id};
            r.insert(r.end(), data, data + size);
            got.push_back(std::move(r));
        };
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return got.size();
    }
    // Returns a copy made under the lock, since a reference into the vector could dangle when the
    // next report makes it grow.
    std::vector<std::uint8_t> At(std::size_t i) {
        std::lock_guard lock(mutex);
        return got.at(i);
    }
};

// The length comes from the device, so the report built and the byte count written agree. On
// failure the reason is left in error.
bool WritePort(HidDevice& d, std::uint8_t j1, int& error) {
    ReportBuffer b;
    BuildPortReport(b, d.OutputReportByteLength(), j1);
    return d.Write(b.data(), static_cast<std::size_t>(d.OutputReportByteLength()), error);
}

TEST(VirtualBoard, ListsOneBoard) {
    VirtualBoard board;
    const auto devices = board.Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(GetDeviceLine(devices[0]), kVirtualLine);
    EXPECT_EQ(devices[0].outputReportLength, 9);
    auto d = board.CheckOutByIndex(0);
    ASSERT_TRUE(d);
    EXPECT_FALSE(board.CheckOutByIndex(0));  // already checked out
    EXPECT_FALSE(board.CheckOutByIndex(1));
    // CheckIn also empties the caller's pointer, as the next line checks, and frees index 0 to be
    // checked out again.
    board.CheckIn(d);
    EXPECT_FALSE(d);
    auto again = board.CheckOutByIndex(0);
    EXPECT_TRUE(again);
}

// A closed contact clears its bit in J2, and 0x0F means all open: contact 0 gives 0x0E and contact
// 1 gives 0x0D. Each answer carries the contacts as they stood when its report was written, even
// though the read thread may deliver it later.
TEST(VirtualBoard, AnswersEveryPortReportWithJ1AndItsPaddle) {
    VirtualBoard board;
    board.Enumerate();
    auto d = board.CheckOutByIndex(0);
    Reports reports;
    d->SetDataHandler(reports.Handler());
    int error = 0;
    ASSERT_TRUE(WritePort(*d, 0xA5, error));
    board.SetPaddleContact(0, true);  // dot closed
    board.SetPaddleContact(9, true);  // no such contact: ignored
    ASSERT_TRUE(WritePort(*d, 0x01, error));
    board.SetPaddleContact(0, false);
    board.SetPaddleContact(1, true);
    ASSERT_TRUE(WritePort(*d, 0x00, error));
    // The initialisation report gets no answer.
    ReportBuffer init;
    BuildInitReport(init, 9);
    // Sent last, so an answer to it would show up as a fourth report. The port report count
    // checked below must stay at 3 as well.
    ASSERT_TRUE(d->Write(init.data(), 9, error));
    ASSERT_TRUE(WaitUntil([&] { return reports.Count() >= 3; }));
    // The handler is taken off before the exact count, after waiting for at least three reports.
    d->SetDataHandler({});
    ASSERT_EQ(reports.Count(), 3u);
    // ID, then the data: byte 1 = J1, byte 2 = J2.
    EXPECT_EQ(reports.At(0)[2], 0xA5);
    EXPECT_EQ(reports.At(0)[3], 0x0F);
    EXPECT_EQ(reports.At(1)[3], 0x0E);
    EXPECT_EQ(reports.At(2)[3], 0x0D);
    EXPECT_EQ(board.PortReportCount(), 3u);
    board.CheckIn(d);
}

TEST(VirtualBoard, ScriptTimesCountFromTheFirstPortReport) {
    // The test supplies the clock, so script times can be checked without waiting. It is atomic so
    // that the board may read it from another thread while the test moves it.
    std::atomic<std::int64_t> now{5000};
    VirtualBoard board([&] { return now.load(); });
    board.SetPaddleScript({{100, 0x0E}, {200, 0x0F}, {300, 0x0D}});
    EXPECT_EQ(board.J2Now(), 0x0F);  // not started
    board.Enumerate();
    auto d = board.CheckOutByIndex(0);
    int error = 0;
    // The first port report fixes the script's zero at 5000, so the step at 100 falls due at 5100.
    // At 5250 the elapsed time is 250 and the step at 200 is still in force, giving 0x0F.
    ASSERT_TRUE(WritePort(*d, 0, error));  // starts the script at 5000
    struct Case {
        std::int64_t at;
        int j2;
    } cases[] = {{5099, 0x0F}, {5100, 0x0E}, {5250, 0x0F}, {5300, 0x0D}};
    for (const auto& c : cases) {
        now = c.at;
        EXPECT_EQ(board.J2Now(), c.j2) << c.at;
    }
    // The clock still stands at 5300, where the script gives 0x0D. Contacts and script are
    // combined by AND: contact 1 clears a bit that is already clear, then contact 0 turns 0x0D
    // into 0x0C.
    board.SetPaddleContact(1, true);  // keyboard and script together
    EXPECT_EQ(board.J2Now(), 0x0D);
    board.SetPaddleContact(0, true);
    EXPECT_EQ(board.J2Now(), 0x0C);
    board.CheckIn(d);
}

TEST(VirtualBoard, UnplugFailsWritesAndReplugIsANewDevice) {
    VirtualBoard board;
    int notices = 0;
    board.SetDeviceChangeHandler([&] { ++notices; });
    board.Enumerate();
    auto d = board.CheckOutByIndex(0);
    Reports reports;
    d->SetDataHandler(reports.Handler());
    board.Unplug();
    // Checked without waiting, so the change handler has to have run by the time Unplug returns.
    // The same holds for Plug below.
    EXPECT_EQ(notices, 1);
    int error = 0;
    EXPECT_FALSE(WritePort(*d, 0, error));
    EXPECT_EQ(error, ENODEV);
    EXPECT_TRUE(board.Enumerate().empty());
    EXPECT_FALSE(board.CheckOutByIndex(0));
    board.Plug();
    EXPECT_EQ(notices, 2);
    ASSERT_EQ(board.Enumerate().size(), 1u);
    auto fresh = board.CheckOutByIndex(0);
    ASSERT_TRUE(fresh);
    // The test still holds d here, so its address can't have been reused and different pointers
    // really mean different objects.
    EXPECT_NE(fresh, d);
    EXPECT_TRUE(WritePort(*fresh, 0, error));
    board.CheckIn(d);  // the dead one is given back without trouble
    board.CheckIn(fresh);
}

TEST(VirtualBoard, CheckInStopsReadingAndCheckOutResumesWithTheSameObject) {
    VirtualBoard board;
    board.Enumerate();
    std::shared_ptr<HidDevice> d = board.CheckOutByIndex(0);
    HidDevice* const object = d.get();
    Reports reports;
    d->SetDataHandler(reports.Handler());
    // CheckIn empties the pointer it is given, so this second reference is what allows a write
    // afterwards. It also keeps the object alive, which makes the later comparison with the raw
    // pointer meaningful.
    std::shared_ptr<HidDevice> held = d;  // the link keeps its CurrentDevice
    board.CheckIn(d);
    int error = 0;
    ASSERT_TRUE(WritePort(*held, 0x11, error));  // answered into the queue, not read yet
    board.Enumerate();
    auto again = board.CheckOutByIndex(0);
    EXPECT_EQ(again.get(), object);
    // The handler set before CheckIn is still in place, so the queued answer reaches the same
    // Reports object without setting it again.
    EXPECT_TRUE(again->HasDataHandler());
    ASSERT_TRUE(WaitUntil([&] { return reports.Count() == 1; }));  // nothing lost across the gap
    EXPECT_EQ(reports.At(0)[2], 0x11);
    board.CheckIn(again);
}

}  // namespace
}  // namespace orvex
