// "USB_IO.ini": defaults, order, the J1 level byte, the tick clamp and CurrentDevice.

#include "domain/files/usbio_settings.h"

#include <gtest/gtest.h>

#include <QFile>

#include "domain/files/ini_file.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

// Checks the settings file from both sides: raw ini text is put on disk and loaded as a struct,
// and a struct is saved and the resulting text inspected. Each test gets its own fixture and
// temporary folder, and the helpers share one file name, so put prepares what LoadUsbIoSettings
// reads and text shows what a save left. The pin levels reach SaveUsbIoSettings as a separate
// byte, and the device line is stored through SaveCurrentDevice, so neither is taken from the
// struct on saving.
class UsbIoSettingsTest : public ::testing::Test {
protected:
    QString path() const { return dir.file("USB_IO.ini"); }
    void put(const QByteArray& bytes) { ASSERT_TRUE(dir.write("USB_IO.ini", bytes)); }
    QByteArray text() const { return dir.read("USB_IO.ini"); }
    test::TempDir dir;
};

// Compared byte for byte, so section order, key order, the blank line between sections and the
// single final line break all count.
const char kDefaultText[] =
    "[Form]\nTop=0\nLeft=0\n\n"
    "[Label]\nJ1-0=J1-0\nJ1-1=J1-1\nJ1-2=J1-2\nJ1-3=J1-3\nJ1-4=J1-4\nJ1-5=J1-5\nJ1-6=J1-6\n"
    "J1-7=J1-7\nJ2-0=J2-0\nJ2-1=J2-1\nJ2-2=J2-2\nJ2-3=J2-3\n\n"
    "[OUT PORT INI]\nJ1-0=0\nJ1-1=0\nJ1-2=0\nJ1-3=0\nJ1-4=0\nJ1-5=0\nJ1-6=0\nJ1-7=0\n\n"
    "[Watch Timer]\nmS=5\n";

TEST_F(UsbIoSettingsTest, NoFileLoadsDefaultsAndFirstSaveWritesThemInOrder) {
    const UsbIoSettings s = LoadUsbIoSettings(path());
    EXPECT_EQ(s, UsbIoSettings{});
    // Equality with a default struct would hold whatever its defaults were, so the values
    // themselves are checked too.
    EXPECT_EQ(s.J1Label[7], "J1-7");
    EXPECT_EQ(s.J2Label[0], "J2-0");
    EXPECT_EQ(s.TxPortJ1, 0);
    EXPECT_EQ(s.InTimer, 5);
    EXPECT_TRUE(s.CurrentDevice.isEmpty());
    ASSERT_EQ(SaveUsbIoSettings(path(), s, 0x00), 0);
    EXPECT_EQ(text(), kDefaultText);
}

TEST_F(UsbIoSettingsTest, WatchTimerIsClampedOnReadAndWrittenUnchanged) {
    // Values above 10 become 10, while 0 and negative ones give the default 5, not the lowest
    // accepted value 1. Hex is read, so 0xA is 10; text and a number too large for an int give 5.
    const struct {
        const char* stored;
        int inTimer;
    } cases[] = {{"0", 5}, {"-3", 5},   {"12", 10}, {"1", 1},          {"10", 10},
                 {"7", 7}, {"0xA", 10}, {"abc", 5}, {"99999999999", 5}};
    for (const auto& c : cases) {
        put(QByteArray("[Watch Timer]\nmS=") + c.stored + "\n");
        EXPECT_EQ(LoadUsbIoSettings(path()).InTimer, c.inTimer) << c.stored;
    }
    UsbIoSettings s;
    s.InTimer = 42;  // whatever the window holds is what is stored
    ASSERT_EQ(SaveUsbIoSettings(path(), s, 0), 0);
    // Read as a raw string because LoadUsbIoSettings would turn the stored 42 into 10.
    EXPECT_EQ(ReadIniString(path(), "Watch Timer", "mS", "?"), "42");
}

