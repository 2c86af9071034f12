// The main window's rules: mode enables, the keyboard-window switch, the stereo plug, the
// remote switches, the buttons bound to the engine and the engine's reports.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "ui/controls/gx_button.h"
#include "ui/controls/title_bar.h"
#include "ui/main_window/orvex_form_fixture.h"
#include "ui/main_window/radio_group.h"

namespace orvex::test {
namespace {

// Operates the main window through its controls and checks the results: which controls are
// enabled, which secondary window shows and what the engine is told. The fixture's link takes the
// engine's place: it keeps its calls as text in the order made, holds the current key settings in
// link.controls, and has its signals emitted by hand to play the engine's reports. Where calls
// made during start() would blur a result, link.calls is cleared first. Settings come from a file
// written before start(); without one the defaults apply, among them mode 0 and a ticked keyboard
// switch.
struct ModeCase {
    int index;
    bool speed, dotSpace, ratio, dashSpace, stereoEnabled, label10;
};

// The keyboard window is passed in but stays hidden, which matters: while it shows, a mode change
// leaves the enables alone.
TEST_F(OrvexFormTest, ModeRulesSetTheEnablesOfEachMode) {
    StandInWindow keyboard(QStringLiteral("keyboard"));
    start(nullptr, &keyboard);
    // The form starts in mode 0, so the table begins with 1. Going 0, 1, 0, 2, -1 makes each row a
    // real change of mode.
    const ModeCase cases[] = {
        {1, true, true, false, false, false, true},
        {0, false, false, false, false, true, false},
        {2, true, true, true, true, false, true},
        {-1, true, true, true, true, false, true},  // no mode selected: as the electronic keyer
    };
    // Through mode (0) is the mirror image of the others: the timing controls and Label10 go away,
    // and the stereo plug becomes the operator's choice. Mode 1 keeps only Speed and DotSpace of
    // the four timing controls.
    for (const ModeCase& m : cases) {
        SCOPED_TRACE(m.index);
        // Unticked before each change, so that the tick found afterwards can only come from the
        // mode rules and not from the previous row.
        c().StereoPlugSw->setChecked(false);  // the rules tick it in every mode
        c().ModeSw->setItemIndex(m.index);
        EXPECT_EQ(form->Mode(), m.index);
        EXPECT_EQ(c().Speed->isEnabled(), m.speed);
        EXPECT_EQ(c().DotSpace->isEnabled(), m.dotSpace);
        EXPECT_EQ(c().Ratio->isEnabled(), m.ratio);
        EXPECT_EQ(c().DashSpace->isEnabled(), m.dashSpace);
        EXPECT_TRUE(c().StereoPlugSw->isChecked());
        EXPECT_EQ(c().StereoPlugSw->isEnabled(), m.stereoEnabled);
        EXPECT_EQ(c().Label10->isVisibleTo(form.get()), m.label10);
        EXPECT_EQ(link.controls.Mode, m.index);
    }
}

// A click must do the same as a selection by setItemIndex: the other buttons are released and the
// rules of mode 2 enable Ratio. A second click on the same button must not leave the group without
// a selection.
TEST_F(OrvexFormTest, ClickingAModeButtonSelectsItsItem) {
    start();
    c().ModeSw->button(2)->click();
    EXPECT_EQ(c().ModeSw->ItemIndex(), 2);
    EXPECT_FALSE(c().ModeSw->button(0)->isChecked());
    EXPECT_TRUE(c().Ratio->isEnabled());
    c().ModeSw->button(2)->click();  // the selected one stays selected
    EXPECT_TRUE(c().ModeSw->button(2)->isChecked());
    EXPECT_EQ(c().ModeSw->ItemIndex(), 2);
}

// The form and the keyer part ways here. While the keyboard window shows, the form keeps mode 1
// with its enables, yet the keyer is given mode 2.
TEST_F(OrvexFormTest, ModeChangeWhileKeyboardWindowShowsReachesOnlyTheKeyer) {
    StandInWindow keyboard(QStringLiteral("keyboard"));
    start(nullptr, &keyboard);
    // Mode 1 is set while the keyboard window is still hidden, so its rules run in full and leave
    // Ratio and DashSpace disabled.
    c().ModeSw->setItemIndex(1);
    form->WMShowKeyboard();
    ASSERT_TRUE(keyboard.isVisible());

    c().ModeSw->setItemIndex(2);
    EXPECT_EQ(form->Mode(), 1);
    EXPECT_FALSE(c().Ratio->isEnabled());
    EXPECT_FALSE(c().DashSpace->isEnabled());
    EXPECT_EQ(link.controls.Mode, 2);  // the keyer uses the new mode at once
}

// Unticking closes the window and applies the rules of the current mode; ticking shows it and
// enables the four timing controls whatever the mode.
TEST_F(OrvexFormTest, KeyboardSwitchShowsAndClosesTheKeyboardWindow) {
    StandInWindow keyboard(QStringLiteral("keyboard"));
    start(nullptr, &keyboard);
    form->WMShowKeyboard();
    ASSERT_TRUE(keyboard.isVisible());
    // Through mode started with the keyboard window: every timing control stays usable.
    EXPECT_TRUE(c().Speed->isEnabled());
    EXPECT_TRUE(c().Ratio->isEnabled());

    // Mode 0 was loaded without a change, so its rules have not run until now. This is the first
    // moment Speed is disabled and Label10 hidden.
    c().KeyBoardSw->setChecked(false);
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_FALSE(c().Speed->isEnabled());  // the through-mode rules now apply
    EXPECT_FALSE(c().Label10->isVisibleTo(form.get()));

    // Still mode 0, whose rules would disable all four controls: the visible keyboard window
    // overrides them.
    c().KeyBoardSw->setChecked(true);
    EXPECT_TRUE(keyboard.isVisible());
    for (QWidget* w :
         std::initializer_list<QWidget*>{c().Speed, c().DotSpace, c().Ratio, c().DashSpace}) {
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
}

// The window can also be closed from its own side. KeyboardWindowClosed() then has to bring the
// switch and the enables to the state that unticking the switch would give.
TEST_F(OrvexFormTest, KeyboardWindowsOwnCloseUnticksTheSwitchAndAppliesTheModeRules) {
    StandInWindow keyboard(QStringLiteral("keyboard"));
    keyboard.onClose = [this] { form->KeyboardWindowClosed(); };
    start(nullptr, &keyboard);
    c().ModeSw->setItemIndex(1);
    form->WMShowKeyboard();
    // WMShowKeyboard() shows the window but enables nothing, so in mode 1 Ratio is still disabled
    // here. Turning the switch off and on is what enables all four, which gives the close below
    // something to undo.
    c().KeyBoardSw->setChecked(false);
    c().KeyBoardSw->setChecked(true);  // all four enabled while the window shows
    ASSERT_TRUE(c().Ratio->isEnabled());

    keyboard.close();  // its close box: the close handler unticks the main window's box
    EXPECT_FALSE(c().KeyBoardSw->isChecked());
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_FALSE(c().Ratio->isEnabled());
    EXPECT_FALSE(c().DashSpace->isEnabled());
    EXPECT_TRUE(c().Speed->isEnabled());

    form->KeyboardWindowClosed();  // an already hidden window: nothing more happens
    EXPECT_FALSE(keyboard.isVisible());
}

// With no keyboard window the switch has nothing to show or close, and ticking it must not enable
// the timing lists either: in mode 1 Ratio stays disabled throughout.
TEST_F(OrvexFormTest, KeyboardSwitchWithoutKeyboardWindowDoesNothing) {
    start();
    c().ModeSw->setItemIndex(1);
    c().KeyBoardSw->setChecked(false);
    EXPECT_TRUE(c().Speed->isEnabled());
    EXPECT_FALSE(c().Ratio->isEnabled());
    c().KeyBoardSw->setChecked(true);
    EXPECT_FALSE(c().Ratio->isEnabled());
    form->WMShowKeyboard();  // no window to show: harmless
}

// WMShowKeyboard() is a request that obeys the switch. With KeyBoard=0 loaded it does nothing,
// while ticking the switch afterwards shows the window by itself, without a second request.
TEST_F(OrvexFormTest, WMShowKeyboardShowsOnlyWhenTicked) {
    StandInWindow keyboard(QStringLiteral("keyboard"));
    writeIni("[KeyMode]\nKeyBoard=0\n");
    start(nullptr, &keyboard);
    form->WMShowKeyboard();
    EXPECT_FALSE(keyboard.isVisible());
    c().KeyBoardSw->setChecked(true);
    EXPECT_TRUE(keyboard.isVisible());
}

// The coupling runs one way. Reverse cannot stay ticked without the stereo plug, but ticking the
// plug again does not bring Reverse back, so the operator has to choose it anew.
TEST_F(OrvexFormTest, UntickingStereoPlugUnticksReverseAndTickingLeavesIt) {
    start();
    // Reverse is ticked first, otherwise there would be nothing for the next line to clear.
    c().ReverseSw->setChecked(true);
    c().StereoPlugSw->setChecked(false);
    EXPECT_FALSE(c().ReverseSw->isChecked());
    // Both values must reach the keyer from the one untick, although only the plug was touched.
    EXPECT_FALSE(link.controls.StereoPlugSw);
    EXPECT_FALSE(link.controls.ReverseSw);
    c().StereoPlugSw->setChecked(true);
    EXPECT_FALSE(c().ReverseSw->isChecked());
    EXPECT_TRUE(link.controls.StereoPlugSw);
}

// The boxes are changed by code and not by clicks, which shows that their handlers follow the
// state itself. Each change must be in link.controls as soon as the setter returns.
TEST_F(OrvexFormTest, KeyerControlsFollowEveryBox) {
    start();
    c().ModeSw->setItemIndex(2);
    c().ReverseSw->setChecked(true);
    c().LocalSw->setChecked(false);
    c().SideToneEnable->setChecked(false);
    EXPECT_EQ(link.controls.Mode, 2);
    EXPECT_TRUE(link.controls.ReverseSw);
    EXPECT_FALSE(link.controls.LocalSw);
    EXPECT_FALSE(link.controls.SideToneEnable);
    // No control was touched for these two: they are the defaults of KeyPort/J2 and DashPort/J2,
    // and must survive the other updates.
    EXPECT_EQ(link.controls.DotIO, 3);
    EXPECT_EQ(link.controls.DashIO, 2);
}

// Each click sends the state of all four switches and not just the one clicked. The digits stand
// for SW4 to SW7 from left to right: SW6 alone is 0010, SW4 added gives 1010, and SW6 released
// leaves 1000.
TEST_F(OrvexFormTest, EachRemoteSwitchSendsItsTicks) {
    start();
    link.calls.clear();
    c().Sw6OnOff->click();
    c().Sw4OnOff->click();
    c().Sw6OnOff->click();
    EXPECT_EQ(link.matching(QStringLiteral("SwitchClick")),
              (QStringList{QStringLiteral("SwitchClick 0010"), QStringLiteral("SwitchClick 1010"),
                           QStringLiteral("SwitchClick 1000")}));
}

// The link does not answer a button on its own, so the connection states are emitted by hand. The
// start button has to follow those reports as well as the presses.
TEST_F(OrvexFormTest, StartAndStopButtonsDriveTheEngineAndFollowTheLink) {
    writeIni("[TargetServer]\nIP=127.0.0.1\nPort=50010\nID=JA1ZZZ\n");
    start();
    link.calls.clear();

    c().StartButton->Press();  // press latches, release clicks
    EXPECT_EQ(link.matching(QStringLiteral("StartButtonClick")),
              QStringList{QStringLiteral("StartButtonClick 127.0.0.1 50010 JA1ZZZ")});
    // Focus moves to the button that is wanted next: to Stop after a start, and to Close after a
    // stop.
    EXPECT_EQ(form->focusWidget(), c().StopButton);

    emit link.linkStateChanged(LinkState::Connected);
    EXPECT_TRUE(c().StartButton->Push());
    EXPECT_EQ(c().StartButton->CaptionText(), QStringLiteral("接続中"));

    c().StartButton->Press();  // pressing again while connected keeps it pushed
    EXPECT_TRUE(c().StartButton->Push());

    c().StopButton->Press();
    EXPECT_EQ(link.count(QStringLiteral("StopButtonClick")), 1);
    // The start button comes up on the stop press itself, before a Disconnected report has been
    // emitted.
    EXPECT_FALSE(c().StartButton->Push());
    EXPECT_EQ(form->focusWidget(), c().CloseButton);

    // Stop has already released the start button, so Connected is reported once more. The release
    // checked below then comes from the Disconnected report.
    emit link.linkStateChanged(LinkState::Connected);
    emit link.linkStateChanged(LinkState::Disconnected);  // a "STOP" from the server
    EXPECT_FALSE(c().StartButton->Push());
    EXPECT_EQ(c().StartButton->CaptionText(), QStringLiteral("接続"));
}

// The engine reaches the window through signals only. Each logLine adds one line to Memo1, in the
// order emitted.
TEST_F(OrvexFormTest, EngineReportsReachTheLogAndThePortField) {
    start();
    emit link.logLine(QStringLiteral("USBデバイスを使用できます"));
    emit link.logLine(QStringLiteral("切断しました"));
    EXPECT_EQ(c().Memo1->toPlainText(), QStringLiteral("USBデバイスを使用できます\n切断しました"));

    link.calls.clear();
    // Writing the port into its field counts as an edit, so the new target goes straight back to
    // the engine. The text before the colon is empty because the default IP is empty.
    emit link.portTextChanged(QStringLiteral("4464"));
    EXPECT_EQ(c().Port->text(), QStringLiteral("4464"));
    EXPECT_EQ(link.matching(QStringLiteral("SetServerTarget")),
              QStringList{QStringLiteral("SetServerTarget :4464")});

    emit link.audioEnableChanged(true);
    EXPECT_TRUE(form->AudioEnable());
}

// The two controls differ: the frequency box forwards what is typed into it, while the volume
// slider forwards a value set by code as well.
TEST_F(OrvexFormTest, SidetoneHandlersForwardFrequencyAndVolume) {
    start();
    link.calls.clear();
    // The count of two below covers this clear() too, so emptying the field by code must not call
    // the engine. Only the keys 6 and 5 do.
    c().ComboBox1->lineEdit()->clear();
    QTest::keyClicks(c().ComboBox1->lineEdit(), QStringLiteral("65"));
    EXPECT_EQ(link.count(QStringLiteral("UpdateSideTone")), 2);  // every keystroke
    // Compared with currentText() and not with a fixed 65, since an editable QComboBox may
    // complete typed text from its list.
    EXPECT_EQ(link.calls.last(), QStringLiteral("UpdateSideTone ") + c().ComboBox1->currentText());

    c().Volume->setValue(64);
    EXPECT_EQ(link.calls.last(), QStringLiteral("SetToneVolume 64"));
}

TEST_F(OrvexFormTest, UsbButtonShowsTheUsbIoWindow) {
    StandInWindow usbio(QStringLiteral("usbio"));
    start(&usbio, nullptr);
    c().GxButton3->Press();
    EXPECT_TRUE(usbio.isVisible());
}

// The label shows 6000 divided by the speed, so a larger value means slower keying. Both values
// fall on a half and go to the even neighbour: 6000/96 = 62.5 gives 62, and 6000/32 = 187.5 gives
// 188. Rounding halves up would turn the first into 63.
TEST_F(OrvexFormTest, Label10ShowsCharactersPerMinuteOfTheSpeed) {
    start();
    c().Speed->setValue(96);
    EXPECT_EQ(c().Label10->text(), QStringLiteral("62字/分"));
    c().Speed->setValue(32);
    EXPECT_EQ(c().Label10->text(), QStringLiteral("188字/分"));
    EXPECT_EQ(link.calls.last(), QStringLiteral("CalcKeyTiming 32 1.0 3.0 1.0"));
}

// The handlers hang on activated, which QComboBox emits for a choice by the user and not for
// setCurrentIndex(). That is what lets code move the lists without recomputing.
TEST_F(OrvexFormTest, TimingListChoicesRecomputeTheLengths) {
    start();
    for (QComboBox* box : {c().Ratio, c().DotSpace, c().DashSpace}) {
        link.calls.clear();
        box->setCurrentIndex(2);
        EXPECT_TRUE(link.calls.isEmpty());  // programmatic selection runs no handler
        emit box->activated(2);             // the operator's choice does
        EXPECT_EQ(link.count(QStringLiteral("CalcKeyTiming")), 1);
    }
    // By the last pass all three lists stand at index 2, so this one call shows them together: 3.4
    // from Ratio, in the middle, and 0.7 from the two space lists around it.
    EXPECT_EQ(link.calls.last(), QStringLiteral("CalcKeyTiming 50 0.7 3.4 0.7"));
}

// Equal minimum and maximum sizes are what fix the window. The list checks pick high indexes, so
// an entry lost or added further up shows as a wrong text: Ratio climbs by 0.2 from 3.0, which
// makes index 8 the 4.6.
TEST_F(OrvexFormTest, WindowIsFixedFramelessAndTitled) {
    start();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ORVEX V4.0"));
    EXPECT_EQ(form->size(), QSize(1208, 550));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(c().titleBar->height(), 58);
    EXPECT_EQ(c().titleBar->caption(), QStringLiteral("ORVEX V4.0"));
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(60, 60, 60));
    EXPECT_EQ(c().IP->palette().color(QPalette::Base), QColor(60, 60, 60));
    EXPECT_EQ(c().Memo1->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(c().Memo1->geometry(), QRect(578, 71, 398, 243));
    EXPECT_EQ(c().Speed->geometry(), QRect(462, 485, 256, 25));
    EXPECT_EQ(c().StartButton->geometry(), QRect(34, 270, 150, 40));
    EXPECT_FALSE(c().ContactSafe->isVisibleTo(form.get()));
    EXPECT_EQ(c().Ratio->count(), 9);
    EXPECT_EQ(c().Ratio->itemText(8), QStringLiteral("4.6"));
    EXPECT_EQ(c().DotSpace->itemText(10), QStringLiteral("1.5"));
    EXPECT_EQ(c().ContactSafe->itemText(10), QStringLiteral("50"));
    EXPECT_EQ(c().ComboBox1->itemText(9), QStringLiteral("1200"));
    EXPECT_EQ(c().Speed->pageStep(), 5);
    EXPECT_EQ(c().Speed->minimum(), 30);
}

// The engine must be shut down once however often close() is called, so the form has to remember
// that the first close has already done it.
TEST_F(OrvexFormTest, CloseButtonClosesOnceWithOneShutdown) {
    start();
    c().CloseButton->Press();
    EXPECT_FALSE(form->isVisible());
    form->close();  // a signal arriving during the close
    EXPECT_EQ(link.count(QStringLiteral("Shutdown")), 1);
}

}  // namespace
}  // namespace orvex::test
