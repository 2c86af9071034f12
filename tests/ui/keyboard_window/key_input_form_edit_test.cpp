// Editing in the keyboard window: the insert rule of "≪" and the prosign buttons, paste, the
// context menus, "送信", "中止" and Escape, the "和文" box.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>

#include "form_fixture.h"
#include "ui/keyboard_window/queue_memo.h"

namespace orvex::test {
namespace {

using KeyInputEdit = FormFixture;

// Drives the keyboard window's editing controls and checks the text, caret and focus they leave
// behind. setMemo1 puts a text and a selection into Memo1, a button, menu action or key event then
// acts on it, and the result is read back from the memo. `link` plays the engine's side: signals
// emitted on it arrive as queue and mode reports, and its counters and lists record what the form
// asked for. Tests that depend on the keyboard focus call showActive first, because a widget gets
// the focus only in an active window.
struct InsertCase {
    const char* name;
    QString text;
    int selStart;
    int selEnd;
    QString phrase;  // Edit1's text, for the "≪" cases
    int prosign;     // index of the prosign button, or -1 for Edit1's "≪"
    QString expected;
};

TEST_F(KeyInputEdit, InsertGoesInFrontOfTheSelectionAndTheCaretToTheEnd) {
    // The insert point is the lower end of the selection, whichever end the caret is on:
    // selections 1 to 3 and 3 to 1 both insert at 1. A phrase gets one space behind it, so "CQ" at
    // 2 turns "ABCD" into "AB" + "CQ " + "CD", and an empty phrase still gives that space.
    // Prosigns get none. In "L1\nL2" position 3 is the start of the second line, because the break
    // counts as one unit.
    const InsertCase cases[] = {
        {"phrase in the middle", QStringLiteral("ABCD"), 2, 2, QStringLiteral("CQ"), -1,
         QStringLiteral("ABCQ CD")},
        {"empty phrase is one space", QStringLiteral("AB"), 1, 1, QString(), -1,
         QStringLiteral("A B")},
        {"prosign into an empty memo", QString(), 0, 0, QString(), 0, QStringLiteral("#HH")},
        {"selection stays behind the insert", QStringLiteral("ABCD"), 1, 3, QString(), 2,
         QStringLiteral("A#ARBCD")},
        {"selection made backwards", QStringLiteral("ABCD"), 3, 1, QString(), 3,
         QStringLiteral("A#KNBCD")},
        {"line breaks count one unit", QStringLiteral("L1\nL2"), 3, 3, QString(), 1,
         QStringLiteral("L1\n#BTL2")},
        {"half-width kana prosign", QStringLiteral("X"), 1, 1, QString(), 5,
         QStringLiteral("X#ﾎﾚ")},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        setMemo1(c.text, c.selStart, c.selEnd);
        // Set in each row, also for the prosign rows, so that no phrase from an earlier row is
        // left in the box.
        form->Edit(0)->setText(c.phrase);
        QPushButton* button =
            c.prosign < 0 ? form->PhraseButton(0) : form->ProsignButton(c.prosign);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(form->Memo1()->toPlainText(), c.expected);
        const QTextCursor caret = form->Memo1()->textCursor();
        EXPECT_FALSE(caret.hasSelection());
        // The caret goes to the end of the whole text, not to the end of the insert. In the first
        // row the insert ends at 5, but the caret must be at 7.
        EXPECT_EQ(caret.position(), c.expected.size());
    }
}

TEST_F(KeyInputEdit, EveryButtonInsertsItsOwnText) {
    const QString prosigns[] = {QStringLiteral("#HH"), QStringLiteral("#BT"), QStringLiteral("#AR"),
                                QStringLiteral("#KN"), QStringLiteral("#AS"), QStringLiteral("#ﾎﾚ"),
                                QStringLiteral("#ﾗﾀ"), QStringLiteral("#VA")};
    // The captions lack the "#" that the inserted text carries, so caption and insert are compared
    // against separate lists.
    const QString captions[] = {QStringLiteral("HH"), QStringLiteral("BT"), QStringLiteral("AR"),
                                QStringLiteral("KN"), QStringLiteral("AS"), QStringLiteral("ﾎﾚ"),
                                QStringLiteral("ﾗﾀ"), QStringLiteral("VA")};
    for (int i = 0; i < 8; ++i) {
        // Inserts add to what is there, so the memo is emptied before each button to see that
        // button's text alone.
        setMemo1(QString(), 0, 0);
        EXPECT_EQ(form->ProsignButton(i)->text(), captions[i]);
        form->ProsignButton(i)->click();
        EXPECT_EQ(form->Memo1()->toPlainText(), prosigns[i]);
    }
    for (int i = 0; i < 5; ++i) {
        setMemo1(QString(), 0, 0);
        // Each box gets a different phrase, P1 to P5, so a button that reads a neighbour's box
        // fails the comparison.
        form->Edit(i)->setText(QStringLiteral("P%1").arg(i + 1));
        form->PhraseButton(i)->click();
        EXPECT_EQ(form->Memo1()->toPlainText(), QStringLiteral("P%1 ").arg(i + 1));
    }
}

TEST_F(KeyInputEdit, TypingGoesOnInTheMemoAfterAnInsertButtonIsClicked) {
    showActive();
    const struct {
        const char* name;
        QPushButton* button;
        QString inserted;
    } cases[] = {
        {"HH", form->ProsignButton(0), QStringLiteral("#HH")},
        {"phrase 1", form->PhraseButton(0), QStringLiteral("CQ ")},
    };
    // Once is enough: setMemo1 in the loop resets the memo, not the phrase box.
    form->Edit(0)->setText(QStringLiteral("CQ"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setMemo1(QString(), 0, 0);
        // A real click, which moves the focus onto the button.
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_EQ(form->Memo1()->toPlainText(), c.inserted);
        // The click handler has to hand the focus back. If the button kept it, the space typed
        // next would press the button again and insert a second time.
        EXPECT_EQ(QApplication::focusWidget(), form->Memo1());
        // The space and the letters typed next land in the memo, not on the button.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" DE"));
        EXPECT_EQ(form->Memo1()->toPlainText(), c.inserted + QStringLiteral(" DE"));
    }
}

TEST_F(KeyInputEdit, PasteInsertsAtTheCaretKeepsTheSelectedTextAndLeavesTheCaret) {
    // The CR LF pair must arrive as a single line break. The text goes in at 1, in front of the
    // selected "BC", which is kept.
    QApplication::clipboard()->setText(QStringLiteral("XY\r\nZ"));
    setMemo1(QStringLiteral("ABCD"), 1, 3);
    form->PasteClipboard();
    EXPECT_EQ(form->Memo1()->toPlainText(), QStringLiteral("AXY\nZBCD"));
    // Unlike the insert buttons, paste leaves the caret at the insert point instead of moving it
    // to the end.
    EXPECT_EQ(form->Memo1()->textCursor().position(), 1);
}

struct MenuCase {
    const char* name;
    bool selection;
    bool clipboardText;
    bool copyEnabled;
    bool pasteEnabled;
};

TEST_F(KeyInputEdit, CopyNeedsASelectionAndPasteNeedsClipboardText) {
    const MenuCase cases[] = {
        {"nothing", false, false, false, false},
        {"selection only", true, false, true, false},
        {"clipboard only", false, true, false, true},
        {"both", true, true, true, true},
    };
    // Both menus refresh the same Copy and Paste actions when they are about to open, so the whole
    // table runs against each of them.
    for (QMenu* menu : {form->PopupMenu1(), form->PopupMenu2()}) {
        for (const MenuCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.clipboardText) {
                QApplication::clipboard()->setText(QStringLiteral("clip"));
            } else {
                // Holds data but no text, so Paste must look for text and not merely for a filled
                // clipboard. The clipboard takes ownership of the object, so it is not deleted
                // here.
                auto* image = new QMimeData;
                image->setData(QStringLiteral("application/octet-stream"), QByteArray("x"));
                QApplication::clipboard()->setMimeData(image);
            }
            setMemo1(QStringLiteral("ABCD"), 0, c.selection ? 2 : 0);
            // Emitting the signal runs the connected slots at once without opening a popup, so the
            // enabled states can be read on the next line.
            emit menu->aboutToShow();
            EXPECT_EQ(form->CopyItem()->isEnabled(), c.copyEnabled);
            EXPECT_EQ(form->PasteItem()->isEnabled(), c.pasteEnabled);
        }
    }
}

TEST_F(KeyInputEdit, ContextMenusHoldTheirItemsInOrder) {
    QStringList items;
    // Separators are listed as "-", so their places are checked too. They count in the action
    // indexes, which the test of the clear and select-all items relies on.
    for (QAction* action : form->PopupMenu1()->actions()) {
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("クリア"), QStringLiteral("-"),
                                  QStringLiteral("すべて選択"), QStringLiteral("コピー"),
                                  QStringLiteral("貼り付け"), QStringLiteral("-"),
                                  QStringLiteral("開く"), QStringLiteral("-"),
                                  QStringLiteral("上書き保存"), QStringLiteral("別名で保存")}));
    // Stops the test on a wrong count, since first() must not be called on an empty list.
    ASSERT_EQ(form->PopupMenu2()->actions().size(), 1);
    EXPECT_EQ(form->PopupMenu2()->actions().first()->text(), QStringLiteral("中止"));
}