TEST_F(UsbIoSettingsTest, OutPortLevelsBuildTxPortJ1WithoutMasking) {
    // Each value is shifted left by its pin number and only the low byte of the result is kept: 3
    // under J1-1 is 3 << 1 = 0x06, and 2 under J1-7 is 0x100, which leaves 0.
    const struct {
        const char* keys;
        int txPortJ1;
    } cases[] = {
        {"J1-0=1\nJ1-7=1\n", 0x81},
        {"J1-0=1\nJ1-1=1\nJ1-2=1\nJ1-3=1\nJ1-4=1\nJ1-5=1\nJ1-6=1\nJ1-7=1\n", 0xFF},
        {"J1-0=3\n", 0x03},  // 3 under pin 0 sets bits 0 and 1
        {"J1-1=3\n", 0x06},
        {"J1-6=3\n", 0xC0},            // bit 7 from pin 6; the carry out of the byte is lost
        {"J1-7=2\n", 0x00},            // shifted out of the byte
        {"J1-0=256\nJ1-2=1\n", 0x04},  // pin 0 keeps only its low 8 bits
        {"J1-0=-1\n", 0xFF},
        {"J1-3=0x1\nJ1-4=on\n", 0x08},
        {"", 0x00},
    };
    for (const auto& c : cases) {
        put(QByteArray("[OUT PORT INI]\n") + c.keys);
        EXPECT_EQ(LoadUsbIoSettings(path()).TxPortJ1, c.txPortJ1) << c.keys;
    }
}

TEST_F(UsbIoSettingsTest, OutPortKeysAreWrittenFromTheReportedByte) {
    // These keys load as 0x0E (1 << 1 and 3 << 2), which differs from the 0x81 passed to the save,
    // so the result shows which of the two is written.
    put("[OUT PORT INI]\nJ1-0=0\nJ1-1=1\nJ1-2=3\nJ1-7=0\n");
    ASSERT_EQ(SaveUsbIoSettings(path(), LoadUsbIoSettings(path()), 0x81), 0);
    const int expected[8] = {1, 0, 0, 0, 0, 0, 0, 1};
    for (int pin = 0; pin < 8; ++pin)
        EXPECT_EQ(ReadIniString(path(), "OUT PORT INI", QStringLiteral("J1-%1").arg(pin), "?"),
                  QString::number(expected[pin]))
            << pin;
    EXPECT_EQ(LoadUsbIoSettings(path()).TxPortJ1, 0x81);

    // A run without a board reports 0: every pin is written LOW, whatever was stored.
    ASSERT_EQ(SaveUsbIoSettings(path(), LoadUsbIoSettings(path()), 0x00), 0);
    EXPECT_EQ(LoadUsbIoSettings(path()).TxPortJ1, 0);
}

TEST_F(UsbIoSettingsTest, CurrentDeviceIsReadButWrittenOnlyBySaveCurrentDevice) {
    const QString line = QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121");
    UsbIoSettings s;
    s.CurrentDevice = line;
    ASSERT_EQ(SaveUsbIoSettings(path(), s, 0), 0);
    EXPECT_FALSE(text().contains("CurrentDevice"));
    EXPECT_TRUE(LoadUsbIoSettings(path()).CurrentDevice.isEmpty());

    ASSERT_EQ(SaveCurrentDevice(path(), line), 0);
    // The line itself contains equals signs, so this also shows that the value runs on past them.
    EXPECT_EQ(LoadUsbIoSettings(path()).CurrentDevice, line);
    // The close save that follows the save button keeps it.
    ASSERT_EQ(SaveUsbIoSettings(path(), UsbIoSettings{}, 0), 0);
    EXPECT_EQ(LoadUsbIoSettings(path()).CurrentDevice, line);
    EXPECT_TRUE(text().contains("\n[CurrentDevice]\nCurrentDevice=" + line.toUtf8() + "\n"));
}

TEST_F(UsbIoSettingsTest, FirstSaveCurrentDeviceAloneWritesOnlyThatKey) {
    ASSERT_EQ(SaveCurrentDevice(path(), "Board Device VID=1352 PID=0120"), 0);
    EXPECT_EQ(text(), "[CurrentDevice]\nCurrentDevice=Board Device VID=1352 PID=0120\n");
}

TEST_F(UsbIoSettingsTest, FormPositionAndLabelsRoundTrip) {
    UsbIoSettings s;
    s.Top = 310;
    s.Left = -8;
    s.J1Label[0] = "キー出力";
    s.J1Label[5] = "PTT";
    s.J2Label[3] = "ドット";
    ASSERT_EQ(SaveUsbIoSettings(path(), s, 0), 0);
    EXPECT_TRUE(text().startsWith("[Form]\nTop=310\nLeft=-8\n"));
    // Whole-struct equality works here because the fields left alone survive a save: the level
    // byte 0 matches TxPortJ1, the timer 5 is within its range and CurrentDevice is empty.
    EXPECT_EQ(LoadUsbIoSettings(path()), s);
}

}  // namespace
}  // namespace orvex
