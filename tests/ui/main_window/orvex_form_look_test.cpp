// How the main window meets the operator: on the screen whatever was stored, labels clear of
// their fields, captions in the middle of the buttons, marks as large as their text, menus in
// the window's font, boxes titled as the window, and the silent sidetone told on its box.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>

#include "ui/controls/gx_button.h"
#include "ui/controls/title_bar.h"
#include "ui/main_window/orvex_form_fixture.h"
#include "ui/main_window/radio_group.h"
#include "ui/modal_box.h"

namespace orvex::test {
namespace {

// Rows of `image` (between `left` and `right`) that hold a pixel much darker than the face:
// the caption's strokes on a light gradient.
std::pair<int, int> InkRows(const QImage& image, int left, int right, int top, int bottom) {
    int first = -1;
    int last = -1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            if (qGray(image.pixel(x, y)) < 90) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

TEST_F(OrvexFormTest, AStoredPositionOffTheScreensIsPulledOnAndSavedSo) {
    writeIni("[Client]\nLeft=2500\nTop=100\n");  // on a right-hand monitor that has gone
    make();
    form->show();
    EXPECT_EQ(form->pos(), QPoint(712, 100));
    form->close();
    EXPECT_EQ(iniValue(QStringLiteral("Client/Left")), QStringLiteral("712"));
    EXPECT_EQ(iniValue(QStringLiteral("Client/Top")), QStringLiteral("100"));
}

TEST_F(OrvexFormTest, AStoredPositionOnTheScreenIsKept) {
    writeIni("[Client]\nLeft=300\nTop=200\n");
    make();
    form->SetScreenAreas([] {
        return ScreenAreas{QRect(0, 0, 1920, 1200), QRect(1920, 0, 1366, 768)};
    });
    form->show();
    EXPECT_EQ(form->pos(), QPoint(300, 200));
}

TEST_F(OrvexFormTest, TheAnchorNamesTheTitleBarTheConnectButtonsTheMarkAndTheLogsHead) {
    writeIni("[Client]\nLeft=100\nTop=40\n");
    start();
    const WindowAnchor anchor = form->PlacementAnchor();
    EXPECT_EQ(anchor.frame, QRect(100, 40, 1208, 550));
    ASSERT_EQ(anchor.keepVisible.size(), 4u);
    EXPECT_EQ(anchor.keepVisible[0], QRect(100, 40, 1208, 58));
    EXPECT_EQ(anchor.keepVisible[1], QRect(134, 310, 150, 108));  // 接続 at 34,270; 切断 ends 378
    // The link's mark left of 接続, and the top of the log (578, 71) with its first lines.
    EXPECT_EQ(anchor.keepVisible[2].right(), 134 - 5);
    EXPECT_EQ(anchor.keepVisible[3].topLeft(), QPoint(678, 111));
    EXPECT_GT(anchor.keepVisible[3].height(), 3 * c().Memo1->fontMetrics().lineSpacing());
}

TEST_F(OrvexFormTest, LabelsStayClearOfTheirFieldsAndCentredOnThem) {
    start();
    const std::pair<QLabel*, QWidget*> besides[] = {
        {c().Label3, c().IP},       {c().Label1, c().Port},  {c().Label2, c().ID},
        {c().Label8, c().DotSpace}, {c().Label6, c().Ratio}, {c().Label9, c().DashSpace},
        {c().Label7, c().Volume},
    };
    for (const auto& [label, field] : besides) {
        SCOPED_TRACE(qPrintable(label->text()));
        // The whole text fits before the field, with room to spare.
        EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_LE(label->geometry().right() + 6, field->x() - 1);
        EXPECT_EQ(label->geometry().center().y(), field->geometry().center().y());
        EXPECT_TRUE(label->alignment() & Qt::AlignVCenter);
    }
    // "Hz" follows its list; the labels that fit keep their design left edges, the others
    // move left only as far as their text needs.
    EXPECT_GT(c().Label4->x(), c().ComboBox1->geometry().right());
    EXPECT_EQ(c().Label2->x(), 112);
    EXPECT_EQ(c().Label8->x(), 782);
    EXPECT_EQ(c().Label7->x(), 62);
    for (QLabel* moved : {c().Label3, c().Label1}) {
        EXPECT_TRUE(moved->x() == (moved == c().Label3 ? 34 : 80) ||
                    moved->geometry().right() + 6 == c().IP->x() - 1)
            << qPrintable(moved->text()) << " at " << moved->x();
    }
}

TEST_F(OrvexFormTest, ButtonCaptionsSitInTheMiddleOfTheirButtons) {
    start();
    c().IP->setFocus();  // no focus frame on the buttons to mistake for ink
    for (TGxButton* b : {c().StartButton, c().StopButton, c().GxButton3, c().CloseButton}) {
        SCOPED_TRACE(qPrintable(b->CaptionA()->Caption()));
        const QImage face = b->grab().toImage();
        // Inside the frame (three pixels) on every side.
        const auto [first, last] = InkRows(face, 20, face.width() - 21, 3, face.height() - 4);
        ASSERT_GE(first, 0) << "no caption drawn";
        const int above = first;
        const int below = face.height() - 1 - last;
        EXPECT_LE(std::abs(above - below), 3) << "ink rows " << first << ".." << last;
    }
}

TEST_F(OrvexFormTest, CheckAndRadioMarksAreSizedToTheirText) {
    start();
    const int text = QFontInfo(form->font()).pixelSize();
    ASSERT_EQ(text, 24);
    for (QAbstractButton* box :
         std::initializer_list<QAbstractButton*>{c().SideToneEnable, c().KeyBoardSw, c().Sw4OnOff,
                                                 c().favorite1, c().ModeSw->button(0)}) {
        SCOPED_TRACE(qPrintable(box->text()));
        QStyleOptionButton option;
        option.initFrom(box);
        const bool radio = qobject_cast<QRadioButton*>(box) != nullptr;
        const QRect mark = box->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, box);
        EXPECT_GE(mark.height(), 18);
        EXPECT_GE(mark.width(), 18);
        // The box grew with its mark: the caption is not cut.
        EXPECT_GE(box->width(), box->sizeHint().width());
    }
    // An empty box or circle is white on the dark window, not dark on dark.
    for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{
             c().Sw4OnOff, c().ReverseSw, c().favorite1, c().ModeSw->button(1)}) {
        SCOPED_TRACE(qPrintable(box->text()));
        ASSERT_FALSE(box->isChecked());
        QStyleOptionButton option;
        option.initFrom(box);
        const bool radio = qobject_cast<QRadioButton*>(box) != nullptr;
        const QRect mark = box->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage image = box->grab().toImage();
        EXPECT_GT(qGray(image.pixel(mark.center())), 200);
    }
}

TEST_F(OrvexFormTest, ContextMenusUseTheWindowsFontAndColours) {
    start();
    for (QWidget* field :
         std::initializer_list<QWidget*>{c().IP, static_cast<QWidget*>(c().Memo1)}) {
        SCOPED_TRACE(qPrintable(field->objectName()));
        field->setFocus();
        QWidget* target = field;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(field)) target = area->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(QFontInfo(menu->font()).pixelSize(), QFontInfo(form->font()).pixelSize());
        EXPECT_EQ(menu->palette().color(QPalette::Window), form->palette().color(QPalette::Window));
        EXPECT_FALSE(menu->actions().isEmpty());
        menu->close();
    }
}