TEST_F(KeyInputEdit, ClearSelectAllAndCopyItemsActOnMemo1) {
    // Index 1 is the separator, so the select-all item is at 2.
    QAction* clear = form->PopupMenu1()->actions().at(0);
    QAction* selectAll = form->PopupMenu1()->actions().at(2);
    setMemo1(QStringLiteral("ABCD"), 1, 3);
    // Copy has to run before select-all, which replaces the selection of "BC".
    form->CopyItem()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("BC"));
    selectAll->trigger();
    EXPECT_EQ(form->Memo1()->textCursor().selectedText(), QStringLiteral("ABCD"));
    clear->trigger();
    EXPECT_TRUE(form->Memo1()->toPlainText().isEmpty());
}

TEST_F(KeyInputEdit, EscapeAbortsTheQueueAndKeepsTheInput) {
    showActive();
    // Escape must work wherever the key arrives: in either memo, on the check box and on the
    // window itself.
    QWidget* targets[] = {form->Memo1(), form->Memo2(), form->LangJpSw(), form.get()};
    int expectedAborts = 0;
    for (QWidget* target : targets) {
        SCOPED_TRACE(qPrintable(target->objectName()));
        // The abort of the previous round emptied Memo2, so it is filled again. Otherwise the
        // check for an empty queue would pass without an abort.
        emit link.queueAppended(QStringLiteral("CQ CQ"));
        // The caret is put at 6, the end of the text, so the "5" typed after the loop lands behind
        // "DE JA1".
        setMemo1(QStringLiteral("DE JA1"), 6, 6);
        QTest::keyClick(target, Qt::Key_Escape);
        // Counts exactly one abort for each key press: 1 after the first target, 2 after the
        // second. A key handled by both the child and the window would add two.
        EXPECT_EQ(link.aborts, ++expectedAborts);
        EXPECT_TRUE(form->Memo2()->toPlainText().isEmpty());
        EXPECT_EQ(form->Memo1()->toPlainText(), QStringLiteral("DE JA1"));
        EXPECT_TRUE(form->Memo1()->hasFocus());
    }
    // The other keys pass: typing into Memo1 still works.
    QTest::keyClicks(form->Memo1(), QStringLiteral("5"));
    EXPECT_EQ(form->Memo1()->toPlainText(), QStringLiteral("DE JA15"));
    EXPECT_EQ(link.aborts, expectedAborts);
}

