// The main window without a mouse: Tab and Shift+Tab reach every control in reading order,
// and the log memo passes Tab on instead of swallowing it.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "ui/controls/gx_button.h"
#include "ui/focus_walk.h"
#include "ui/main_window/orvex_form_fixture.h"
#include "ui/main_window/radio_group.h"

namespace orvex::test {
namespace {

class OrvexFormFocus : public OrvexFormTest {
protected:
    void startActive() {
        start();
        QApplication::setActiveWindow(form.get());
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Every control of the window in the order Tab visits them: the left column (server,
    // buttons, sidetone), the mode, the log, favourites and speed, the timing lists, and the
    // right column of switches. The three favourites are one stop: `favourite` of them.
    std::vector<QWidget*> readingOrder(QWidget* favourite = nullptr) const {
        return {c().IP,
                c().Port,
                c().ID,
                c().StartButton,
                c().GxButton3,
                c().StopButton,
                c().CloseButton,
                c().SideToneEnable,
                c().ComboBox1,
                c().Volume,
                c().ModeSw->button(0),
                c().ModeSw->button(1),
                c().ModeSw->button(2),
                c().Memo1,
                favourite != nullptr ? favourite : c().favorite1,
                c().FavoriteSw,
                c().Speed,
                c().DotSpace,
                c().Ratio,
                c().DashSpace,
                c().Sw4OnOff,
                c().Sw5OnOff,
                c().Sw6OnOff,
                c().Sw7OnOff,
                c().KeyBoardSw,
                c().LocalSw,
                c().StereoPlugSw,
                c().ReverseSw};
    }
};

TEST_F(OrvexFormFocus, TabAndShiftTabWalkEveryControlInReadingOrder) {
    startActive();
    ExpectFocusCircle(readingOrder());
}

TEST_F(OrvexFormFocus, TheFavouritesAreOneStopEnteredAtTheSelectedOne) {
    startActive();
    // With none selected, Tab enters at "1"; the arrow keys move among the three and Space
    // selects, as a click does (here: an empty slot, so its message).
    c().Memo1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(c().Memo1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), c().favorite1);
    QTest::keyClick(c().favorite1, Qt::Key_Right);
    ASSERT_EQ(QApplication::focusWidget(), c().favorite2);
    QTest::keyClick(c().favorite2, Qt::Key_Space);
    EXPECT_TRUE(c().favorite2->isChecked());
    EXPECT_EQ(messages, QStringList{QStringLiteral("登録されていません")});
    // "MW" stores into the selected slot from the keyboard too.
    QTest::keyClick(c().favorite2, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), c().FavoriteSw);
    QTest::keyClick(c().FavoriteSw, Qt::Key_Return);  // the gradient buttons take Enter
    EXPECT_EQ(form->FavoriteAry()[1].Speed, c().Speed->value());

    ExpectFocusCircle(readingOrder(c().favorite2));
}

TEST_F(OrvexFormFocus, ControlsTheModeDisablesAreSkippedAndComeBackWhenEnabled) {
    startActive();
    // Through mode with the keyboard window closed: the timing controls are disabled.
    c().KeyBoardSw->setChecked(false);
    c().ModeSw->setItemIndex(1);
    c().ModeSw->setItemIndex(0);
    ASSERT_FALSE(c().Speed->isEnabled());
    std::vector<QWidget*> order;
    for (QWidget* w : readingOrder()) {
        if (w != c().Speed && w != c().DotSpace && w != c().Ratio && w != c().DashSpace)
            order.push_back(w);
    }
    ExpectFocusCircle(order);

    // Electronic keyer: the timing controls are back; the stereo plug box is fixed ticked.
    c().ModeSw->setItemIndex(2);
    order.clear();
    for (QWidget* w : readingOrder()) {
        if (w != c().StereoPlugSw) order.push_back(w);
    }
    ExpectFocusCircle(order);
}

TEST_F(OrvexFormFocus, TabInTheLogMovesOnAndTypesNothing) {
    startActive();
    c().Memo1->appendPlainText(QStringLiteral("USBデバイスを使用できます"));
    c().Memo1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(c().Memo1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), c().favorite1);
    EXPECT_EQ(c().Memo1->toPlainText(), QStringLiteral("USBデバイスを使用できます"));

    c().Memo1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(c().Memo1, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), c().ModeSw->button(2));
}

TEST_F(OrvexFormFocus, KeysWorkTheControlsTheyReach) {
    startActive();
    // The speed and volume bars step with the arrow keys once Tab has reached them: right
    // and up raise, left and down lower.
    const int speed = c().Speed->value();
    c().Speed->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c().Speed, Qt::Key_Right);
    EXPECT_EQ(c().Speed->value(), speed + 1);
    QTest::keyClick(c().Speed, Qt::Key_Up);
    EXPECT_EQ(c().Speed->value(), speed + 2);
    QTest::keyClick(c().Speed, Qt::Key_PageDown);
    EXPECT_EQ(c().Speed->value(), speed - 3);
    const int volume = c().Volume->value();
    c().Volume->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c().Volume, Qt::Key_Left);
    EXPECT_EQ(c().Volume->value(), volume - 1);

    // Space on a mode button selects that mode, as a click does.
    c().ModeSw->button(2)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c().ModeSw->button(2), Qt::Key_Space);
    EXPECT_EQ(c().ModeSw->ItemIndex(), 2);
}

}  // namespace
}  // namespace orvex::test