TEST_F(OrvexFormTest, DisabledContextMenuEntriesHaveNoWhiteShadow) {
    start();
    // Nothing selected in an empty log: "コピー" is disabled; "すべてを選択" and the like are not.
    c().Memo1->clear();
    QWidget* target = c().Memo1->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const QImage image = menu->grab().toImage();
    // Pixels far brighter than the disabled text colour: the etched shadow is white.
    const auto whitePixels = [&](const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) > 240) ++n;
        return n;
    };
    int disabled = 0;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->isEnabled()) continue;
        ++disabled;
        SCOPED_TRACE(qPrintable(action->text()));
        EXPECT_EQ(whitePixels(menu->actionGeometry(action)), 0);
    }
    EXPECT_GT(disabled, 0);
    menu->close();
}

TEST(OrvexFormBoxes, MessageBoxesCarryTheWindowsTitle) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("ORVEX V4.0"));
    const ModalBox box =
        CaptureModalBox([&] { StandardErrorBox()(&window, QStringLiteral("登録されていません")); });
    EXPECT_EQ(box.title, QStringLiteral("ORVEX V4.0"));
    EXPECT_EQ(box.text, QStringLiteral("登録されていません"));
}

TEST_F(OrvexFormTest, ASilentSidetoneIsToldOnItsBoxToAScreenReader) {
    start();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(c().SideToneEnable);
    ASSERT_NE(box, nullptr);
    auto told = [&] { return box->text(QAccessible::Description); };

    // Nothing is known before the engine reports: nothing is said.
    EXPECT_EQ(told(), QString());

    emit link.audioEnableChanged(true);
    form->SetSidetoneOutput(false);
    EXPECT_EQ(told(), SidetoneNotice(true, false));
    EXPECT_EQ(c().SideToneEnable->toolTip(), told());
    EXPECT_TRUE(told().contains(QStringLiteral("音声出力")));
    // Said on the box, not in the log, whose lines are the link's.
    EXPECT_EQ(c().Memo1->toPlainText(), QString());

    // A sound card found at the next build of the tone (a frequency change) clears it.
    form->SetSidetoneOutput(true);
    EXPECT_EQ(told(), QString());
    EXPECT_EQ(c().SideToneEnable->toolTip(), QString());

    emit link.audioEnableChanged(false);
    EXPECT_EQ(told(), SidetoneNotice(false, true));
    EXPECT_FALSE(told().isEmpty());
    // The box keeps its caption: the notice is its description.
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("サイドトーン"));
}

TEST(SidetoneNotice, SaysWhyTheToneIsSilent) {
    EXPECT_EQ(SidetoneNotice(true, true), QString());
    EXPECT_FALSE(SidetoneNotice(true, false).isEmpty());
    EXPECT_FALSE(SidetoneNotice(false, true).isEmpty());
    EXPECT_NE(SidetoneNotice(true, false), SidetoneNotice(false, true));
    // Not prepared says so even when the output happens to be open.
    EXPECT_EQ(SidetoneNotice(false, false), SidetoneNotice(false, true));
}

}  // namespace
}  // namespace orvex::test
