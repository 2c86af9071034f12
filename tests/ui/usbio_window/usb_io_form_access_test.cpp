// The USB-IO window through the accessibility interface a screen reader uses.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "support/accessible_name.h"
#include "usb_io_form_fixture.h"

namespace orvex::test {
namespace {

using UsbIoFormAccess = UsbIoFormFixture;

// Asks Qt for the object's accessibility interface. The result can be null, so the tests below
// assert on it before using it. Qt keeps ownership, so callers must not delete it.
QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

TEST_F(UsbIoFormAccess, ControlsAreNamedForScreenReaders) {
    show();
    EXPECT_EQ(AccessibleName(form.get()), QStringLiteral("USB-IO コントロール"));
    const std::pair<QWidget*, QString> named[] = {
        {form->DevListBox(), QStringLiteral("USB デバイスリスト")},
        {form->Edit2(), QStringLiteral("使用するデバイス")},
        {form->Button3(), QStringLiteral("初期化")},
        {form->CheckBox1(), QStringLiteral("デバッグ")},
        {form->Button2(), QStringLiteral("保存")},
        {form->Button1(), QStringLiteral("終了")},
        {form->Label1(), QStringLiteral("USB デバイスリスト")},
    };
    // The expected name is added to the failure text, since the loop alone would not tell which
    // widget failed.
    for (const auto& [widget, name] : named)
        EXPECT_EQ(AccessibleName(widget), name) << qPrintable(name);

    // Qt's combo-box interface on Linux reads out the shown level as the name; the spoken name
    // is carried as the widget's accessible name: the connector and the pin.
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(form->J1b(n)->accessibleName(), QStringLiteral("J1 OUTPUT %1").arg(n));
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(form->J2b(n)->accessibleName(), QStringLiteral("J2 INPUT %1").arg(n));
}

// The report is checked without running the event loop, so the window has to handle the link's
// signal before emit returns.
TEST_F(UsbIoFormAccess, RememberedLineIsReadableButNotWritable) {
    show();
    emit link.rememberedLineChanged(QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121"));
    QAccessibleInterface* iface = accessible(form->Edit2());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Value),
              QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121"));
    // Edit2 stays a line edit whose value can be read out; this state is what tells a screen
    // reader that typing has no effect.
    EXPECT_TRUE(iface->state().readOnly);
}

TEST_F(UsbIoFormAccess, DebugBoxAndButtonsArePressable) {
    show();
    QAccessibleInterface* box = accessible(form->CheckBox1());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->actionInterface(), nullptr);
    // Qt presses through an animated click, which lands a moment later.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Waiting runs the event loop, which the delayed click needs; a plain check here would still
    // see the box unticked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->CheckBox1()->isChecked(); }));
    EXPECT_EQ(link.calls.back(), QStringLiteral("SetDebugMode(true)"));
    // The selectors come on as well, so the accessible action goes through the same handling as a
    // mouse click on the box.
    EXPECT_TRUE(form->J1b(0)->isEnabled());

    QAccessibleInterface* end = accessible(form->Button1());
    ASSERT_NE(end, nullptr);
    ASSERT_NE(end->actionInterface(), nullptr);
    end->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Closing only hides the window here. The fixture still owns the form, so it can be asked for
    // its visibility afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
}

TEST_F(UsbIoFormAccess, DeviceListEntriesAreReadable) {
    show();
    emit link.deviceListChanged({QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121")}, 0);
    QAccessibleInterface* list = accessible(form->DevListBox());
    ASSERT_NE(list, nullptr);
    QStringList texts;
    // The texts are gathered from all children and searched, so the test does not depend on which
    // child index a row gets.
    for (int i = 0; i < list->childCount(); ++i) texts << list->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(texts.contains(QStringLiteral("USB-IO2.0 Device VID=1352 PID=0121")))
        << qPrintable(texts.join(QLatin1Char('|')));
}

}  // namespace
}  // namespace orvex::test
