// Behaviour of the TGxButton widget: properties, pointer, keys, clicking, latching, groups,
// caption switching, image files, window shape and accessibility.

#include "ui/controls/gx_button.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDialog>
#include <QEnterEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "support/temp_dir.h"

namespace orvex {
namespace {

// A shown, active window holding the buttons under test.
class GxButtonTest : public ::testing::Test {
protected:
    // The window must be active before a test starts, because setFocus() gives a widget real
    // keyboard focus only inside the active window, and the hasFocus() and focus signal checks
    // rely on that. A failed ASSERT here is fatal, so Google Test skips the test body instead of
    // reporting misleading focus errors.
    void SetUp() override {
        form.resize(400, 200);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // Lays the buttons out in a row 90 pixels apart: x = 10, then 100, then 190. At the default
    // width of 75 they do not overlap. The counter does not go back when a button is deleted, so
    // looping tests place later ones beyond the 400 pixel window, which does no harm because input
    // is sent straight to the widget. The parent owns the result. show() is needed because a child
    // added to a visible window starts hidden.
    TGxButton* addButton(const QString& name, QWidget* parent = nullptr) {
        auto* b = new TGxButton(name, parent ? parent : &form);
        b->move(10 + 90 * count_++, 10);
        b->show();
        return b;
    }

    // Destroyed after the test body has ended, together with the buttons still parented to it, so
    // tests need not delete what addButton() returns.
    QWidget form;
    int count_ = 0;
};

TEST_F(GxButtonTest, Defaults) {
    // Built without name or parent, so the values come from the constructor alone and not from the
    // naming done when a first parent is set.
    TGxButton b;
    EXPECT_EQ(b.size(), QSize(75, 26));
    EXPECT_EQ(b.ButtonStyle(), TGxButtonStyle::bsNormal);
    EXPECT_FALSE(b.Cancel());
    EXPECT_TRUE(b.Gradation());
    EXPECT_EQ(b.GradBeginColor(), GxColor(255, 255, 255));
    EXPECT_EQ(b.GradEndColor(), GxColor(192, 192, 192));
    EXPECT_TRUE(b.HasFocus());
    EXPECT_EQ(b.ModalResult(), 0);
    EXPECT_EQ(b.CaptionLineSpace(), 4);
    EXPECT_EQ(b.CaptionTop(), 0);
    EXPECT_TRUE(b.CaptionVertCenter());
    EXPECT_EQ(b.FlatFrameType(), TGxBtnFrameType::bffFlat);
    EXPECT_FALSE(b.Alternative());
    EXPECT_FALSE(b.Push());
    EXPECT_EQ(b.PsFont(), b.font());
    EXPECT_EQ(b.PsGradBeginColor(), GxColor(255, 255, 255));
    EXPECT_EQ(b.PsGradEndColor(), GxColor(192, 192, 192));
    EXPECT_EQ(b.PsColor(), GxColor::system(GxSysColor::BtnFace));
    EXPECT_EQ(b.Color(), GxColor::system(GxSysColor::BtnFace));
    EXPECT_FALSE(b.ParentColor());
    EXPECT_TRUE(b.ParentFont());
    EXPECT_TRUE(b.Activate());
    EXPECT_EQ(b.GroupIndex(), 0);
    EXPECT_FALSE(b.Chg_text());
    EXPECT_TRUE(b.ImageFile().isEmpty());
    EXPECT_EQ(b.Led_Size(), 0);
    EXPECT_EQ(b.Led_OnColor(), GxColor(0, 128, 0));
    EXPECT_EQ(b.Led_OffColor(), GxColor(255, 0, 0));
    EXPECT_EQ(b.RoundDiameter(), 10);
    EXPECT_TRUE(b.TabStop());
    // Qt::TabFocus leaves out focus by click, so Qt does not move focus here on a press. Where a
    // press does take focus, the button's own code does it, under the control of HasFocus.
    EXPECT_EQ(b.focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(b.CaptionA()->Alignment(), TGxBtnAlignment::taCenter);
    EXPECT_EQ(b.CaptionA()->Left(), 0);
    EXPECT_EQ(b.CaptionA()->Right(), 0);
    EXPECT_EQ(b.Image()->Left(), 10);
    EXPECT_EQ(b.Image()->Top(), 0);
    EXPECT_TRUE(b.Image()->Visible());
    EXPECT_FALSE(b.Image()->TransParent());
    EXPECT_TRUE(b.Image()->VertCenter());
    EXPECT_FALSE(b.Image()->HorzCenter());
    EXPECT_FALSE(b.Image()->Stretch());
    // QWidget::mask() is empty when no mask is set, meaning the widget keeps its full rectangle.
    EXPECT_TRUE(b.mask().isEmpty());
}

TEST_F(GxButtonTest, SettersThatTurnCentringOff) {
    TGxButton* b = addButton(QStringLiteral("b"));
    b->CaptionA()->setCaption(QStringLiteral("ＵＳＢ"));

    // grab() paints at once into a pixmap. The centred top is worked out while painting, so it can
    // only be read after this call.
    b->grab();
    const int centred = b->CaptionTop();
    // The offset makes the fixed top differ from the centred one. If the next paint centred the
    // caption again, the value would fall back and the check would fail.
    b->setCaptionTop(centred + 2);
    EXPECT_FALSE(b->CaptionVertCenter());
    b->grab();
    EXPECT_EQ(b->CaptionTop(), centred + 2) << "a fixed top is kept by painting";

    // Centring again computes the top at the next paint: (26 - h) / 2 + 1 for one line.
    b->setCaptionVertCenter(true);
    b->grab();
    // With a font height of 16, for example, the top would be (26 - 16) / 2 + 1 = 6. The height
    // comes from the button's own font, so the check holds whichever font the machine supplies.
    const int h = QFontMetrics(b->font(), b).height();
    EXPECT_EQ(b->CaptionTop(), (26 - h) / 2 + 1);

    // Horizontal centring is off by default, so it is switched on first to give setLeft()
    // something to turn off. Vertical centring starts on and needs no such step before setTop().
    b->Image()->setHorzCenter(true);
    b->Image()->setLeft(20);
    EXPECT_FALSE(b->Image()->HorzCenter());
    EXPECT_EQ(b->Image()->Left(), 20);
    b->Image()->setTop(3);
    EXPECT_FALSE(b->Image()->VertCenter());

    b->setParentColor(true);
    // The gradient is on by default. Turning it off first makes the later setGradation(true) a
    // real change, and the check in between shows that turning it off leaves ParentColor alone.
    b->setGradation(false);
    EXPECT_TRUE(b->ParentColor());
    b->setGradation(true);
    EXPECT_FALSE(b->ParentColor()) << "a gradient face is never the parent's colour";

    // A graphic of kind Other is not kept even though it carries a valid image: the stored picture
    // ends up with kind None.
    b->Image()->setPicture({GxGraphicKind::Other, QImage(4, 4, QImage::Format_RGB32)});
    EXPECT_EQ(b->Image()->Picture().kind, GxGraphicKind::None);

    // Setting a font explicitly cuts the link to the parent's font, in the same way as setting a
    // position ends centring.
    b->setFont(QFont(QStringLiteral("Noto Sans CJK JP"), 14));
    EXPECT_FALSE(b->ParentFont());
    b->setParentFont(true);
    EXPECT_TRUE(b->ParentFont());
}

TEST_F(GxButtonTest, PaintingKeepsTheComputedImagePosition) {
    TGxButton* b = addButton(QStringLiteral("b"));
    QImage red(10, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    b->Image()->setPicture(GxPicture::bitmap(red));
    b->grab();
    // (26 - 6) / 2 = 10, which differs from the default top of 0, so painting did write the
    // position back. It must do so without the side effect of setTop(): VertCenter has to stay on,
    // or the image would no longer be centred after a later resize.
    EXPECT_EQ(b->Image()->Top(), (26 - 6) / 2);
    EXPECT_TRUE(b->Image()->VertCenter());

    // A stretched image fills from the origin, so both offsets become 0 and both centring flags
    // end up off. Top was 10 after the paint above, so the 0 is a real change.
    b->Image()->setStretch(true);
    b->grab();
    EXPECT_EQ(b->Image()->Top(), 0);
    EXPECT_EQ(b->Image()->Left(), 0);
    EXPECT_FALSE(b->Image()->VertCenter());
    EXPECT_FALSE(b->Image()->HorzCenter());
}

TEST_F(GxButtonTest, FirstParentShowsTheNameAsCaption) {
    TGxButton* made = addButton(QStringLiteral("GxButton7"));
    EXPECT_EQ(made->CaptionA()->Caption(), QStringLiteral("GxButton7"));

    // Here the name arrives after construction and there is still no parent, so the caption stays
    // empty until setParent() copies the name into it.
    auto* later = new TGxButton;
    later->setObjectName(QStringLiteral("GxButton8"));
    EXPECT_TRUE(later->CaptionA()->Caption().isEmpty());
    later->setParent(&form);
    EXPECT_EQ(later->CaptionA()->Caption(), QStringLiteral("GxButton8"));

    // A stored caption replaces it, and a second parent does not bring the name back.
    later->CaptionA()->setCaption(QStringLiteral("終了"));
    // This local widget takes over the button and is destroyed at the end of the test, before the
    // fixture's window, so the button is deleted exactly once.
    QWidget other(&form);
    later->setParent(&other);
    EXPECT_EQ(later->CaptionA()->Caption(), QStringLiteral("終了"));
}

// ---------------------------------------------------------------------------------------------
// Pointer

TEST_F(GxButtonTest, LatchingPressThenReleaseOverTheButtonClicks) {
    TGxButton* b = addButton(QStringLiteral("b"));
    b->setAlternative(true);
    QSignalSpy clicked(b, &TGxButton::clicked);
    QSignalSpy down(b, &TGxButton::mouseDown);
    QSignalSpy up(b, &TGxButton::mouseUp);

    // A latching button changes Push on the press, while the click waits for the release. Code
    // connected to clicked() therefore already sees the new latch state.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b->Push()) << "latched on the press, before any click";
    EXPECT_TRUE(b->MouseDown());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(down.count(), 1);
    EXPECT_TRUE(b->hasFocus());

    // The release point differs from the press point but still lies inside the 75 by 26 button,
    // which is all a click needs.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(up.count(), 1);
    EXPECT_FALSE(b->MouseDown());
    EXPECT_TRUE(b->Push()) << "the click does not change Push";
}

TEST_F(GxButtonTest, ReleaseOutsideDoesNotClickButTheLatchStays) {
    TGxButton* b = addButton(QStringLiteral("b"));
    b->setAlternative(true);
    QSignalSpy clicked(b, &TGxButton::clicked);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    // x = 200 is outside the 75 pixel width, yet the event still goes to the button, as it does in
    // Qt while a pressed widget holds the mouse. The release cancels the click but does not undo
    // the latch made by the press.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(b->Push());
    EXPECT_FALSE(b->MouseDown());
}

TEST_F(GxButtonTest, DoubleClickTogglesBackAndClicksOnce) {
    TGxButton* b = addButton(QStringLiteral("b"));
    b->setAlternative(true);
    QSignalSpy clicked(b, &TGxButton::clicked);
    QSignalSpy dbl(b, &TGxButton::doubleClicked);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b->Push());
    // The double-click event takes the place of a second press. Push goes from false to true on
    // the press and back to false here, while the release that follows adds no click, so the total
    // stays at 1.
    QTest::mouseDClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(b->Push());
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_FALSE(b->Push());
}

TEST_F(GxButtonTest, OnlyTheLeftButtonPressesAndOnlyWithHasFocusTakesFocus) {
    TGxButton* b = addButton(QStringLiteral("b"));
    TGxButton* other = addButton(QStringLiteral("other"));
    b->setAlternative(true);
    QSignalSpy clicked(b, &TGxButton::clicked);
    QSignalSpy down(b, &TGxButton::mouseDown);
    QTest::mouseClick(b, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(b->Push());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(down.count(), 1) << "other buttons still report the press";

    // Focus is parked on the other button first, so that a press on b which wrongly took it would
    // be noticed. With HasFocus off the click still counts; only the focus change is left out.
    other->setFocus();
    b->setHasFocus(false);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(GxButtonTest, PointerEnterAndLeave) {
    TGxButton* b = addButton(QStringLiteral("b"));
    QSignalSpy enter(b, &TGxButton::mouseEnter);
    QSignalSpy leave(b, &TGxButton::mouseLeave);

    // The event is built by hand with local, scene and global positions, so the test does not
    // depend on where the real pointer is. The signal's third argument must carry the local
    // position.
    QEnterEvent in(QPointF(5, 6), b->mapToGlobal(QPointF(5, 6)), b->mapToGlobal(QPointF(5, 6)));
    QApplication::sendEvent(b, &in);
    ASSERT_EQ(enter.count(), 1);
    EXPECT_EQ(enter.at(0).at(2).toPoint(), QPoint(5, 6));

    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(b->MouseDown());
    // Leaving clears the pressed state although the mouse button is still held, so coming back
    // over the button does not show it pressed again.
    QEvent out(QEvent::Leave);
    QApplication::sendEvent(b, &out);
    EXPECT_EQ(leave.count(), 1);
    EXPECT_FALSE(b->MouseDown()) << "dragged off: comes back unpressed";
    // Pairs the press above with its release, so no mouse button is left held when the next test
    // starts.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST_F(GxButtonTest, DisabledButtonTakesNoInput) {
    TGxButton* b = addButton(QStringLiteral("b"));
    // Latching is switched on so that a press getting through would show up in Push, even if no
    // click followed.
    b->setAlternative(true);
    b->setEnabled(false);
    QSignalSpy clicked(b, &TGxButton::clicked);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_FALSE(b->Push());
    EXPECT_EQ(clicked.count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Keys

TEST_F(GxButtonTest, EnterKeys) {
    // One key press and its expected effect. hasFocus is the button's HasFocus property, not real
    // keyboard focus, which b is given in every case.
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool hasFocus;
        int clicks;
        bool groupReleased;  // the full click ran (group release)
    };
    // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter with
    // KeypadModifier. That modifier only tells where the key is, so it must not count like Shift
    // or Ctrl. A click event alone and a full click both raise clicked() once; only the group
    // release tells them apart.
    const Case cases[] = {
        {"Enter clicks", Qt::Key_Return, {}, true, 1, true},
        {"keypad Enter clicks", Qt::Key_Enter, Qt::KeypadModifier, true, 1, true},
        {"Shift+Enter fires only the click event", Qt::Key_Return, Qt::ShiftModifier, true, 1,
         false},
        {"Ctrl+Enter fires only the click event", Qt::Key_Return, Qt::ControlModifier, true, 1,
         false},
        {"Enter without HasFocus fires only the click event", Qt::Key_Return, {}, false, 1, false},
        {"space does nothing", Qt::Key_Space, {}, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGxButton* b = addButton(QStringLiteral("b"));
        TGxButton* other = addButton(QStringLiteral("other"));
        // The other button meets the conditions for a release: same non-zero group, a tag unlike
        // b's, and latched. Its Push then shows whether the full click ran.
        b->setGroupIndex(1);
        other->setGroupIndex(1);
        other->setTag(1);
        other->setAlternative(true);
        other->setPush(true);
        b->setHasFocus(c.hasFocus);
        b->setFocus();
        QSignalSpy clicked(b, &TGxButton::clicked);
        QTest::keyClick(b, c.key, c.modifiers);
        EXPECT_EQ(clicked.count(), c.clicks);
        EXPECT_EQ(other->Push(), !c.groupReleased);
        // The group search covers the whole window, so each pair is removed before the next case;
        // leftovers in group 1 would take part in it.
        delete b;
        delete other;
    }
}

TEST_F(GxButtonTest, EscapeClicksTheCancelButtonFromAnywhereInTheWindow) {
    auto* edit = new QLineEdit(&form);
    edit->move(10, 100);
    edit->show();
    TGxButton* cancel = addButton(QStringLiteral("cancel"));
    TGxButton* plain = addButton(QStringLiteral("plain"));
    QSignalSpy cancelClicked(cancel, &TGxButton::clicked);
    QSignalSpy plainClicked(plain, &TGxButton::clicked);
    // Focus stays on the line edit, so Escape has to reach the Cancel button without that button
    // having focus.
    edit->setFocus();

    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(cancelClicked.count(), 0) << "no Cancel button: Escape is not taken";

    // From here on, each check changes one condition and the count must stay at 1: a modifier,
    // then the disabled state, then HasFocus off. The button is enabled again in between so that
    // the last check tests HasFocus alone.
    cancel->setCancel(true);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(cancelClicked.count(), 1);
    QTest::keyClick(edit, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(cancelClicked.count(), 1) << "not with a modifier";

    cancel->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(cancelClicked.count(), 1) << "not while disabled";
    cancel->setEnabled(true);

    cancel->setHasFocus(false);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(cancelClicked.count(), 1) << "not without HasFocus";
    EXPECT_EQ(plainClicked.count(), 0);
}

TEST_F(GxButtonTest, ModalResultEndsAModalDialog) {
    for (const int result : {0, 1}) {
        QDialog dialog;
        // Modal but opened with show() rather than exec(), so the test keeps running and can send
        // the key itself.
        dialog.setModal(true);
        auto* b = new TGxButton(QStringLiteral("ok"), &dialog);
        b->setModalResult(result);
        dialog.show();
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Return);
        // Result 0 means the click leaves the dialog open. A dialog that has not ended also
        // reports 0 as its result, so visibility is what separates the two cases.
        EXPECT_EQ(dialog.isVisible(), result == 0) << result;
        EXPECT_EQ(dialog.result(), result);
    }
}

// ---------------------------------------------------------------------------------------------
// Groups

TEST_F(GxButtonTest, GroupRelease) {
    struct Case {
        const char* name;
        int tagA, tagB;
        int groupA, groupB;
        bool activate;
        bool nested;  // B sits in a panel inside the window
        bool bReleased;
    };
    // The first row is the case that releases; each later row changes one condition from it. The
    // last row shows that B is found through the window and need not share A's parent.
    const Case cases[] = {
        {"same group, other tag: released", 0, 1, 1, 1, true, false, true},
        {"same tag: left alone", 0, 0, 1, 1, true, false, false},
        {"other group", 0, 1, 1, 2, true, false, false},
        {"group 0 is no group", 0, 1, 0, 0, true, false, false},
        {"Activate off", 0, 1, 1, 1, false, false, false},
        {"anywhere in the window", 0, 1, 1, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Never shown, so the nested case also proves that a latched button is released while it
        // is not visible. B is deleted before the panel goes out of scope, so it is not destroyed
        // twice.
        QWidget panel(&form);
        TGxButton* a = addButton(QStringLiteral("a"));
        TGxButton* b = addButton(QStringLiteral("b"), c.nested ? &panel : nullptr);
        for (TGxButton* x : {a, b}) x->setAlternative(true);
        a->setTag(c.tagA);
        b->setTag(c.tagB);
        a->setGroupIndex(c.groupA);
        b->setGroupIndex(c.groupB);
        a->setActivate(c.activate);
        // A is latched before B. If latching B through setPush() released the rest of its group, A
        // would lose its latch and the last check would fail.
        a->setPush(true);
        b->setPush(true);
        // Called directly, without mouse or key events, so no press toggles A's latch and only the
        // group release can change B's.
        a->Click();
        EXPECT_EQ(b->Push(), !c.bReleased);
        EXPECT_TRUE(a->Push()) << "the clicked button keeps its latch";
        delete a;
        delete b;
    }
}

// ---------------------------------------------------------------------------------------------
// Caption switching and the start button's looks

TEST_F(GxButtonTest, StartButtonSwitchesCaptionAndColoursWithItsLatch) {
    TGxButton* b = addButton(QStringLiteral("StartButton"));
    b->resize(150, 40);
    b->CaptionA()->setCaption(QStringLiteral("接続"));
    b->setAlternative(true);
    b->setGroupIndex(1);
    b->setChg_text(true);
    b->setOn_textA(QStringLiteral("接続中"));
    b->setOff_textA(QStringLiteral("接続"));
    // The two end colours differ while both begin colours keep their white default, so a pixel
    // near the bottom shows which gradient was painted: this one when released, the Ps one when
    // latched.
    b->setGradEndColor(QColor(152, 254, 198));
    b->setPsGradEndColor(QColor(255, 117, 117));

    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    // Grabbing paints the latched state, and the checks on caption and pixels follow it. Column 75
    // is the middle of the 150 pixel width, away from the side frames. The gradient comparison
    // masks off the top byte because only red, green and blue matter.
    QImage img = b->grab().toImage();
    EXPECT_EQ(b->CaptionA()->Caption(), QStringLiteral("接続中"));
    // Row 37 of 40 inside the sunken rings; rings in the shadow colour and RGB(128, 128, 128).
    EXPECT_EQ(img.pixel(75, 37) & 0xFFFFFF,
              GxGradientRow(qRgb(255, 255, 255), qRgb(255, 117, 117), 37, 40) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(75, 0), b->palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(img.pixel(75, 1), qRgb(128, 128, 128));

    // Clearing the latch from code must switch the caption, gradient and frame back just as a
    // second press would.
    b->setPush(false);
    img = b->grab().toImage();
    EXPECT_EQ(b->CaptionA()->Caption(), QStringLiteral("接続"));
    EXPECT_EQ(img.pixel(75, 37) & 0xFFFFFF,
              GxGradientRow(qRgb(255, 255, 255), qRgb(152, 254, 198), 37, 40) & 0xFFFFFF);
    // Row 1 is now light instead of dark grey: the raised frame has replaced the sunken one.
    EXPECT_EQ(img.pixel(75, 1), b->palette().color(QPalette::Light).rgb());

    // Without an on-text the caption stays as it was set.
    b->setOn_textA(QString());
    // This caption matches neither the former on-text nor the off-text, so any replacement made
    // for the latched state would be visible.
    b->CaptionA()->setCaption(QStringLiteral("ＵＳＢ"));
    b->setPush(true);
    b->grab();
    EXPECT_EQ(b->CaptionA()->Caption(), QStringLiteral("ＵＳＢ"));
}

// ---------------------------------------------------------------------------------------------
// Image files

TEST_F(GxButtonTest, ImageFileByExtension) {
    test::TempDir dir;
    // Width and height differ, so a loaded picture with swapped dimensions would fail the size
    // check.
    QImage source(8, 5, QImage::Format_RGB32);
    source.fill(Qt::blue);
    struct Case {
        const char* file;
        const char* writeAs;  // format of the bytes written
        bool loads;
    };
    // The extension decides, whatever its letter case. The .gif and .txt files hold valid PNG
    // data, so what keeps them out is the name and not unreadable content.
    const Case cases[] = {
        {"a.png", "png", true},   {"b.Png", "png", true}, {"c.JPG", "jpeg", true},
        {"d.jpeg", "jpeg", true}, {"e.BMP", "bmp", true}, {"f.gif", "png", false},
        {"g.txt", "png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.file(QString::fromLatin1(c.file));
        // The format is passed explicitly because QImage::save() would otherwise guess it from the
        // extension, which cannot work for the .txt file.
        ASSERT_TRUE(source.save(path, c.writeAs));
        TGxButton b;
        // The return value is true for a refused extension as well, so true does not mean that a
        // picture was loaded. Callers have to look at ImageFile() or the picture to find out.
        EXPECT_TRUE(b.setImageFile(path));
        if (c.loads) {
            EXPECT_EQ(b.ImageFile(), path);
            EXPECT_EQ(b.Image()->Picture().kind, GxGraphicKind::Bitmap);
            EXPECT_EQ(b.Image()->Picture().image.size(), QSize(8, 5));
        } else {
            EXPECT_TRUE(b.ImageFile().isEmpty());
            EXPECT_FALSE(b.Image()->Picture().hasGraphic());
        }
    }
}

TEST_F(GxButtonTest, ImageFileEmptyOrUnreadable) {
    test::TempDir dir;
    QImage source(8, 5, QImage::Format_RGB32);
    source.fill(Qt::blue);
    const QString good = dir.file(QStringLiteral("good.png"));
    ASSERT_TRUE(source.save(good, "png"));
    // The extension is accepted, so the failure happens only when the content is read.
    ASSERT_TRUE(dir.write(QStringLiteral("broken.png"), "not an image"));

    TGxButton b;
    ASSERT_TRUE(b.setImageFile(good));
    const QString broken = dir.file(QStringLiteral("broken.png"));
    // A failed load still stores the new path but keeps the previous picture, so afterwards
    // ImageFile() can name a file other than the one on display.
    EXPECT_FALSE(b.setImageFile(broken));
    EXPECT_EQ(b.ImageFile(), broken);
    EXPECT_TRUE(b.Image()->Picture().hasGraphic()) << "the old picture stays";
    EXPECT_FALSE(b.setImageFile(dir.file(QStringLiteral("missing.bmp"))));

    // An empty path counts as success and removes the picture. The one loaded from good.png is
    // still there at this point, so the clearing is real.
    EXPECT_TRUE(b.setImageFile(QString()));
    EXPECT_FALSE(b.Image()->Picture().hasGraphic());
}

// ---------------------------------------------------------------------------------------------
// Focus and shape

TEST_F(GxButtonTest, FocusEventsOnlyWithHasFocus) {
    TGxButton* b = addButton(QStringLiteral("b"));
    TGxButton* other = addButton(QStringLiteral("other"));
    QSignalSpy entered(b, &TGxButton::focusEntered);
    QSignalSpy exited(b, &TGxButton::focusExited);
    b->setFocus();
    other->setFocus();
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(exited.count(), 1);

    // Qt still moves the focus to b and away again; HasFocus only stops the button from reporting
    // it, so both counts stay at 1.
    b->setHasFocus(false);
    b->setFocus();
    other->setFocus();
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(exited.count(), 1);
}

TEST_F(GxButtonTest, RoundedStylesShapeTheWidget) {
    TGxButton* b = addButton(QStringLiteral("b"));
    b->resize(60, 30);
    b->setButtonStyle(TGxButtonStyle::bsRoundRect);
    QRegion shape = b->mask();
    ASSERT_FALSE(shape.isEmpty());
    // The shape is one pixel larger than the widget, so the right and bottom corners are cut
    // a little less; the corner pixels of the top and left corners are outside.
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(59, 0)));
    EXPECT_FALSE(shape.contains(QPoint(0, 29)));
    // The middles of the top, right and bottom edges must stay inside, so the rounding takes away
    // nothing but the corners.
    EXPECT_TRUE(shape.contains(QPoint(30, 0)));
    EXPECT_TRUE(shape.contains(QPoint(59, 15)));
    EXPECT_TRUE(shape.contains(QPoint(30, 29)));

    // The shape has to be rebuilt on resize. A mask left over from the 60 pixel width would not
    // contain x = 99, and that part of the button would be neither drawn nor clickable.
    b->resize(100, 40);
    shape = b->mask();
    EXPECT_TRUE(shape.contains(QPoint(99, 20)));
    EXPECT_FALSE(shape.contains(QPoint(99, 0)));
    EXPECT_FALSE(shape.contains(QPoint(0, 39)));

    // A diameter of 0 squares the corners, but the rounded style still sets a mask, which now
    // includes the corner pixel.
    b->setRoundDiameter(0);
    EXPECT_TRUE(b->mask().contains(QPoint(0, 0)));

    b->setButtonStyle(TGxButtonStyle::bsRoundRectNoFrame);
    EXPECT_FALSE(b->mask().isEmpty());
    // Going back to a style without rounding has to remove the mask, or the old rounded outline
    // would keep clipping the flat button.
    b->setButtonStyle(TGxButtonStyle::bsFlat);
    EXPECT_TRUE(b->mask().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Accessibility

TEST_F(GxButtonTest, AccessibleAsAButtonNamedByItsCaptionWithAPressAction) {
    TGxButton* b = addButton(QStringLiteral("GxButton3"));
    // The caption is made different from the object name, so the check on the accessible name
    // shows which of the two is used.
    b->CaptionA()->setCaption(QStringLiteral("ＵＳＢ"));
    QSignalSpy clicked(b, &TGxButton::clicked);

    // Qt caches and owns the interface, so the test must not delete it. The pointer stays usable
    // while the button exists.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("ＵＳＢ"));
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_FALSE(iface->state().checkable);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);

    // The same interface object is asked again, so the action list must follow the enabled state
    // at the time of the call. Running the action anyway has to do nothing, since a client may
    // still hold the earlier list.
    b->setEnabled(false);
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(GxButtonTest, AccessibleLatchingButtonTogglesAndNamesWhatItShows) {
    TGxButton* b = addButton(QStringLiteral("StartButton"));
    b->CaptionA()->setCaption(QStringLiteral("接続"));
    b->setAlternative(true);
    b->setChg_text(true);
    b->setOn_textA(QStringLiteral("接続中"));
    b->setOff_textA(QStringLiteral("接続"));
    QSignalSpy clicked(b, &TGxButton::clicked);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().checkable);
    EXPECT_FALSE(iface->state().checked);
    // The action has to toggle the latch as well as click. A click alone leaves Push unchanged, so
    // an assistive tool could otherwise never switch the button on.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(b->Push()) << "pressed as the mouse would: the latch toggles";
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(iface->state().checked);
    // Read without a grab() in between: the accessible name must follow the latch by itself and
    // not wait for a paint to switch the caption.
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("接続中"));
}

}  // namespace
}  // namespace orvex
