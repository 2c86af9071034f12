// The mouse-wheel rule: list steps past the ends, slider clamps, the mouse-over flags, the
// hints of Speed and Volume.

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "ui/main_window/orvex_form_fixture.h"
#include "ui/main_window/radio_group.h"
#include "ui/main_window/wheel_rule.h"

namespace orvex::test {
namespace {

// Checks the wheel rule in two layers: first the plain functions that work out the next index or
// position, then the form fed with made-up enter, leave and wheel events. Entering a control sets
// its mouse-over flag, and a wheel step moves each control whose flag is set. Lists pass through
// an empty position at their ends and move without running a handler; sliders stop at their ends,
// and a changed value runs its handler and so reaches the engine.
TEST(WheelRule, ListStepsRunOffTheEndsIntoNoSelectionAndBack) {
    struct Case {
        int index, count, step, expected;
    };
    // With nine entries, a step up from the last, 8, gives -1, and the next one enters at 0.
    // Downwards, 0 gives -1 and stays there, so the list can only be entered again from the top
    // side. An empty list has no index but -1.
    const Case cases[] = {
        {0, 9, +1, 1},   {8, 9, +1, -1}, {-1, 9, +1, 0}, {0, 9, -1, -1},
        {-1, 9, -1, -1}, {5, 11, -1, 4}, {0, 0, +1, -1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(WheelListIndex(k.index, k.count, k.step), k.expected)
            << k.index << " of " << k.count << " step " << k.step;
    }
}

// The arguments are the position, the lower end, the upper end and the step. Unlike a list, a
// slider at its end stays there.
TEST(WheelRule, SlidersStopAtTheirEnds) {
    EXPECT_EQ(WheelSliderPosition(30, 30, 100, -1), 30);
    EXPECT_EQ(WheelSliderPosition(100, 30, 100, +1), 100);
    EXPECT_EQ(WheelSliderPosition(50, 0, 100, +1), 51);
}

// A full notch is 120 units, and the counter keeps the rest between calls. Two halves of 60 make
// one notch, -40 and -80 add up to -120 and so one notch back, and 360 is three at once.
TEST(WheelRule, NotchesCountWholeTurnsOnly) {
    WheelNotches n;
    EXPECT_EQ(n.add(120), 1);
    EXPECT_EQ(n.add(60), 0);
    EXPECT_EQ(n.add(60), 1);
    EXPECT_EQ(n.add(-40), 0);  // a turn back drops the unfinished part
    EXPECT_EQ(n.add(-80), -1);
    EXPECT_EQ(n.add(360), 3);
    EXPECT_EQ(n.add(0), 0);
}

class WheelTest : public OrvexFormTest {
protected:
    // sendEvent() delivers the event before it returns, so the flag is set when the next line runs
    // and no real pointer is needed.
    void enter(QWidget* w) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &e);
    }
    void leave(QWidget* w) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
    // One notch over `w`: +1 away from the operator (up), -1 towards (down).
    void wheel(QWidget* w, int notches) {
        const QPointF pos(4, 4);
        // The turn is given as an angle only, with an empty pixel delta. Two notches travel as one
        // event of 240 units, so the form has to split them itself.
        QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(WheelTest, RatioRunsPastItsLastEntryIntoEmptyAndBackToTheFirst) {
    start();
    // Only mode 2 enables Ratio.
    c().ModeSw->setItemIndex(2);
    SetListIndex(c().Ratio, 8);
    ASSERT_EQ(c().Ratio->currentText(), QStringLiteral("4.6"));
    enter(c().Ratio);
    EXPECT_TRUE(form->MouseOver().OnRatio);
    link.calls.clear();

    // Index 8 is the last of nine, so this step must leave the list empty and not stop or jump
    // straight to the first entry.
    wheel(c().Ratio, +1);
    EXPECT_EQ(c().Ratio->currentIndex(), -1);
    EXPECT_EQ(c().Ratio->currentText(), QString());
    wheel(c().Ratio, +1);
    EXPECT_EQ(c().Ratio->currentText(), QStringLiteral("3.0"));  // one step, not two
    wheel(c().Ratio, -1);
    EXPECT_EQ(c().Ratio->currentIndex(), -1);
    EXPECT_EQ(link.count(QStringLiteral("CalcKeyTiming")), 0);  // lengths wait for the next

    // With the flag still set, the next step up would move the list from -1 to 0. Staying at -1
    // shows that the form goes by the flag alone.
    leave(c().Ratio);
    EXPECT_FALSE(form->MouseOver().OnRatio);
    form->FormMouseWheelUp();
    EXPECT_EQ(c().Ratio->currentIndex(), -1);
}

// Index 9 is the last frequency, 1200, and the way round leads through the empty text to 300. The
// engine is not told about either step.
TEST_F(WheelTest, FrequencyListStepsWithoutRebuildingTheTone) {
    start();
    SetListIndex(c().ComboBox1, 9);
    enter(c().ComboBox1);
    link.calls.clear();
    wheel(c().ComboBox1, +1);
    EXPECT_EQ(c().ComboBox1->currentText(), QString());
    wheel(c().ComboBox1, +1);
    EXPECT_EQ(c().ComboBox1->currentText(), QStringLiteral("300"));
    EXPECT_EQ(link.count(QStringLiteral("UpdateSideTone")), 0);
}

// At the lower end the value does not change, so no handler runs and the engine hears nothing. One
// step up gives 31, and 6000/31 = 193.5 is shown as 194.
TEST_F(WheelTest, SpeedStopsAt30AndAChangeRecomputes) {
    start();
    c().ModeSw->setItemIndex(1);
    c().Speed->setValue(30);
    enter(c().Speed);
    link.calls.clear();
    wheel(c().Speed, -1);
    EXPECT_EQ(c().Speed->value(), 30);
    EXPECT_TRUE(link.calls.isEmpty());
    wheel(c().Speed, +1);
    EXPECT_EQ(c().Speed->value(), 31);
    EXPECT_EQ(link.calls, QStringList{QStringLiteral("CalcKeyTiming 31 1.0 3.0 1.0")});
    EXPECT_EQ(c().Label10->text(), QStringLiteral("194字/分"));
}

TEST_F(WheelTest, VolumeClampsAndAChangeSetsTheToneVolume) {
    start();
    enter(c().Volume);
    c().Volume->setValue(100);
    link.calls.clear();
    wheel(c().Volume, +1);
    EXPECT_EQ(c().Volume->value(), 100);
    EXPECT_TRUE(link.calls.isEmpty());
    // Setting the value by code calls the engine too, which is why the calls are cleared again
    // before the wheel is turned.
    c().Volume->setValue(0);
    link.calls.clear();
    wheel(c().Volume, -1);
    EXPECT_EQ(c().Volume->value(), 0);
    // The two notches are worked off one by one, so the engine gets 1 and then 2 and not just the
    // final value.
    wheel(c().Volume, +2);
    EXPECT_EQ(c().Volume->value(), 2);
    EXPECT_EQ(link.calls,
              (QStringList{QStringLiteral("SetToneVolume 1"), QStringLiteral("SetToneVolume 2")}));
}

// No leave event comes between the two entries, so both flags stay set. One step down moves both
// lists from index 5 to 4, from 1.0 to 0.9.
TEST_F(WheelTest, EverySetFlagIsStepped) {
    start();
    c().ModeSw->setItemIndex(2);
    enter(c().DotSpace);
    enter(c().DashSpace);
    form->FormMouseWheelDown();
    EXPECT_EQ(c().DotSpace->currentText(), QStringLiteral("0.9"));
    EXPECT_EQ(c().DashSpace->currentText(), QStringLiteral("0.9"));
}

// One turn can move two controls: the one under the pointer by the rule, and the focused one by
// its own wheel handling. When both are the same control it must not move twice.
TEST_F(WheelTest, TheFocusedControlElsewhereHandlesTheWheelToo) {
    start();
    c().ModeSw->setItemIndex(2);
    form->activateWindow();
    // Without an active window QApplication has no focus widget, and the slider would not get its
    // share of the wheel.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    c().Volume->setValue(50);
    c().Volume->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), c().Volume);
    enter(c().Ratio);
    link.calls.clear();

