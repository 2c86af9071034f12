// The USB-IO window's look at start, its port view, the device list and debug mode.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "usb_io_form_fixture.h"

namespace orvex::test {
namespace {

using UsbIoFormView = UsbIoFormFixture;

// Reads the selectors from pin 0 up, so the result lists the bits lowest first: 0x08 on J1 gives
// 0, 0, 0, 1, 0, 0, 0, 0. The count must not go beyond 8 for J1 or 4 for J2.
std::vector<int> levels(const TUSB_IO& form, int count, bool j1) {
    std::vector<int> out;
    for (int n = 0; n < count; ++n) out.push_back((j1 ? form.J1b(n) : form.J2b(n))->currentIndex());
    return out;
}

// The form is never shown here, so everything checked is set by the constructor and by the
// loader's defaults for a file that does not exist.
TEST_F(UsbIoFormView, FirstStartShowsTheDefaults) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("USB-IO コントロール"));
    EXPECT_EQ(form->size(), QSize(1056, 668));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());  // no resizing
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form->font().pixelSize(), 24);
    EXPECT_TRUE(form->font().families().contains(QStringLiteral("Noto Sans CJK JP")));
    EXPECT_FALSE(form->isVisible());  // created hidden

    for (int n = 0; n < 8; ++n) EXPECT_EQ(form->J1Label(n)->text(), QStringLiteral("J1-%1").arg(n));
    for (int n = 0; n < 4; ++n) EXPECT_EQ(form->J2Label(n)->text(), QStringLiteral("J2-%1").arg(n));
    EXPECT_TRUE(form->Edit2()->text().isEmpty());
    EXPECT_TRUE(form->Edit2()->isReadOnly());
    EXPECT_EQ(levels(*form, 8, true), std::vector<int>(8, 0));
    EXPECT_EQ(levels(*form, 4, false), std::vector<int>(4, 0));
    for (int n = 0; n < 8; ++n) {
        EXPECT_FALSE(form->J1b(n)->isEnabled());
        // LOW at index 0 and HIGH at index 1 make the index equal to the level, which levels() and
        // the key tests below count on.
        EXPECT_EQ(form->J1b(n)->itemText(0), QStringLiteral("LOW"));
        EXPECT_EQ(form->J1b(n)->itemText(1), QStringLiteral("HIGH"));
        EXPECT_EQ(form->J1b(n)->count(), 2);
    }
    for (int n = 0; n < 4; ++n) EXPECT_FALSE(form->J2b(n)->isEnabled());
    EXPECT_FALSE(form->CheckBox1()->isChecked());

    // The J2 group tells whether input is enabled; it is not until the main window enables it.
    EXPECT_EQ(form->GroupBox2()->title(), QStringLiteral("INPUT disable"));
    emit link.inputEnableChanged(true);
    EXPECT_EQ(form->GroupBox2()->title(), QStringLiteral("INPUT"));
    emit link.inputEnableChanged(false);
    EXPECT_EQ(form->GroupBox2()->title(), QStringLiteral("INPUT disable"));
    EXPECT_EQ(form->GroupBox1()->title(), QStringLiteral("J1 OUTPUT"));

    // Start values are read from the window directly; they do not go out as link calls, as the
    // empty call list below shows.
    const UsbIoStartValues start = form->StartValues();
    EXPECT_TRUE(start.currentDevice.isEmpty());
    EXPECT_EQ(start.txPortJ1, 0);
    EXPECT_EQ(start.inTimer, 5);
    EXPECT_TRUE(link.calls.empty());  // creating the window asks nothing of the engine
}

