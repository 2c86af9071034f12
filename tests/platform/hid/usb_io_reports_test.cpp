// Reports, device lines, the accepted boards and the tick period setting.
#include "platform/hid/usb_io_reports.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace orvex {
namespace {

// Copies the first n bytes so that a report can be compared with a literal of its own length,
// since the buffer is larger than most reports. The caller must keep n within the buffer.
std::vector<std::uint8_t> Bytes(const ReportBuffer& b, int n) { return {b.begin(), b.begin() + n}; }

// The length includes the ID byte at index 0, so length 9 means the ID plus 8 data bytes. A return
// of 0 means the report was built.
TEST(UsbIoReports, PortReportIsIdCommandJ1ThenZerosOfLengthL) {
    ReportBuffer b;
    b.fill(0xEE);  // leftovers must not leak into the report
    ASSERT_EQ(BuildPortReport(b, 9, 0xA5), 0);
    EXPECT_EQ(Bytes(b, 9), (std::vector<std::uint8_t>{0x00, 0x20, 0x01, 0xA5, 0, 0, 0, 0, 0}));
    // 65 is the longest length accepted. The padding must reach index 64, far beyond the nine
    // bytes compared above.
    ASSERT_EQ(BuildPortReport(b, 65, 0x01), 0);
    for (int i = 4; i < 65; ++i) EXPECT_EQ(b[i], 0) << i;
}

// The five zeros sit at indexes 2 to 6, which puts 0xFF at index 7. With length 12, four padding
// zeros follow it.
TEST(UsbIoReports, InitReportIsF9FiveZerosFFThenZeros) {
    ReportBuffer b;
    b.fill(0xEE);
    ASSERT_EQ(BuildInitReport(b, 12), 0);
    EXPECT_EQ(Bytes(b, 12),
              (std::vector<std::uint8_t>{0x00, 0xF9, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0}));
}

TEST(UsbIoReports, LengthOutsideTheBufferBuildsNothing) {
    struct Case {
        // Both builders share these limits: 1 to 65 returns 0, anything longer EMSGSIZE, and zero
        // or a negative length EINVAL. The pairs 65/66 and 1/0 pin both edges.
        int length;
        int error;
    } cases[] = {{66, EMSGSIZE}, {1000, EMSGSIZE}, {0, EINVAL}, {-1, EINVAL}, {1, 0}, {65, 0}};
    for (const auto& c : cases) {
        ReportBuffer b;
        EXPECT_EQ(BuildPortReport(b, c.length, 0x55), c.error) << c.length;
        EXPECT_EQ(BuildInitReport(b, c.length), c.error) << c.length;
    }
}

// IDs are printed as four lower-case hex digits with leading zeros, so 0x00A0 becomes 00a0. An
// empty product name still leaves the space before "Device".
TEST(UsbIoReports, DeviceLines) {
    struct Case {
        const char* name;
        std::uint16_t vid, pid;
        const char* line;
    } cases[] = {
        {"USB-IO2.0(AKI)", 0x1352, 0x0121, "USB-IO2.0(AKI) Device VID=1352 PID=0121"},
        {"", 0x1352, 0x0121, " Device VID=1352 PID=0121"},
        {"Receiver", 0x046D, 0xC52B, "Receiver Device VID=046d PID=c52b"},
        {"X", 0x0001, 0x00A0, "X Device VID=0001 PID=00a0"},
        {"キーボード", 0xFFFF, 0x0000, "キーボード Device VID=ffff PID=0000"},
    };
    for (const auto& c : cases) {
        HidDeviceInfo info;
        info.productName = QString::fromUtf8(c.name);
        info.vendorId = c.vid;
        info.productId = c.pid;
        EXPECT_EQ(GetDeviceLine(info), QString::fromUtf8(c.line));
    }
}

// In the "ÄBC" case the B and C would fold, so the first letter alone makes the lines differ.
// Spaces count as well: a trailing one is enough for a mismatch.
TEST(UsbIoReports, LinesMatchIgnoringAsciiCaseOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"USB-IO Device VID=1352 PID=0121", "usb-io device vid=1352 pid=0121", true},
        {" Device VID=1352 PID=0121", " DEVICE VID=1352 PID=0121", true},
        {"Board Device VID=1352 PID=0121", "Board Device VID=1352 PID=0120", false},
        {"Board", "Board ", false},
        {"ÄBC", "äbc", false},    // only ASCII letters fold
        {"ａｂ", "ＡＢ", false},  // full-width letters do not fold either
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameDeviceLine(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b;
}

// Vendor and product must match as a pair: 0x0121 is accepted under 0x1352 but not under 0x1353.
TEST(UsbIoReports, AcceptedBoards) {
    struct Case {
        std::uint16_t vid, pid;
        bool accepted;
    } cases[] = {{0x1352, 0x0120, true},
                 {0x1352, 0x0121, true},
                 {0x1352, 0x0122, false},
                 {0x1353, 0x0121, false},
                 {0x0000, 0x0000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptedBoard(c.vid, c.pid), c.accepted) << c.vid << ":" << c.pid;
}

// Zero and negative values become 5, not the nearest allowed value 1, while values above 10 are
// cut to 10. Settings from 1 to 10 pass unchanged.
TEST(UsbIoReports, WatchTimerSettingIsClamped) {
    struct Case {
        int in, out;
    } cases[] = {{0, 5}, {-3, 5}, {11, 10}, {1, 1}, {10, 10}, {5, 5}, {1000, 10}};
    for (const auto& c : cases) EXPECT_EQ(ClampInTimer(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orvex
