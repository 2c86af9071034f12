// Output report length and report numbering from HID report descriptors.
#include "platform/hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <QDir>

#include "support/temp_dir.h"

namespace orvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Vendor page, one collection, 8-byte input and 8-byte output report, no report IDs: the
// USB-IO board's shape.
const Bytes kBoard = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
                      0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};

TEST(ReportDescriptor, Layouts) {
    struct Case {
        const char* what;
        Bytes descriptor;
        int length;
        bool ids;
    } cases[] = {
        {"board", kBoard, 9, false},
        // Keyboard LEDs: 5 one-bit outputs plus 3 bits of padding = 1 byte.
        {"keyboard",
         {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x05, 0x91, 0x02, 0x75, 0x03, 0x95,
          0x01, 0x91, 0x03, 0xC0},
         2,
         false},
        // Two numbered output reports of 4 and 16 bytes: the longest counts, plus its ID byte.
        {"numbered",
         {0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0x91, 0x02, 0x85, 0x02, 0x95, 0x10, 0x91, 0x02},
         17,
         true},
        // Input only: no output report.
        {"mouse",
         {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06, 0xC0},
         0,
         false},
        // Push saves 8x8; the pushed-over 1x1 output is one byte; after Pop the 8x8 output again.
        {"push-pop",
         {0x75, 0x08, 0x95, 0x08, 0xA4, 0x75, 0x01, 0x95, 0x01, 0x91, 0x02, 0xB4, 0x91, 0x02},
         10,
         false},
        // A long item is skipped whole.
        {"long item", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x02, 0x91, 0x02}, 3, false},
        // A 4-byte count is read little-endian; an absurd one still yields a number (too long).
        {"huge", {0x75, 0x08, 0x97, 0x00, 0x00, 0x01, 0x00, 0x91, 0x02}, 65537, false},
    };
    for (const auto& c : cases) {
        const auto layout = ParseReportDescriptor(c.descriptor);
        ASSERT_TRUE(layout) << c.what;
        EXPECT_EQ(layout->outputReportLength, c.length) << c.what;
        EXPECT_EQ(layout->usesReportIds, c.ids) << c.what;
    }
}

TEST(ReportDescriptor, CutOffItemIsRejected) {
    EXPECT_FALSE(ParseReportDescriptor({0x75, 0x08, 0x96, 0x01}));  // 2-byte count, 1 byte left
    EXPECT_FALSE(ParseReportDescriptor({0xFE, 0x05, 0x10, 0x00}));  // long item past the end
}

TEST(ReportDescriptor, ReadsTheHidrawNodesDescriptorFromSysfs) {
    test::TempDir sys;
    ASSERT_TRUE(QDir(sys.path()).mkpath(QStringLiteral("class/hidraw/hidraw4/device")));
    ASSERT_TRUE(sys.write(
        QStringLiteral("class/hidraw/hidraw4/device/report_descriptor"),
        QByteArray(reinterpret_cast<const char*>(kBoard.data()), static_cast<int>(kBoard.size()))));
    const auto layout = ReadHidrawReportLayout("/dev/hidraw4", sys.path().toStdString());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->outputReportLength, 9);
    EXPECT_FALSE(ReadHidrawReportLayout("/dev/hidraw5", sys.path().toStdString()));
    EXPECT_FALSE(ReadHidrawReportLayout("/dev/..", sys.path().toStdString()));
}

}  // namespace
}  // namespace orvex