TEST_F(UsbIoFormView, StoredSettingsAreApplied) {
    ASSERT_TRUE(dir.write(QStringLiteral("USB_IO.ini"),
                          "[Form]\nTop=40\nLeft=300\n"
                          "[CurrentDevice]\nCurrentDevice=USB-IO2.0 Device VID=1352 PID=0121\n"
                          "[Label]\nJ1-0=送信\nJ1-7=PTT\nJ2-2=ドット\n"
                          "[OUT PORT INI]\nJ1-0=1\nJ1-7=1\n"
                          "[Watch Timer]\nmS=12\n"));
    // Replaces the form from SetUp, which was built before the file was written and so holds only
    // defaults.
    form = makeForm();
    // Left is the x and Top the y, so the order here is the reverse of the one in the file.
    EXPECT_EQ(form->pos(), QPoint(300, 40));
    EXPECT_EQ(form->Edit2()->text(), QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121"));
    EXPECT_EQ(form->J1Label(0)->text(), QStringLiteral("送信"));
    EXPECT_EQ(form->J1Label(1)->text(), QStringLiteral("J1-1"));
    EXPECT_EQ(form->J1Label(7)->text(), QStringLiteral("PTT"));
    EXPECT_EQ(form->J2Label(2)->text(), QStringLiteral("ドット"));
    // A name wider than the design width is shown whole, from the same left edge.
    EXPECT_EQ(form->J1Label(7)->x(), 842);
    // The width follows the text, so a stored label is not cut off when it needs more room than
    // the default one.
    EXPECT_GE(form->J1Label(7)->width(), form->J1Label(7)->sizeHint().width());

    const UsbIoStartValues start = form->StartValues();
    EXPECT_EQ(start.currentDevice, QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121"));
    // J1-0 gives bit 0 and J1-7 gives bit 7: 1 + 128 = 0x81. The pins missing from the file count
    // as 0.
    EXPECT_EQ(start.txPortJ1, 0x81);
    // The stored 12 is not taken as it stands but brought down to 10.
    EXPECT_EQ(start.inTimer, 10);
    // The output levels at start are the engine's to write; the view waits for the board.
    EXPECT_EQ(levels(*form, 8, true), std::vector<int>(8, 0));
}

TEST_F(UsbIoFormView, ControlsSitAtTheirPlaces) {
    struct Place {
        QWidget* widget;
        // Relative to the widget's parent, not to the window. Button3 at 594, 64 inside GroupBox2
        // at 40, 454 is at 634, 518 in the window, in one column with Button2.
        QRect rect;
    };
    const Place places[] = {
        {form->DevListBox(), {64, 50, 882, 162}}, {form->Edit2(), {64, 260, 882, 32}},
        {form->GroupBox1(), {40, 312, 938, 130}}, {form->GroupBox2(), {40, 454, 938, 130}},
        {form->J1b(0), {32, 68, 100, 32}},        {form->J1b(3), {368, 66, 100, 32}},
        {form->J1b(5), {592, 66, 100, 32}},       {form->J1b(6), {704, 66, 100, 32}},
        {form->J1b(7), {816, 68, 100, 32}},       {form->J2b(0), {32, 68, 100, 32}},
        {form->J2b(1), {144, 66, 100, 32}},       {form->J2b(3), {368, 68, 100, 32}},
        {form->Button3(), {594, 64, 150, 50}},    {form->CheckBox1(), {64, 596, 194, 34}},
        {form->Button2(), {634, 596, 150, 50}},   {form->Button1(), {796, 596, 150, 50}},
    };
    for (const Place& place : places) {
        EXPECT_EQ(place.widget->geometry(), place.rect) << qPrintable(place.widget->objectName());
    }
    // The rectangles above mean something only with the right parent: a selector moved to another
    // box could keep its numbers and still appear elsewhere.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(form->J1b(n)->parentWidget(), form->GroupBox1());
    for (int n = 0; n < 4; ++n) EXPECT_EQ(form->J2b(n)->parentWidget(), form->GroupBox2());
    EXPECT_EQ(form->Button3()->parentWidget(), form->GroupBox2());

    const std::pair<QLabel*, QPoint> labels[] = {
        {form->Label1(), {80, 16}},    {form->Label17(), {88, 224}},  {form->J1Label(0), {54, 32}},
        {form->J1Label(3), {390, 30}}, {form->J1Label(5), {618, 30}}, {form->J1Label(6), {730, 32}},
        {form->J2Label(1), {166, 30}}, {form->J2Label(3), {390, 32}},
    };
    // Only position and height are fixed for labels, because the width depends on the text and the
    // font.
    for (const auto& [label, at] : labels) {
        EXPECT_EQ(label->pos(), at) << qPrintable(label->objectName());
        EXPECT_EQ(label->height(), 24) << qPrintable(label->objectName());
    }
    EXPECT_EQ(form->Label1()->text(), QStringLiteral("USB デバイスリスト"));
    EXPECT_EQ(form->Label17()->text(), QStringLiteral("使用するデバイス"));
    EXPECT_EQ(form->Button3()->text(), QStringLiteral("初期化"));
    EXPECT_EQ(form->CheckBox1()->text(), QStringLiteral("デバッグ"));
    EXPECT_EQ(form->Button2()->text(), QStringLiteral("保存"));
    EXPECT_EQ(form->Button1()->text(), QStringLiteral("終了"));

    emit link.deviceListChanged(
        {QStringLiteral("A Device VID=1352 PID=0121"), QStringLiteral(" Device VID=046d PID=c52b")},
        -1);
    QListWidget* list = form->DevListBox();
    // The row height is set against the 24 pixel font, and the next check shows that rows follow
    // each other without a gap.
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 24);
    EXPECT_EQ(list->visualItemRect(list->item(1)).top(),
              list->visualItemRect(list->item(0)).top() + 24);
}

TEST_F(UsbIoFormView, ShownOverTheMainWindowsCentre) {
    QWidget main;
    main.setGeometry(200, 150, 1208, 550);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    form = makeForm(&main);
    show();
    // Centres of whole-pixel rectangles can be off by one in each direction, hence the 2. Without
    // decorations the sum is x = 200 + (1208 - 1056) / 2 = 276 and y = 150 + (550 - 668) / 2 = 91,
    // which is on the screen, so nothing has to be shifted.
    EXPECT_LE((form->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(),
              2);

    // Moved away and shown again: centred again.
    form->close();
    // Both windows move while the form is hidden, so neither its last place nor the main window's
    // earlier one can pass for the right answer.
    form->move(0, 0);
    main.move(260, 180);
    show();
    EXPECT_LE((form->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(),
              2);
}

// With no main window to centre on, the stored Top and Left decide. They also have to survive the
// showing, not just the construction.
TEST_F(UsbIoFormView, WithoutAMainWindowItOpensWhereItWasStored) {
    ASSERT_TRUE(dir.write(QStringLiteral("USB_IO.ini"), "[Form]\nTop=70\nLeft=90\n"));
    form = makeForm();
    show();
    EXPECT_EQ(form->pos(), QPoint(90, 70));
}

TEST_F(UsbIoFormView, ShowingAsksForThePortLevels) {
    show();
    // The whole list is compared, so showing the window must make this one request and no other
    // call.
    EXPECT_EQ(link.calls, std::vector<QString>{QStringLiteral("RequestPortView")});
    emit link.portViewChanged(0x08, 0x05);
    // 0x08 is bit 3, so only J1-3 is HIGH. For J2, 0x05 is bits 0 and 2.
    EXPECT_EQ(levels(*form, 8, true), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(levels(*form, 4, false), (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(UsbIoFormView, PortViewFollowsOnlyWhileVisibleAndNotInDebugMode) {
    // Hidden: nothing shown.
    emit link.portViewChanged(0xFF, 0x0F);
    // The report had every bit set, so a hidden window that followed it would show 1 in all
    // places.
    EXPECT_EQ(levels(*form, 8, true), std::vector<int>(8, 0));

    show();
    emit link.portViewChanged(0x81, 0x02);
    // 0x81 is bits 0 and 7, and 0x02 is bit 1. These levels are the ones that must stay put during
    // debug mode below.
    EXPECT_EQ(levels(*form, 8, true), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(levels(*form, 4, false), (std::vector<int>{0, 1, 0, 0}));

    // Debug click mode: the selectors are the operator's, the board's answers do not move them.
    QTest::mouseClick(form->CheckBox1(), Qt::LeftButton);
    ASSERT_TRUE(form->CheckBox1()->isChecked());
    emit link.enableClickChanged(true);  // the engine confirms
    // Chosen to differ from what is shown on both connectors: it would clear J1-0 and J1-7 and
    // raise the other J2 pins if it got through.
    emit link.portViewChanged(0x00, 0x0F);
    EXPECT_EQ(levels(*form, 8, true), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(levels(*form, 4, false), (std::vector<int>{0, 1, 0, 0}));

    // Left: the next report is shown again.
    QTest::mouseClick(form->CheckBox1(), Qt::LeftButton);
    emit link.enableClickChanged(false);
    emit link.portViewChanged(0x10, 0x08);
    // 0x10 is bit 4 and 0x08 is bit 3. The report that came during debug mode has left no trace.
    EXPECT_EQ(levels(*form, 8, true), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(levels(*form, 4, false), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(countCalls(QStringLiteral("J1Change")), 0);  // showing levels writes nothing
}

TEST_F(UsbIoFormView, DebugModeEnablesTheTwelveSelectors) {
    show();
    QTest::mouseClick(form->CheckBox1(), Qt::LeftButton);
    EXPECT_TRUE(called(QStringLiteral("SetDebugMode(true)")));
    // The fake link emits nothing by itself, so the window has to set this on the click without
    // waiting for the engine to confirm.
    EXPECT_TRUE(form->EnableClick());
    for (int n = 0; n < 8; ++n) EXPECT_TRUE(form->J1b(n)->isEnabled()) << n;
    for (int n = 0; n < 4; ++n) EXPECT_TRUE(form->J2b(n)->isEnabled()) << n;

    QTest::mouseClick(form->CheckBox1(), Qt::LeftButton);
    EXPECT_EQ(link.calls.back(), QStringLiteral("SetDebugMode(false)"));
    // Leaving works the same way: the flag and the selectors go back at once, with no answer from
    // the link.
    EXPECT_FALSE(form->EnableClick());
    for (int n = 0; n < 8; ++n) EXPECT_FALSE(form->J1b(n)->isEnabled()) << n;
    for (int n = 0; n < 4; ++n) EXPECT_FALSE(form->J2b(n)->isEnabled()) << n;
}

// The operator picks a level with the keys, as a screen-reader user does.
struct J1Case {
    const char* name;
    uint8_t shown;  // RxPortJ1 in the view before debug mode
    // Picks the selector and is also the first argument of the expected call, 0 to 7.
    int bit;
    // Down goes from LOW to HIGH and Up from HIGH to LOW, as LOW is the first entry.
    Qt::Key key;
    // The exact text the fake link records, so its format must change together with the one in the
    // fake.
    const char* expected;
};

void PrintTo(const J1Case& c, std::ostream* os) { *os << c.name; }

class UsbIoFormJ1 : public UsbIoFormFixture, public ::testing::WithParamInterface<J1Case> {};

// Each case sets the starting levels through a port view, enters debug mode, presses one key on
// one selector and expects one write for that pin alone.
TEST_P(UsbIoFormJ1, ChangeInDebugModeWritesThatBit) {
    const J1Case& c = GetParam();
    showActive();
    // Has to come before the click on CheckBox1, because a port view is ignored once debug mode is
    // on.
    emit link.portViewChanged(c.shown, 0x0F);
    QTest::mouseClick(form->CheckBox1(), Qt::LeftButton);
    // Drops the calls made by showing the window and entering debug mode, so the comparison below
    // sees only what the key caused.
    link.calls.clear();
    QComboBox* box = form->J1b(c.bit);
    box->setFocus();
    QTest::keyClick(box, c.key);
    EXPECT_EQ(link.calls, std::vector<QString>{QString::fromLatin1(c.expected)});
}

// The starting level must be the opposite of the wanted one, or the key would change nothing. With
// 0xFF shown, J1b(7) is at HIGH, and Up takes it to LOW and gives J1Change(7,false).
INSTANTIATE_TEST_SUITE_P(
    Levels, UsbIoFormJ1,
    ::testing::Values(J1Case{"HighOnJ1b3", 0x00, 3, Qt::Key_Down, "J1Change(3,true)"},
                      J1Case{"LowOnJ1b7", 0xFF, 7, Qt::Key_Up, "J1Change(7,false)"},
                      J1Case{"HighOnJ1b0", 0x00, 0, Qt::Key_Down, "J1Change(0,true)"}),
    [](const ::testing::TestParamInfo<J1Case>& info) { return std::string(info.param.name); });

TEST_F(UsbIoFormView, J1ChangeOutsideDebugClickModeSendsNothing) {
    showActive();
    QTest::mouseClick(form->CheckBox1(), Qt::LeftButton);
    // The link cleared debug click mode by itself (a write while input is off refreshed the
    // view): the selectors stay enabled but no longer write.
    emit link.enableClickChanged(false);
    link.calls.clear();
    form->J1b(2)->setFocus();
    QTest::keyClick(form->J1b(2), Qt::Key_Down);
    // The selector itself still moves to HIGH; only the call to the link is held back.
    EXPECT_EQ(form->J1b(2)->currentIndex(), 1);
    EXPECT_TRUE(link.calls.empty());

    // And a level set by the program is no operator's change either.
    emit link.enableClickChanged(true);
    // Writing is allowed again at this point, so the only thing that keeps the link quiet is that
    // the change came from code and not from a key or the mouse.
    form->J1b(4)->setCurrentIndex(1);
    EXPECT_TRUE(link.calls.empty());
}

TEST_F(UsbIoFormView, DeviceListShowsTheEnginesLinesAndSelection) {
    const QStringList lines{QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121"),
                            QStringLiteral(" Device VID=046d PID=c52b"),
                            QStringLiteral("Virtual USB-IO Device VID=1352 PID=0121")};
    emit link.deviceListChanged(lines, 2);
    emit link.rememberedLineChanged(lines[2]);
    QListWidget* list = form->DevListBox();
    ASSERT_EQ(list->count(), 3);
    // Compared as whole strings, so the leading space of the second line must be kept.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(list->item(row)->text(), lines[row]);
    EXPECT_EQ(list->currentRow(), 2);
    // Qt keeps the current row and the selection apart, so both are checked.
    EXPECT_TRUE(list->item(2)->isSelected());
    EXPECT_EQ(form->Edit2()->text(), lines[2]);
    EXPECT_TRUE(link.calls.empty());  // a selection by the program chooses nothing

    // The new list replaces the old one instead of adding to it, and -1 means that no row is
    // selected. Removing the row that was selected must not count as a choice either.
    emit link.deviceListChanged({lines[0]}, -1);
    EXPECT_EQ(list->count(), 1);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(link.calls.empty());
}

TEST_F(UsbIoFormView, ChoosingALineTellsTheEngineOncePerChoice) {
    // Sent while the window is still hidden: the device list is filled at that time too, unlike
    // the port view.
    emit link.deviceListChanged({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                                -1);
    showActive();
    link.calls.clear();
    QListWidget* list = form->DevListBox();
    // The rectangle of a row is in the viewport's coordinates, so the click has to go to the
    // viewport and not to the list widget.
    auto clickRow = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    };

    // Entering the list with the keyboard moves no choice.
    list->setFocus(Qt::TabFocusReason);
    // Qt's item views can make a row current when they gain focus, so a change of the current row
    // alone must not be taken as a choice.
    EXPECT_TRUE(link.calls.empty());

    clickRow(1);
    EXPECT_EQ(link.calls, std::vector<QString>{QStringLiteral("DevListBoxClick(1)")});
    // The same line again is still a choice: the engine restarts the link for it.
    clickRow(1);
    // The second click leaves the current row as it was, so watching only for row changes would
    // miss it.
    EXPECT_EQ(link.calls.size(), 2U);
    EXPECT_EQ(link.calls.back(), QStringLiteral("DevListBoxClick(1)"));
    // Moving with the keys chooses the line reached.
    QTest::keyClick(list, Qt::Key_Down);
    // Exactly one more call: a key press must not be reported both as a move and as a click.
    EXPECT_EQ(link.calls.size(), 3U);
    EXPECT_EQ(link.calls.back(), QStringLiteral("DevListBoxClick(2)"));
    // The window itself does not change Edit2; the engine reports the remembered line.
    EXPECT_TRUE(form->Edit2()->text().isEmpty());
}

}  // namespace
}  // namespace orvex::test
