// Settings of the main window: the first start, loading as a user change, the close order
// and what is written back, hand-edited values.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>

#include "ui/controls/gx_button.h"
#include "ui/main_window/orvex_form_fixture.h"
#include "ui/main_window/radio_group.h"

namespace orvex::test {
namespace {

// Checks the way of the settings from the file into the controls and back. A test writes the file,
// start() loads it, close() saves, and the saved file is compared; link.calls shows what the
// engine was told and in which order. Loading sets the controls like a user would, so the handlers
// of changed values run and the mode rules apply. This list is the whole file after a first start
// and close, compared entry by entry and in order, so a new or moved key needs a change here.
// Lists are stored as indexes, except the frequency, which is stored as text.
const QStringList kDefaultFile{
    "Client/Left=0",
    "Client/Top=0",
    "TargetServer/IP=",
    "TargetServer/Port=50004",
    "TargetServer/ID=",
    "ControlSw/SW4-Label=SW4",
    "ControlSw/SW4=0",
    "ControlSw/SW5-Label=SW5",
    "ControlSw/SW5=0",
    "ControlSw/SW6-Label=SW6",
    "ControlSw/SW6=0",
    "ControlSw/SW7-Label=SW7",
    "ControlSw/SW7=0",
    "SideTone/SW=1",
    "SideTone/Freqency=800",
    "SideTone/Volume=30",
    "SideTone/SampleRate=48000",
    "KeyPort/J2=3",
    "DashPort/J2=2",
    "ActiveTime/Time(S)=5",
    "KeyMode/MODE=0",
    "KeyMode/Speed=50",
    "KeyMode/Contact=0",
    "KeyMode/Ratio=0",
    "KeyMode/DotSpace=5",
    "KeyMode/DashSpace=5",
    "KeyMode/Reverse=0",
    "KeyMode/StereoPlug=1",
    "KeyMode/Local=1",
    "KeyMode/KeyBoard=1",
};

// make() and show() are called apart here, so that something can happen in between: a log line
// that arrives before the show must not be in Memo1 afterwards.
TEST_F(OrvexFormTest, FirstStartShowsTheDefaultsAndHandsOverInOrder) {
    make();
    emit link.logLine(QStringLiteral("before the show"));
    form->show();

    EXPECT_EQ(form->pos(), QPoint(0, 0));
    EXPECT_EQ(c().IP->text(), QString());
    EXPECT_EQ(c().Port->text(), QStringLiteral("50004"));
    EXPECT_EQ(c().ID->text(), QString());
    // sw(i) counts from 0 while the labels count from SW4, so sw(0) is SW4 and sw(3) is SW7.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c().sw(i)->text(), QStringLiteral("SW%1").arg(i + 4));
        EXPECT_FALSE(c().sw(i)->isChecked());
    }
    EXPECT_TRUE(c().SideToneEnable->isChecked());
    EXPECT_EQ(c().ComboBox1->currentText(), QStringLiteral("800"));
    EXPECT_EQ(c().Volume->value(), 30);
    EXPECT_EQ(form->SampleRate(), 48000);
    EXPECT_EQ(form->DotIO(), 3);
    EXPECT_EQ(form->DashIO(), 2);
    // The file holds seconds and the form milliseconds: 5 becomes 5000.
    EXPECT_EQ(form->ActiveTime(), 5000);
    EXPECT_EQ(c().ModeSw->ItemIndex(), 0);
    EXPECT_EQ(c().Speed->value(), 50);
    // The saved numbers are positions in the lists: Ratio=0 is the first entry, 3.0, and
    // DotSpace=5 is the sixth, 1.0.
    EXPECT_EQ(c().Ratio->currentText(), QStringLiteral("3.0"));
    EXPECT_EQ(c().DotSpace->currentText(), QStringLiteral("1.0"));
    EXPECT_EQ(c().DashSpace->currentText(), QStringLiteral("1.0"));
    EXPECT_FALSE(c().ReverseSw->isChecked());
    EXPECT_TRUE(c().StereoPlugSw->isChecked());
    EXPECT_TRUE(c().LocalSw->isChecked());
    EXPECT_TRUE(c().KeyBoardSw->isChecked());
    for (const TFavorite& f : form->FavoriteAry()) EXPECT_TRUE(IsEmpty(f));
    EXPECT_FALSE(c().favorite1->isChecked() || c().favorite2->isChecked() ||
                 c().favorite3->isChecked());
    // 6000 divided by the default speed of 50.
    EXPECT_EQ(c().Label10->text(), QStringLiteral("120字/分"));
    EXPECT_EQ(c().Memo1->toPlainText(), QString());
    EXPECT_EQ(form->focusWidget(), c().StartButton);

