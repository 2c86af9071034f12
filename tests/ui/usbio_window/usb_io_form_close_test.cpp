// The USB-IO window's buttons and its close: "保存", "終了", "初期化", and the settings written.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "domain/files/usbio_settings.h"
#include "usb_io_form_fixture.h"

namespace orvex::test {
namespace {

using UsbIoFormClose = UsbIoFormFixture;

// Shared by the tests that save, or refuse to save, a device. The saved line is compared with it
// as a whole.
const QString kDeviceLine = QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121");

TEST_F(UsbIoFormClose, SaveWithoutADeviceBeepsSaysSoAndCloses) {
    show();
    emit link.rememberedLineChanged(kDeviceLine);  // remembered, but not present
    // The first flag says whether a device is chosen, the second whether it is accepted as a
    // board. With the first false, Button2 must not save, even though Edit2 has a line to offer.
    emit link.currentDeviceChanged(false, false);
    QTest::mouseClick(form->Button2(), Qt::LeftButton);

    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("デバイスが選択されていません")});
    EXPECT_FALSE(form->isVisible());
    // The close still saves the window's other settings, but never the device choice.
    EXPECT_TRUE(iniText().contains(QStringLiteral("[Form]")));
    // Ignoring case covers the section name and the key name in one search, since both are spelled
    // CurrentDevice.
    EXPECT_FALSE(iniText().contains(QStringLiteral("CurrentDevice"), Qt::CaseInsensitive));
}

TEST_F(UsbIoFormClose, SaveWithADeviceWritesItsLine) {
    // A device that is chosen but not accepted as a board is saved all the same.
    const struct {
        const char* name;
        bool ready;
    } cases[] = {{"accepted", true}, {"not accepted", false}};
    // Both passes use the same form: the click closes it and show() brings it back. Everything the
    // first pass left behind is therefore reset at the top.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second pass could read the line written by the first and succeed
        // without saving anything.
        QFile::remove(iniPath());
        beeps = 0;
        messages.clear();
        show();
        emit link.rememberedLineChanged(kDeviceLine);
        emit link.currentDeviceChanged(true, c.ready);
        QTest::mouseClick(form->Button2(), Qt::LeftButton);

        EXPECT_EQ(beeps, 0);
        EXPECT_TRUE(messages.empty());
        EXPECT_FALSE(form->isVisible());
        // Reading back through the loader shows that the line is stored in a form the next start
        // can use, not merely that it is somewhere in the file.
        EXPECT_EQ(LoadUsbIoSettings(iniPath()).CurrentDevice, kDeviceLine);
        EXPECT_TRUE(iniText().contains(QStringLiteral("[Form]")));
    }
}

