// The keyboard window through the accessibility interface a screen reader uses, and its
// custom title bar.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

#include "form_fixture.h"
#include "support/accessible_name.h"
#include "ui/controls/title_bar.h"
#include "ui/keyboard_window/queue_memo.h"

namespace orvex::test {
namespace {

using KeyInputAccess = FormFixture;

// The names are checked in two passes. The first goes over all the listed widgets, but looks only
// at the accessibleName property of the combo boxes; the second asks the accessibility tree about
// those boxes. A renamed control needs its expected text changed here, and a renamed combo box in
// both tables.
TEST_F(KeyInputAccess, ControlsAreNamedForScreenReaders) {
    showActive();
    EXPECT_EQ(AccessibleName(form.get()), QStringLiteral("キーボード入力"));
    const std::pair<QWidget*, QString> named[] = {
        {form->Memo1(), QStringLiteral("送信する文")},
        {form->Memo2(), QStringLiteral("送信待ち")},
        {form->CharSpace(), QStringLiteral("文字間")},
        {form->WordSpace(), QStringLiteral("語間")},
        {form->Edit(0), QStringLiteral("定型文 1")},
        {form->Edit(1), QStringLiteral("定型文 2")},
        {form->Edit(2), QStringLiteral("定型文 3")},
        {form->Edit(3), QStringLiteral("定型文 4")},
        {form->Edit(4), QStringLiteral("定型文 5")},
        {form->Button1(), QStringLiteral("送信")},
        {form->LangJpSw(), QStringLiteral("和文")},
        {form->PhraseButton(0), QStringLiteral("≪")},
        {form->ProsignButton(0), QStringLiteral("HH")},
        {form->ProsignButton(5), QStringLiteral("ﾎﾚ")},
    };
    for (const auto& [widget, name] : named) {
        // For a combo box this proves only that the property is set, not that a reader gets to
        // hear it, so the box is looked at again in the second loop.
        if (qobject_cast<QComboBox*>(widget) != nullptr) {
            EXPECT_EQ(widget->accessibleName(), name);
            continue;  // below
        }
        EXPECT_EQ(AccessibleName(widget), name) << qPrintable(widget->objectName());
    }
    // On Linux Qt names a combo box by its text and ties it to its label by a relation; the
    // spoken name is carried by the edit inside it, where the value is typed.
    const std::pair<QComboBox*, QString> boxes[] = {{form->CharSpace(), QStringLiteral("文字間")},
                                                    {form->WordSpace(), QStringLiteral("語間")}};
    for (const auto& [box, label] : boxes) {
        SCOPED_TRACE(qPrintable(box->objectName()));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(iface, nullptr);
        QStringList childNames;
        // The children of the box are its parts, the inner edit among them. The names are gathered
        // in a list, so the check does not depend on which index the edit has.
        for (int i = 0; i < iface->childCount(); ++i)
            childNames << iface->child(i)->text(QAccessible::Name);
        // Either place will do: a child carrying the label, or the box itself. On failure the
        // message lists the names the children did have.
        EXPECT_TRUE(childNames.contains(label) || iface->text(QAccessible::Name) == label)
            << qPrintable(childNames.join(QLatin1Char(',')));
        QStringList labels;
        // Each relation is a pair of the related interface and the kind of relation; the first
        // half is the label widget, whose own name must be the visible text.
        for (const auto& relation : iface->relations(QAccessible::Label)) {
            labels << relation.first->text(QAccessible::Name);
        }
        EXPECT_TRUE(labels.contains(label)) << qPrintable(labels.join(QLatin1Char(',')));
    }
}

TEST_F(KeyInputAccess, ButtonsHaveAPressActionAndTheMemoTextIsReadable) {
    showActive();
    QAccessibleInterface* send = QAccessible::queryAccessibleInterface(form->ProsignButton(2));
    ASSERT_NE(send, nullptr);
    ASSERT_NE(send->actionInterface(), nullptr);
    EXPECT_TRUE(
        send->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press is an animated click: it lands a moment later.
    send->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Polls while running the event loop until the text arrives. A direct comparison after
    // doAction would still see the memo without it.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return form->Memo1()->toPlainText() == QStringLiteral("#AR"); }));

    // The fake link only records what is queued and never reports it back, so the test raises the
    // signal itself to fill the second memo.
    emit link.queueAppended(QStringLiteral("CQ TEST"));
    QAccessibleInterface* memo2 = QAccessible::queryAccessibleInterface(form->Memo2());
    ASSERT_NE(memo2, nullptr);
    ASSERT_NE(memo2->textInterface(), nullptr);
    // Reads from 0 to the full character count, so text left over before or after the appended
    // line would fail too.
    EXPECT_EQ(memo2->textInterface()->text(0, memo2->textInterface()->characterCount()),
              QStringLiteral("CQ TEST"));
}

TEST_F(KeyInputAccess, WindowHasAFixedClientAreaWithTheTitleBarOnTop) {
    showActive();
    EXPECT_EQ(form->size(), QSize(1208, 614));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form->Title()->geometry(), QRect(0, 0, 1208, 58));
    EXPECT_EQ(form->Title()->caption(), QStringLiteral("キーボード入力"));
    EXPECT_EQ(form->Memo2()->height(), 96);
}

// The drag is built from hand-made events that carry both local and global positions. The bar
// travels with the window, so each local position is worked out from the global one just before
// its event is sent.
TEST_F(KeyInputAccess, TitleBarCloseBoxClosesAndTheBarDragsTheWindow) {
    showActive();
    TitleBar* bar = form->Title();
    const QPoint start = form->pos();
    const QPoint grab(300, 20);
    const QPoint globalGrab = bar->mapToGlobal(grab);
    QMouseEvent press(QEvent::MouseButtonPress, grab, globalGrab, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    const QPoint moved = globalGrab + QPoint(30, 40);
    // A move has no button that caused it, hence NoButton, while the held left button is given in
    // the buttons state. The local point is (330, 60), already below the 58-pixel bar, but
    // sendEvent delivers it to the bar all the same.
    QMouseEvent move(QEvent::MouseMove, bar->mapFromGlobal(moved), moved, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, bar->mapFromGlobal(moved), moved,
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // If the window has followed by (30, 40), the local point here is (300, 20) again, the spot
    // first grabbed.
    QApplication::sendEvent(bar, &release);
    EXPECT_EQ(form->pos(), start + QPoint(30, 40));

    // The spy must exist before the click, since it counts only signals emitted after it is
    // connected.
    QSignalSpy closed(form.get(), &TKeyInputForm::formClosed);
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form->isVisible());
}

TEST(TitleBar, BoxesLightUpWhileHovered) {
    TitleBar bar(QStringLiteral("ORVEX V4.0"), QColor(135, 206, 235));
    bar.resize(600, TitleBar::kHeight);
    bar.show();
    EXPECT_EQ(bar.captionColor(), QColor(135, 206, 235));
    TitleBarButton* box = bar.minimizeButton();
    EXPECT_FALSE(box->highlighted());
    // Enter and leave are sent straight to the box, so the result does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(box, &enter);
    EXPECT_TRUE(box->highlighted());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(box, &leave);
    EXPECT_FALSE(box->highlighted());
    // Being held down lights the box without any hover. It stays down through the render below, so
    // the box pixel is read in the lit state.
    box->setDown(true);
    EXPECT_TRUE(box->highlighted());

    QImage image(bar.size(), QImage::Format_RGB32);
    bar.render(&image);
    EXPECT_EQ(image.pixelColor(2, 2), QColor(60, 60, 60));
    // The image has the bar's size and origin, so the box's geometry within the bar can be used
    // directly as image coordinates.
    const QPoint inBox = box->geometry().topLeft() + QPoint(2, 2);
    EXPECT_EQ(image.pixelColor(inBox), QColor(Qt::black));
}

}  // namespace
}  // namespace orvex::test