TEST_F(KeyInputEdit, AbortItemOfMemo2EmptiesTheQueueAndFocusesMemo1) {
    showActive();
    emit link.queueAppended(QStringLiteral("VVV"));
    // Showing the window already focuses Memo1, so the focus is moved away first. Otherwise the
    // last check would prove nothing about the menu item.
    form->Button1()->setFocus();
    form->PopupMenu2()->actions().first()->trigger();
    EXPECT_EQ(link.aborts, 1);
    EXPECT_TRUE(form->Memo2()->toPlainText().isEmpty());
    EXPECT_TRUE(form->Memo1()->hasFocus());
}

TEST_F(KeyInputEdit, SendQueuesTheLinesWithTheSpacingTextsAndClearsTheInput) {
    showActive();
    setMemo1(QStringLiteral("CQ\nDE"), 0, 0);
    form->CharSpace()->setEditText(QStringLiteral("x"));  // typed, not an item: sent as typed
    QTest::mouseClick(form->Button1(), Qt::LeftButton);
    // Must hold before queued[0] is read.
    ASSERT_EQ(link.queued.size(), 1u);
    EXPECT_EQ(link.queued[0].lines, (QStringList{QStringLiteral("CQ"), QStringLiteral("DE")}));
    EXPECT_EQ(link.queued[0].charSpace, QStringLiteral("x"));
    // The word spacing was not touched, so its default text goes out. Both spacings are passed as
    // the text shown in the box, not as an item index.
    EXPECT_EQ(link.queued[0].wordSpace, QStringLiteral("7"));
    EXPECT_TRUE(form->Memo1()->toPlainText().isEmpty());
    EXPECT_TRUE(form->Memo1()->hasFocus());

    // Nothing to send: nothing reaches the engine.
    form->Button1()->click();
    EXPECT_EQ(link.queued.size(), 1u);
}