    EXPECT_EQ(link.count(QStringLiteral("SwitchClick")), 0);  // no datagram at a first start
    // Only the last four calls are pinned down. They are the hand-over that ends the start, and it
    // must come after the settings are loaded, since it passes their values on.
    const QStringList tail = link.calls.mid(link.calls.size() - 4);
    EXPECT_EQ(tail, (QStringList{"HandOverReadyAction", "SetSwitches 0000",
                                 "PrepareSidetone 48000 800 30", "CalcKeyTiming 50 1.0 3.0 1.0"}));
    EXPECT_EQ(link.controls.LocalSw, true);
    EXPECT_FALSE(QFile::exists(ini()));  // nothing is written before the close

    form->close();
    // The comparison takes in every entry, so a key saved in addition, left out or written in
    // another place fails it.
    EXPECT_EQ(iniEntries(), kDefaultFile);
}

// A saved tick is sent to the server during loading, so the address has to be known by then. If
// the switches were loaded before the target, the datagram would go out with no address or a wrong
// one.
TEST_F(OrvexFormTest, SavedSwitchSendsOneDatagramToTheLoadedAddress) {
    writeIni("[TargetServer]\nIP=127.0.0.1\nPort=50004\n[ControlSw]\nSW5=1\nSW5-Label=アンテナ\n");
    start();
    EXPECT_EQ(link.matching(QStringLiteral("SwitchClick")),
              QStringList{QStringLiteral("SwitchClick 0100")});
    const int target = link.calls.indexOf(QStringLiteral("SetServerTarget 127.0.0.1:50004"));
    // indexOf() gives -1 for a call that was not made, and -1 would pass the comparison below, so
    // the presence is checked first.
    ASSERT_GE(target, 0);
    EXPECT_LT(target, link.calls.indexOf(QStringLiteral("SwitchClick 0100")));
    EXPECT_EQ(c().Sw5OnOff->text(), QStringLiteral("アンテナ"));
    // The ticks also reach the engine by the hand-over at the end of the start, apart from the
    // datagram.
    EXPECT_TRUE(link.calls.contains(QStringLiteral("SetSwitches 0100")));
}

// Values that differ from the defaults are set in the controls, and the handlers do the rest. The
// file leaves out some keys on purpose, such as Ratio, which then keep their defaults.
TEST_F(OrvexFormTest, LoadingRunsTheHandlersOfChangedValues) {
    StandInWindow keyboard(QStringLiteral("keyboard"));
    writeIni(
        "[SideTone]\nFreqency=650\nVolume=70\nSampleRate=44100\n"
        "[KeyPort]\nJ2=1\n[DashPort]\nJ2=0\n[ActiveTime]\nTime(S)=2\n"
        "[KeyMode]\nMODE=1\nSpeed=60\n");
    start(nullptr, &keyboard);
    // The bug-key rules ran while loading.
    EXPECT_EQ(form->Mode(), 1);
    EXPECT_TRUE(c().Speed->isEnabled());
    EXPECT_FALSE(c().Ratio->isEnabled());
    EXPECT_FALSE(c().DashSpace->isEnabled());
    // In mode 1 the stereo plug is not the operator's choice, so its box is disabled right after
    // loading.
    EXPECT_FALSE(c().StereoPlugSw->isEnabled());
    // The keyboard window shown afterwards by its request enables nothing.
    form->WMShowKeyboard();
    EXPECT_TRUE(keyboard.isVisible());
    EXPECT_FALSE(c().Ratio->isEnabled());

    // The slider's handler reports the loaded volume at once. The frequency has no such call and
    // reaches the engine through PrepareSidetone, together with the rate and the volume.
    EXPECT_TRUE(link.calls.contains(QStringLiteral("SetToneVolume 70")));
    EXPECT_TRUE(link.calls.contains(QStringLiteral("SetActiveTime 2000")));
    EXPECT_TRUE(link.calls.contains(QStringLiteral("PrepareSidetone 44100 650 70")));
    EXPECT_EQ(link.count(QStringLiteral("UpdateSideTone")), 0);  // lists load silently
    EXPECT_EQ(link.controls.DotIO, 1);
    EXPECT_EQ(link.controls.DashIO, 0);
    EXPECT_EQ(c().ComboBox1->currentText(), QStringLiteral("650"));
    EXPECT_EQ(c().Label10->text(), QStringLiteral("100字/分"));
}

// Reverse=1 in the file does not survive StereoPlug=0: the rule that unticks Reverse with the plug
// holds for loaded values too.
TEST_F(OrvexFormTest, SavedStereoPlugOffUnticksReverse) {
    writeIni("[KeyMode]\nReverse=1\nStereoPlug=0\n");
    start();
    EXPECT_FALSE(c().StereoPlugSw->isChecked());
    EXPECT_FALSE(c().ReverseSw->isChecked());
}

// The order protects what is saved. The engine stops first, the settings are written while the
// secondary windows are still open, and only then are those closed, USB-IO before keyboard.
TEST_F(OrvexFormTest, CloseStopsTheEngineThenSavesThenClosesUsbIoThenKeyboard) {
    QStringList order;
    StandInWindow usbio(QStringLiteral("usbio"), &order);
    StandInWindow keyboard(QStringLiteral("keyboard"), &order);
    keyboard.onClose = [this] { form->KeyboardWindowClosed(); };
    // Whether the file exists is the sign that saving has happened. A shutdown that came too late
    // would enter the list as "Shutdown after save" and fail the comparison.
    link.onShutdown = [&] {
        order << (QFile::exists(ini()) ? QStringLiteral("Shutdown after save")
                                       : QStringLiteral("Shutdown"));
    };
    writeIni("[Client]\nLeft=100\nTop=50\n");
    start(&usbio, &keyboard);
    EXPECT_EQ(form->pos(), QPoint(100, 50));
    usbio.show();
    form->WMShowKeyboard();

    writeIni("");  // an empty file: "Shutdown" must come before anything is written
    // The file is removed because the one written before start() would still exist and make the
    // hook report a save that had not taken place.
    QFile::remove(ini());
    form->close();
    EXPECT_EQ(order, (QStringList{"Shutdown", "usbio closed", "keyboard closed"}));
    // Saved as 1 because the window was still open at that moment. Saving after the keyboard
    // window's close, which unticks the switch, would store 0.
    EXPECT_EQ(iniValue(QStringLiteral("KeyMode/KeyBoard")), QStringLiteral("1"));
    // The file had been deleted, so the position can only come from the window itself.
    EXPECT_EQ(iniValue(QStringLiteral("Client/Left")), QStringLiteral("100"));
    EXPECT_EQ(iniValue(QStringLiteral("Client/Top")), QStringLiteral("50"));
    EXPECT_FALSE(c().KeyBoardSw->isChecked());  // unticked by the keyboard's close, after saving
}

TEST_F(OrvexFormTest, HiddenSecondaryWindowsAreNotClosedAgain) {
    QStringList order;
    StandInWindow usbio(QStringLiteral("usbio"), &order);
    StandInWindow keyboard(QStringLiteral("keyboard"), &order);
    start(&usbio, &keyboard);
    form->close();
    EXPECT_TRUE(order.isEmpty());
}

// Outside through mode the rules force the tick, so the box no longer tells what the operator
// chose. Leaving the key out keeps that forced value from replacing the choice in the file.
TEST_F(OrvexFormTest, StereoPlugIsWrittenOnlyInThroughMode) {
    start();
    c().StereoPlugSw->setChecked(false);
    c().ModeSw->setItemIndex(2);  // the rules tick it again
    form->close();
    EXPECT_EQ(iniValue(QStringLiteral("KeyMode/MODE")), QStringLiteral("2"));
    // The file did not exist before this close, so the key is absent and not merely unchanged.
    EXPECT_EQ(iniValue(QStringLiteral("KeyMode/StereoPlug")), QStringLiteral("<missing>"));

    // In through mode the choice is written, and kept in the file while in the other modes.
    form.reset();
    link.calls.clear();
    writeIni("[KeyMode]\nStereoPlug=0\n");
    start();
    form->close();
    EXPECT_EQ(iniValue(QStringLiteral("KeyMode/StereoPlug")), QStringLiteral("0"));
}

// An index outside the list, such as 20, leaves it without a selection just as -1 does, and both
// are saved as -1. DotSpace was not touched and keeps its 5. The frequency is saved as its text,
// so a typed 1234 survives without being a list entry.
TEST_F(OrvexFormTest, ListsWithoutSelectionAreSavedAsMinusOne) {
    start();
    c().ModeSw->setItemIndex(2);
    SetListIndex(c().Ratio, -1);
    SetListIndex(c().DashSpace, 20);
    c().ComboBox1->setEditText(QStringLiteral("1234"));
    form->close();
    EXPECT_EQ(iniValue(QStringLiteral("KeyMode/Ratio")), QStringLiteral("-1"));
    EXPECT_EQ(iniValue(QStringLiteral("KeyMode/DashSpace")), QStringLiteral("-1"));
    EXPECT_EQ(iniValue(QStringLiteral("KeyMode/DotSpace")), QStringLiteral("5"));
    EXPECT_EQ(iniValue(QStringLiteral("SideTone/Freqency")), QStringLiteral("1234"));
}

// One row of the table below: a settings file, and the one entry of it that is looked at after the
// save.
struct HandEdited {
    const char* file;     // the settings as edited by hand
    const char* key;      // Section/Key written back
    const char* written;  // the value written back
};

// Joins the form's fixture with the table's rows, so each row runs with a form and a settings file
// of its own.
class HandEditedTest : public OrvexFormTest, public ::testing::WithParamInterface<HandEdited> {};

// Nothing is operated between loading and closing, so a difference between the file read and the
// value written is the work of loading and of the limits of the controls.
TEST_P(HandEditedTest, IsReadAndWrittenBackAsTheControlsTakeIt) {
    writeIni(GetParam().file);
    start();
    form->close();
    EXPECT_EQ(iniValue(QString::fromLatin1(GetParam().key)),
              QString::fromLatin1(GetParam().written))
        << GetParam().file;
}

// Numbers may be hexadecimal: 0x1E is 16 + 14 = 30. A box is ticked by a value other than 0 and
// written as 1, while text that is no number gives the key's default, so yes means 1 for Local and
// 0 for Reverse. Sliders clamp, 200 to 100 and -5 to 0. A list index past the end becomes -1, but
// a mode past the end becomes the last one, 2, and a mode below -1 becomes -1.
INSTANTIATE_TEST_SUITE_P(
    Values, HandEditedTest,
    ::testing::Values(HandEdited{"[KeyMode]\nSpeed=0x1E\n", "KeyMode/Speed", "30"},
                      HandEdited{"[ControlSw]\nSW4=2\n", "ControlSw/SW4", "1"},
                      HandEdited{"[KeyMode]\nLocal=yes\n", "KeyMode/Local", "1"},
                      HandEdited{"[KeyMode]\nReverse=yes\n", "KeyMode/Reverse", "0"},
                      HandEdited{"[KeyMode]\nRatio=12\n", "KeyMode/Ratio", "-1"},
                      HandEdited{"[KeyMode]\nContact=-1\n", "KeyMode/Contact", "-1"},
                      HandEdited{"[KeyMode]\nSpeed=200\n", "KeyMode/Speed", "100"},
                      HandEdited{"[SideTone]\nVolume=-5\n", "SideTone/Volume", "0"},
                      HandEdited{"[KeyMode]\nMODE=7\n", "KeyMode/MODE", "2"},
                      HandEdited{"[KeyMode]\nMODE=-3\n", "KeyMode/MODE", "-1"},
                      HandEdited{"[ActiveTime]\nTime(S)=2\n", "ActiveTime/Time(S)", "2"}));

// The same kinds of values seen from the other side: what the controls and the keyer hold before
// anything is saved. All of them stand in one file, so one odd value must not disturb the loading
// of the next.
TEST_F(OrvexFormTest, HandEditedValuesShowInTheControls) {
    writeIni(
        "[KeyMode]\nSpeed=0x1E\nRatio=12\nMODE=-3\nLocal=yes\n[ControlSw]\nSW4=2\n"
        "[SideTone]\nVolume=-5\n");
    start();
    EXPECT_EQ(c().Speed->value(), 30);
    // The list has nine entries, so index 12 selects none and the box shows no text.
    EXPECT_EQ(c().Ratio->currentIndex(), -1);
    EXPECT_EQ(c().Ratio->currentText(), QString());
    EXPECT_EQ(c().ModeSw->ItemIndex(), -1);
    // Mode -1 has to be visible as three released buttons, and the keyer is given -1 as well and
    // not a mode put in its place.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(c().ModeSw->button(i)->isChecked());
    EXPECT_EQ(link.controls.Mode, -1);
    EXPECT_TRUE(c().LocalSw->isChecked());
    EXPECT_TRUE(c().Sw4OnOff->isChecked());
    EXPECT_EQ(c().Volume->value(), 0);
}

}  // namespace
}  // namespace orvex::test