// The device is chosen and accepted, so nothing but the choice of button keeps the line out of the
// file.
TEST_F(UsbIoFormClose, EndButtonOnlyCloses) {
    show();
    emit link.currentDeviceChanged(true, true);
    emit link.rememberedLineChanged(kDeviceLine);
    QTest::mouseClick(form->Button1(), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(LoadUsbIoSettings(iniPath()).CurrentDevice.isEmpty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(UsbIoFormClose, CloseInDebugModeLeavesItBeforeSaving) {
    show();
    QTest::mouseClick(form->CheckBox1(), Qt::LeftButton);
    // Starts as true so that the check below also fails if the callback never sees the call.
    bool fileExistedWhenLeaving = true;
    // The callback runs inside the link call, before the window goes on with its close, so it sees
    // the disk exactly at that step.
    link.onCall = [&](const QString& call) {
        if (call == QStringLiteral("SetDebugMode(false)"))
            fileExistedWhenLeaving = QFile::exists(iniPath());
    };
    form->close();

    EXPECT_EQ(link.calls.back(), QStringLiteral("SetDebugMode(false)"));
    EXPECT_FALSE(fileExistedWhenLeaving);
    EXPECT_TRUE(QFile::exists(iniPath()));
    EXPECT_FALSE(form->CheckBox1()->isChecked());
    EXPECT_FALSE(form->EnableClick());
    for (int n = 0; n < 8; ++n) EXPECT_FALSE(form->J1b(n)->isEnabled());
    for (int n = 0; n < 4; ++n) EXPECT_FALSE(form->J2b(n)->isEnabled());
}

TEST_F(UsbIoFormClose, CloseOutsideDebugModeDoesNotTouchIt) {
    show();
    form->close();
    // The count goes by prefix, so it covers both SetDebugMode(true) and SetDebugMode(false).
    EXPECT_EQ(countCalls(QStringLiteral("SetDebugMode")), 0);
}

// "OUT PORT INI" takes the J1 levels last reported by the board, never the stored ones.
struct OutPortCase {
    const char* name;
    // When false, no J1 report is sent at all, which is a different case from a report of zero.
    bool reported;
    // Bit n is the level of J1-n, with bit 0 as the lowest.
    uint8_t rxJ1;
    // The digit expected in the file for J1-n is at index n, so the list reads from the lowest bit
    // up.
    const char* expected[8];
};

// GoogleTest finds this by argument type, so it must stay in the same namespace as OutPortCase.
void PrintTo(const OutPortCase& c, std::ostream* os) { *os << c.name; }

class UsbIoFormOutPort : public UsbIoFormFixture,
                         public ::testing::WithParamInterface<OutPortCase> {};

TEST_P(UsbIoFormOutPort, SavedFromRxPortJ1) {
    const OutPortCase& c = GetParam();
    // Every stored level is 1, which is 0xFF and differs from each case, so writing the stored
    // levels back would always be noticed.
    ASSERT_TRUE(dir.write(
        QStringLiteral("USB_IO.ini"),
        "[OUT PORT INI]\nJ1-0=1\nJ1-1=1\nJ1-2=1\nJ1-3=1\nJ1-4=1\nJ1-5=1\nJ1-6=1\nJ1-7=1\n"));
    // The form from SetUp was built before the file existed. Settings are read on construction, so
    // a new form is needed to pick them up.
    form = makeForm();
    show();
    if (c.reported) emit link.rxPortJ1Changed(c.rxJ1);
    form->close();

    const QString text = iniText();
    for (int n = 0; n < 8; ++n) {
        // The line end is part of the search, so a longer value that merely starts with the right
        // digit does not match.
        EXPECT_TRUE(
            text.contains(QStringLiteral("J1-%1=%2\n").arg(n).arg(QLatin1String(c.expected[n]))))
            << "J1-" << n << " in\n"
            << text.toStdString();
    }
    // For A5 the bits 0, 2, 5 and 7 are set: 1 + 4 + 32 + 128 = 165, or 0xA5. With no report the
    // result is 0, not the stored 0xFF.
    EXPECT_EQ(LoadUsbIoSettings(iniPath()).TxPortJ1, c.reported ? c.rxJ1 : 0);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Levels, UsbIoFormOutPort,
    ::testing::Values(
        OutPortCase{"NoneReported", false, 0, {"0", "0", "0", "0", "0", "0", "0", "0"}},
        OutPortCase{"A5", true, 0xA5, {"1", "0", "1", "0", "0", "1", "0", "1"}},
        OutPortCase{"ReportedZero", true, 0x00, {"0", "0", "0", "0", "0", "0", "0", "0"}}),
    [](const ::testing::TestParamInfo<OutPortCase>& info) { return std::string(info.param.name); });

TEST_F(UsbIoFormClose, PortViewCarriesTheLevelsSavedToo) {
    show();
    // 0x03 sets J1-0 and J1-1. The second value is for J2 and must not get into the saved J1
    // levels.
    emit link.portViewChanged(0x03, 0x0F);
    form->close();
    EXPECT_EQ(LoadUsbIoSettings(iniPath()).TxPortJ1, 0x03);
}

TEST_F(UsbIoFormClose, CloseWritesPositionLabelsAndTickBack) {
    ASSERT_TRUE(dir.write(QStringLiteral("USB_IO.ini"),
                          "[Form]\nTop=10\nLeft=20\n[Label]\nJ1-0=送信\nJ2-3=ダッシュ\n"
                          "[Watch Timer]\nmS=-3\n"));
    form = makeForm();
    show();
    form->move(123, 45);
    form->close();

    const UsbIoSettings saved = LoadUsbIoSettings(iniPath());
    // Compared with the form's own position rather than 123 and 45, so the test holds even if the
    // window system places it elsewhere.
    EXPECT_EQ(saved.Top, form->pos().y());
    EXPECT_EQ(saved.Left, form->pos().x());
    EXPECT_EQ(saved.J1Label[0], QStringLiteral("送信"));
    // This label is missing from the file, so the default text is used and then written out with
    // the others.
    EXPECT_EQ(saved.J1Label[1], QStringLiteral("J1-1"));
    EXPECT_EQ(saved.J2Label[3], QStringLiteral("ダッシュ"));
    // The stored -3 is not kept: it comes back as 5, the value a window without a settings file
    // starts with.
    EXPECT_EQ(saved.InTimer, 5);
    EXPECT_TRUE(iniText().contains(QStringLiteral("mS=5")));
    // "Top" is kept before "Left" in this file.
    EXPECT_LT(iniText().indexOf(QStringLiteral("Top=")),
              iniText().indexOf(QStringLiteral("Left=")));
}

TEST_F(UsbIoFormClose, InitialiseAsksTheEngine) {
    show();
    QTest::mouseClick(form->Button3(), Qt::LeftButton);
    EXPECT_EQ(link.calls.back(), QStringLiteral("DeviceInit"));
    EXPECT_TRUE(form->isVisible());  // until the engine answers
}

TEST_F(UsbIoFormClose, InitialisedShowsTheMessageThenCloses) {
    show();
    const QString text =
        QStringLiteral("デバイスを初期化しました\r\nデバイスを抜き差ししてください。");
    emit link.deviceInitDone(true, text);
    // The recorded message box returns at once, so the message and the close both happen within
    // the emit above.
    EXPECT_EQ(messages, std::vector<QString>{text});
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(QFile::exists(iniPath()));  // closed the ordinary way, so saved
}

TEST_F(UsbIoFormClose, InitialiseErrorShowsTheMessageAndStaysOpen) {
    show();
    const QString text = QStringLiteral("WRITE ERROR: Broken pipe (20)");
    emit link.deviceInitDone(false, text);
    EXPECT_EQ(messages, std::vector<QString>{text});
    EXPECT_TRUE(form->isVisible());
    // The file is written by the close, so a window that stays open must not have produced one.
    EXPECT_FALSE(QFile::exists(iniPath()));
}

}  // namespace
}  // namespace orvex::test