TEST_F(KeyInputEdit, LangJpBoxSendsClicksAndFollowsTheEngineWithoutEcho) {
    QTest::mouseClick(form->LangJpSw(), Qt::LeftButton);
    // The list keeps the whole history of requests, so it shows the order and that each click
    // sends one value.
    EXPECT_EQ(link.langJp, (std::vector<bool>{true}));
    QTest::mouseClick(form->LangJpSw(), Qt::LeftButton);
    EXPECT_EQ(link.langJp, (std::vector<bool>{true, false}));

    // The box is unchecked here, so the report really changes it. The list must stay at two
    // entries: sending the engine's own report back to it would be an echo.
    emit link.langJpChanged(true);
    EXPECT_TRUE(form->LangJpSw()->isChecked());
    EXPECT_EQ(link.langJp.size(), 2u);
}

TEST_F(KeyInputEdit, ShowingResetsTheSenderAndFocusesMemo1) {
    showActive();
    EXPECT_EQ(link.resets, 1);
    EXPECT_TRUE(form->Memo1()->hasFocus());
    // Closing only hides this form, so the same object is shown again and must reset the sender a
    // second time.
    form->close();
    showActive();
    EXPECT_EQ(link.resets, 2);
}

struct WheelCase {
    const char* name;
    QString start;
    int notches;  // + up, - down
    QString expected;
};

TEST_F(KeyInputEdit, WheelStepsABoxWhileThePointerIsOverIt) {
    showActive();
    // The items run from 2 to 8, and a step is counted from the text in the box, not from the item
    // chosen last. The second row shows this: the first row ended on "5", setEditText changes the
    // text alone, and down from "4" must give "3". Text that matches no item counts as index -1,
    // so one step up leads to index 0, "2". A step past either end empties the box.
    const WheelCase cases[] = {
        {"up selects the next item", QStringLiteral("4"), 1, QStringLiteral("5")},
        {"down the previous", QStringLiteral("4"), -1, QStringLiteral("3")},
        {"off the top end: empty", QStringLiteral("8"), 1, QString()},
        {"then up again: the first item", QString(), 1, QStringLiteral("2")},
        {"off the bottom end: empty", QStringLiteral("2"), -1, QString()},
        {"typed value counts as no item", QStringLiteral("20"), 1, QStringLiteral("2")},
    };
    QComboBox* box = form->CharSpace();
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        box->setEditText(c.start);
        // Sent by hand, so the box is armed without moving the real pointer.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(box, &enter);
        EXPECT_TRUE(form->OnCharSp());
        // Qt reports 120 units for one notch of a common wheel, and positive values mean up.
        const QPointF at(10, 10);
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120 * c.notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
        EXPECT_EQ(box->currentText(), c.expected);
        EXPECT_EQ(form->WordSpace()->currentText(), QStringLiteral("7"));  // not armed
    }
    // Left: no longer armed.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(box, &leave);
    EXPECT_FALSE(form->OnCharSp());
    // Neither the form nor the combo box's own wheel handling may change the value now, so "4" has
    // to survive a step up.
    box->setEditText(QStringLiteral("4"));
    QWheelEvent wheel(QPointF(10, 10), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    EXPECT_EQ(box->currentText(), QStringLiteral("4"));
}

}  // namespace
}  // namespace orvex::test
