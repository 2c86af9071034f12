// Where the keyboard window opens, how the keys walk it, and how its menus and boxes look.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTimer>

#include "form_fixture.h"
#include "ui/focus_walk.h"
#include "ui/keyboard_window/queue_memo.h"

namespace orvex::test {
namespace {

// Checks where the window opens, how Tab walks through it and how its menus and boxes look. The
// position depends on three things: the main window's anchor, the screen areas and a position
// stored in CwKeyBoard.ini. The form gets the first two through callbacks that the tests set
// before show(), and reads the file when it is created. Tests with a stored position therefore
// write the file, call reopen() and only then set the callbacks on the new form.
const QRect kDesk(0, 0, 1920, 1200);
const QRect kLaptop(0, 0, 1366, 768);

class KeyInputPlace : public FormFixture {
protected:
    // A main window at `at` (its frame, title bar and connect buttons, as the main window
    // reports them) that the keyboard window opens next to.
    void mainWindowAt(QPoint at) {
        // The form calls this after the helper has returned, so `at` is captured by value.
        form->SetPlacementAnchor([at] {
            return WindowAnchor{
                QRect(at, QSize(1208, 550)),
                {QRect(at, QSize(1208, 58)), QRect(at + QPoint(34, 270), QSize(150, 108))}};
        });
    }
    void screens(ScreenAreas areas) {
        form->SetScreenAreas([areas] { return areas; });
    }
    // The stored position is read at creation, so a new form is needed after the file has been
    // written.
    void reopen() { form = makeForm(); }
};

TEST_F(KeyInputPlace, FirstStartOpensBelowTheMainWindowOnADeskMonitor) {
    ASSERT_FALSE(form->PositionStored());
    mainWindowAt({0, 0});
    form->show();
    // The main window's frame ends at 0 + 550, and the keyboard window starts right there with the
    // left edges aligned.
    EXPECT_EQ(form->pos(), QPoint(0, 550));
}

TEST_F(KeyInputPlace, FirstStartOnALaptopLeavesConnectAndTheTitleBarInView) {
    mainWindowAt({0, 0});
    // Only 768 - 550 = 218 pixels remain below the main window. The test fixes no exact position,
    // just that the window stays on the screen and leaves the listed areas in view.
    screens({kLaptop});
    form->show();
    const QRect frame = form->frameGeometry();
    EXPECT_TRUE(kLaptop.contains(frame));
    EXPECT_FALSE(frame.intersects(QRect(0, 0, 1208, 58))) << "title bar covered";
    // The button area spans x 34 to 184 and y 270 to 378. Both points lie on its middle line, 34 +
    // 75 = 109, one near the top and one near the bottom.
    EXPECT_FALSE(frame.contains(QPoint(109, 290))) << "接続 covered";
    EXPECT_FALSE(frame.contains(QPoint(109, 358))) << "切断 covered";
}

TEST_F(KeyInputPlace, AStoredPositionWinsOverTheFirstStartRule) {
    ASSERT_TRUE(dir.write(QStringLiteral("CwKeyBoard.ini"), "[Form]\nLeft=300\nTop=200\n"));
    reopen();
    EXPECT_TRUE(form->PositionStored());
    mainWindowAt({0, 0});
    form->show();
    // Without the stored values the same anchor would give (0, 550).
    EXPECT_EQ(form->pos(), QPoint(300, 200));
}

TEST_F(KeyInputPlace, AStoredPositionOnAMonitorThatHasGoneIsPulledBack) {
    ASSERT_TRUE(dir.write(QStringLiteral("CwKeyBoard.ini"), "[Form]\nLeft=2500\nTop=100\n"));
    reopen();
    mainWindowAt({0, 0});
    screens({kDesk});
    form->show();
    // 2500 lies beyond the right edge at 1920. The window is moved left to 712, which leaves 1920
    // - 712 = 1208 pixels up to that edge, while Top=100 is on the screen and stays.
    EXPECT_EQ(form->pos(), QPoint(712, 100));
    form->close();
    const QString ini = QString::fromUtf8(dir.read(QStringLiteral("CwKeyBoard.ini")));
    // Closing saves the corrected position, so the unreachable 2500 does not come back at the next
    // start.
    EXPECT_TRUE(ini.contains(QStringLiteral("Left=712"))) << qPrintable(ini);
}

TEST_F(KeyInputPlace, ShownAgainItStaysWhereTheOperatorLeftIt) {
    mainWindowAt({0, 0});
    form->show();
    // Moved away from the first-start position, so placing the window again at the second show
    // would be noticed.
    form->move(400, 300);
    form->close();
    form->show();
    EXPECT_EQ(form->pos(), QPoint(400, 300));
}

TEST_F(KeyInputPlace, TabAndShiftTabWalkTheWindowInReadingOrder) {
    showActive();
    std::vector<QWidget*> order{form->Memo1(),     form->Memo2(),    form->CharSpace(),
                                form->WordSpace(), form->LangJpSw(), form->Button1()};
    // Each phrase button comes directly before its own text box, so the two are added in pairs.
    for (int i = 0; i < 5; ++i) {
        order.push_back(form->PhraseButton(i));
        order.push_back(form->Edit(i));
    }
    for (int i = 0; i < 8; ++i) order.push_back(form->ProsignButton(i));
    ExpectFocusCircle(order);
}

TEST_F(KeyInputPlace, TabInTheInputMovesOnAndTypesNothing) {
    showActive();
    setMemo1(QStringLiteral("CQ"), 2, 2);
    form->Memo1()->setFocus();
    // A plain text edit takes Tab as a character by default, so the memo has to be told to pass it
    // on.
    QTest::keyClick(form->Memo1(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Memo2());
    EXPECT_EQ(form->Memo1()->toPlainText(), QStringLiteral("CQ"));
}

TEST_F(KeyInputPlace, MenusUseTheWindowsFont) {
    showActive();
    // QFontInfo gives the size really in use. QFont::pixelSize() would return -1 for a font set in
    // points.
    const int windowPixels = QFontInfo(form->font()).pixelSize();
    for (QMenu* menu :
         {form->PopupMenu1(), form->PopupMenu2(), form->MenuBar()->actions().front()->menu()}) {
        SCOPED_TRACE(qPrintable(menu->objectName()));
        EXPECT_EQ(QFontInfo(menu->font()).pixelSize(), windowPixels);
    }
    // The "和文" mark is as large as its text allows, not a 10-pixel speck.
    QStyleOptionButton option;
    option.initFrom(form->LangJpSw());
    const QRect mark = form->LangJpSw()->style()->subElementRect(QStyle::SE_CheckBoxIndicator,
                                                                 &option, form->LangJpSw());
    EXPECT_GE(mark.height(), (windowPixels * 3) / 4);
}

TEST_F(KeyInputPlace, FileErrorsAreTitledAsTheWindow) {
    QString title;
    // Has to be queued before error() is called: it fires inside the message box's own event loop,
    // reads the title and closes the box so that the call can return.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        box->close();
    });
    KeyInputFileDialogs::Standard().error(form.get(), QStringLiteral("読めません"));
    EXPECT_EQ(title, QStringLiteral("キーボード入力"));
}

}  // namespace
}  // namespace orvex::test
