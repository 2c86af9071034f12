// The keyboard window's menu bar, its shortcuts (also while Memo1 has the focus) and text files.
#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

#include "domain/files/text_file.h"
#include "form_fixture.h"

namespace orvex::test {
namespace {

using KeyInputFiles = FormFixture;

// Runs the window's file commands from the menu, by shortcut and by direct call, and compares the
// bytes they leave in `dir`. The fixture answers the dialogs: openAnswer and saveAnswer hold the
// chosen path, the counters tell how often a dialog was asked for, and error messages collect in
// `errors`. The state that links the commands is the form's current file and its encoding. A
// successful open or save sets the current file, while a failed or cancelled one must leave it
// alone.
TEST_F(KeyInputFiles, MenuBarHoldsTheFileActionsWithTheirShortcuts) {
    const QList<QAction*> menus = form->MenuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("ファイル(&Y)"));
    const QList<QAction*> items = menus[0]->menu()->actions();
    ASSERT_EQ(items.size(), 4);
    const std::pair<QString, QKeySequence> expected[] = {
        {QStringLiteral("ファイルを開く(&O)"), QKeySequence(QStringLiteral("Ctrl+O"))},
        {QStringLiteral("上書き保存(&S)"), QKeySequence(QStringLiteral("Ctrl+S"))},
        {QStringLiteral("名前を付けて保存(&A)"), QKeySequence(QStringLiteral("Ctrl+A"))},
        {QStringLiteral("閉じる(&C)"), QKeySequence(QStringLiteral("Ctrl+C"))},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->text(), expected[i].first);
        EXPECT_EQ(items[i]->shortcut(), expected[i].second);
    }
}

TEST_F(KeyInputFiles, ShortcutsAreTheWindowsCommandsWhileMemo1HasTheFocus) {
    showActive();
    ASSERT_TRUE(form->Memo1()->hasFocus());
    // A marker: if Ctrl+C still copied, the selected text would replace it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Selecting just "CQ" lets the test tell save-as from select-all, which would extend the
    // selection to the whole text.
    setMemo1(QStringLiteral("CQ DE JA1"), 0, 2);

    // Ctrl+O: the open dialog, cancelled.
    QTest::keyClick(form->Memo1(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(openDialogs, 1);

    // Ctrl+S with no current file asks for a name; Ctrl+A is save-as, not select-all.
    saveAnswer = dir.file(QStringLiteral("qso.txt"));
    QTest::keyClick(form->Memo1(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_EQ(dir.read(QStringLiteral("qso.txt")), QByteArray("CQ DE JA1"));
    QTest::keyClick(form->Memo1(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(saveDialogs, 2);
    EXPECT_EQ(form->Memo1()->textCursor().selectedText(), QStringLiteral("CQ"));
    EXPECT_EQ(dialogFolder, dir.path());

    // Ctrl+S now writes to the current file without asking.
    form->Memo1()->appendPlainText(QStringLiteral("73"));
    QTest::keyClick(form->Memo1(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saveDialogs, 2);
    // The memo's line break is written as CR LF, and no break is added behind the last line.
    EXPECT_EQ(dir.read(QStringLiteral("qso.txt")), QByteArray("CQ DE JA1\r\n73"));

    // Ctrl+C closes the window instead of copying.
    QSignalSpy closed(form.get(), &TKeyInputForm::formClosed);
    QTest::keyClick(form->Memo1(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(KeyInputFiles, AfterAnOpenSaveWritesBackInTheFilesOwnEncoding) {
    // Shift_JIS "ｱ" and "あ" with CR LF, as a Windows program on a Japanese system writes it.
    ASSERT_TRUE(dir.write(QStringLiteral("sjis.txt"), QByteArray("\xB1\r\n\x82\xA0", 5)));
    openAnswer = dir.file(QStringLiteral("sjis.txt"));
    form->FileOpenExecute();
    EXPECT_EQ(form->Memo1()->toPlainText(), QStringLiteral("ｱ\nあ"));
    EXPECT_EQ(form->CurrentEncoding(), TextEncoding::ShiftJis);

    // In Shift_JIS this character is the single byte B2, while UTF-8 would need three, so the
    // saved bytes show which encoding was used. The file grows from 5 to 8 bytes: CR LF and B2.
    form->Memo1()->appendPlainText(QStringLiteral("ｲ"));
    form->FileSaveExecute();
    // The open made sjis.txt the current file, so saving has no name to ask for.
    EXPECT_EQ(saveDialogs, 0);
    EXPECT_EQ(dir.read(QStringLiteral("sjis.txt")), QByteArray("\xB1\r\n\x82\xA0\r\n\xB2", 8));
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeyInputFiles, TextNeverLoadedIsSavedAsUtf8WithoutAMark) {
    setMemo1(QStringLiteral("あ"), 0, 0);
    ASSERT_TRUE(form->SaveToFile(dir.file(QStringLiteral("new.txt"))));
    // The three UTF-8 bytes of "あ" alone, with no byte order mark in front.
    EXPECT_EQ(dir.read(QStringLiteral("new.txt")), QByteArray("\xE3\x81\x82"));
    EXPECT_EQ(form->CurrentFile(), dir.file(QStringLiteral("new.txt")));
}

TEST_F(KeyInputFiles, FailedOpenShowsTheErrorAndChangesNothing) {
    ASSERT_TRUE(dir.write(QStringLiteral("good.txt"), QByteArray("GOOD")));
    // A good file is opened first, so there is a current file that the failed open could wrongly
    // replace.
    ASSERT_TRUE(form->OpenFile(dir.file(QStringLiteral("good.txt"))));
    // Differs from the content of good.txt, so a reload of that file would be noticed as well.
    setMemo1(QStringLiteral("typed"), 0, 0);

    openAnswer = dir.file(QStringLiteral("missing.txt"));
    form->FileOpenExecute();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("missing.txt")));
    EXPECT_EQ(form->Memo1()->toPlainText(), QStringLiteral("typed"));
    EXPECT_EQ(form->CurrentFile(), dir.file(QStringLiteral("good.txt")));
}

TEST_F(KeyInputFiles, FailedSaveShowsTheErrorAndKeepsTheCurrentFile) {
    // The folders do not exist and saving does not create them, so the write fails.
    saveAnswer = dir.file(QStringLiteral("no/such/folder/x.txt"));
    setMemo1(QStringLiteral("A"), 0, 0);
    form->FileSaveAsExecute();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(form->CurrentFile().isEmpty());
}

TEST_F(KeyInputFiles, CancelledDialogsDoNothing) {
    setMemo1(QStringLiteral("keep"), 0, 0);
    form->FileOpenExecute();
    form->FileSaveAsExecute();
    form->FileSaveExecute();  // no current file: asks again, cancelled again
    EXPECT_EQ(openDialogs, 1);
    // One dialog from save-as and one from save, which turns into save-as while there is no
    // current file.
    EXPECT_EQ(saveDialogs, 2);
    EXPECT_EQ(form->Memo1()->toPlainText(), QStringLiteral("keep"));
    EXPECT_TRUE(form->CurrentFile().isEmpty());
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace orvex::test
