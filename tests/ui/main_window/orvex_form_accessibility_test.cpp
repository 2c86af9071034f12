// What a screen reader finds: the window by its title, captions of buttons and boxes, label
// texts, and for the controls that have no caption the label beside them or what they hold.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>

#include "support/accessible_name.h"
#include "ui/controls/gx_button.h"
#include "ui/main_window/orvex_form_fixture.h"
#include "ui/main_window/radio_group.h"

namespace orvex::test {
namespace {

// Names come from two sources, so two tables are kept: the first holds controls whose name must
// come from elsewhere, the second those whose own text is the name. A label and its field may
// appear in both with the same words, as c().Label3 and c().IP do.
TEST_F(OrvexFormTest, EveryControlHasItsSpokenName) {
    start();
    EXPECT_EQ(AccessibleName(form.get()), QStringLiteral("ORVEX V4.0"));
    // Controls without a caption are spoken by what a person would call them, never by their
    // design names.
    const std::pair<QWidget*, QString> named[] = {
        {c().IP, "IP アドレス"},
        {c().Port, "ポート"},
        {c().ID, "ID"},
        {c().Memo1, "ログ"},
        {c().ComboBox1, "サイドトーン周波数 (Hz)"},
        {c().Speed, "スピード"},
        {c().Volume, "サイドトーン音量 (VOL)"},
        {c().Ratio, "長点"},
        {c().DotSpace, "単点"},
        {c().DashSpace, "長間"},
        {c().ContactSafe, "接点"},
    };
    // The object name is printed on failure because the spoken name alone would not show which row
    // broke.
    for (const auto& [w, name] : named)
        EXPECT_EQ(AccessibleName(w), name) << qPrintable(w->objectName());

    // Captions are compared character for character: the full-width "ＵＳＢ" would not match the same
    // letters in half width.
    const std::pair<QWidget*, QString> captioned[] = {
        {c().StartButton, "接続"},
        {c().StopButton, "切断"},
        {c().GxButton3, "ＵＳＢ"},
        {c().CloseButton, "終了"},
        {c().FavoriteSw, "MW"},
        {c().KeyBoardSw, "キーボード"},
        {c().LocalSw, "ローカル出力"},
        {c().StereoPlugSw, "ステレオプラグ"},
        {c().ReverseSw, "リバース"},
        {c().SideToneEnable, "サイドトーン"},
        {c().Sw4OnOff, "SW4"},
        {c().favorite2, "2"},
        {c().ModeSw->button(1), "バグキー"},
        {c().Label3, "IP アドレス"},
        {c().Label5, "スピード"},
        {c().Label11, "お気に入り"},
        {c().Label6, "長点"},
        {c().Label4, "Hz"},
        {c().Label7, "VOL"},
    };
    for (const auto& [w, caption] : captioned) EXPECT_EQ(AccessibleName(w), caption);
}

// Presses each mode button through its accessible toggle action, then checks the result in the
// widgets, the accessible states, the group index and the controls handed to the link.
TEST_F(OrvexFormTest, ModeChosenThroughTheToggleActionLeavesOneSelectedAndApplied) {
    start();
    const struct {
        int from;
        int to;
    } cases[] = {{1, 0}, {0, 2}, {2, 1}, {1, 1}};
    // The steps share one form, and each starts where the last one ended. The final pair, 1 -> 1,
    // presses the button that is already selected: a plain toggle would switch it off and leave no
    // mode chosen.
    for (const auto& step : cases) {
        SCOPED_TRACE(testing::Message() << step.from << " -> " << step.to);
        c().ModeSw->setItemIndex(step.from);
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(c().ModeSw->button(step.to));
        // These checks are ASSERTs since the pointers are used on the following lines; a null one
        // ends the test instead of crashing it.
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->actionInterface(), nullptr);
        ASSERT_TRUE(button->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());

        // Going through the whole group shows both that the pressed button is on and that the
        // others went off. For 0 -> 2, buttons 0 and 1 must read false and button 2 true.
        for (int i = 0; i < c().ModeSw->count(); ++i) {
            EXPECT_EQ(c().ModeSw->button(i)->isChecked(), i == step.to) << i;
            QAccessibleInterface* each =
                QAccessible::queryAccessibleInterface(c().ModeSw->button(i));
            EXPECT_EQ(each->state().checked, i == step.to) << i;
        }
        EXPECT_EQ(c().ModeSw->ItemIndex(), step.to);
        // link.controls keeps the last set passed to SetKeyerControls, so this looks at what the
        // engine side received, not at the window.
        EXPECT_EQ(link.controls.Mode, step.to);
    }
}

TEST_F(OrvexFormTest, ListValuesAreReadable) {
    start();
    QAccessibleInterface* ratio = QAccessible::queryAccessibleInterface(c().Ratio);
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->text(QAccessible::Value), QStringLiteral("3.0"));
    EXPECT_EQ(ratio->role(), QAccessible::ComboBox);
    EXPECT_TRUE(ratio->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::showMenuAction()));

    // Writable where the operator may type: the frequency takes a typed value, which rebuilds
    // the tone as typing does; a fixed list takes one of its entries.
    link.calls.clear();
    QAccessibleInterface* frequency = QAccessible::queryAccessibleInterface(c().ComboBox1);
    frequency->setText(QAccessible::Value, QStringLiteral("750"));
    EXPECT_EQ(c().ComboBox1->currentText(), QStringLiteral("750"));
    // The entire list is compared, so the typed frequency must cause exactly one call since the
    // clear.
    EXPECT_EQ(link.calls, QStringList{QStringLiteral("UpdateSideTone 750")});
    ratio->setText(QAccessible::Value, QStringLiteral("4.0"));
    // Setting the text of a fixed list selects the matching entry: "4.0" sits at index 5.
    EXPECT_EQ(c().Ratio->currentIndex(), 5);
    // The line reads speed, dot, ratio, dash, so only the third value differs from the starting
    // 50, 1.0, 3.0, 1.0.
    EXPECT_EQ(link.calls.last(), QStringLiteral("CalcKeyTiming 50 1.0 4.0 1.0"));

    QAccessibleInterface* speed = QAccessible::queryAccessibleInterface(c().Speed);
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(speed->valueInterface(), nullptr);
    EXPECT_EQ(speed->valueInterface()->currentValue().toInt(), 50);
}

}  // namespace
}  // namespace orvex::test