    wheel(c().Ratio, +1);
    EXPECT_EQ(c().Ratio->currentText(), QStringLiteral("3.2"));  // the rule, once
    // Only a change is expected, because the amount is up to QScrollBar's own handling. It still
    // arrives as a single change, hence the one SetToneVolume.
    EXPECT_NE(c().Volume->value(), 50);                          // the focused slider's own
    EXPECT_EQ(link.count(QStringLiteral("SetToneVolume")), 1);

    // With the focus on the list under the pointer, it moves by the rule only.
    c().Ratio->setFocus();
    wheel(c().Ratio, +1);
    EXPECT_EQ(c().Ratio->currentText(), QStringLiteral("3.4"));
}

// The flags are set between make() and show(), so that the show has something to clear. A flag
// left over would let the wheel move a control the pointer is not on.
TEST_F(WheelTest, ShowClearsTheMouseOverFlags) {
    make();
    enter(c().Ratio);
    enter(c().Volume);
    ASSERT_TRUE(form->MouseOver().OnRatio);
    form->show();
    EXPECT_FALSE(form->MouseOver().OnRatio);
    EXPECT_FALSE(form->MouseOver().OnVolume);
}

// The hint is a snapshot taken on entry. Speed 32 gives 188, and the step to 33 gives 6000/33 =
// 181.8, so 182 in the label at once but in the hint only after leaving and entering again.
TEST_F(WheelTest, HintsAreMadeWhenThePointerEnters) {
    start();
    c().ModeSw->setItemIndex(1);
    c().Speed->setValue(32);
    c().Volume->setValue(37);
    enter(c().Speed);
    enter(c().Volume);
    EXPECT_EQ(c().Speed->toolTip(), QStringLiteral("188字/分"));
    EXPECT_EQ(c().Volume->toolTip(), QStringLiteral("37%"));

    wheel(c().Speed, +1);  // the hint waits for the next entry, the label follows at once
    EXPECT_EQ(c().Speed->toolTip(), QStringLiteral("188字/分"));
    EXPECT_EQ(c().Label10->text(), QStringLiteral("182字/分"));
    leave(c().Speed);
    enter(c().Speed);
    EXPECT_EQ(c().Speed->toolTip(), QStringLiteral("182字/分"));
    EXPECT_EQ(c().Volume->value(), 38);  // both flags were set: Volume was stepped too
    EXPECT_EQ(c().Volume->toolTip(), QStringLiteral("37%"));
}

}  // namespace
}  // namespace orvex::test
