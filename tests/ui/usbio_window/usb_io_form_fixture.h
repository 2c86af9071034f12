#pragma once
// A USB-IO window on a recording link, with its settings file in a temporary folder and a
// message box and beep that the test records instead of blocking or sounding.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "fake_usb_io_window_link.h"
#include "support/qstring_print.h"
#include "support/temp_dir.h"
#include "ui/usbio_window/usb_io_form.h"

namespace orvex::test {

class UsbIoFormFixture : public ::testing::Test {
protected:
    void SetUp() override { form = makeForm(); }

    std::unique_ptr<TUSB_IO> makeForm(QWidget* mainForm = nullptr) {
        auto f = std::make_unique<TUSB_IO>(link, iniPath(), mainForm);
        UsbIoDialogs dialogs;
        dialogs.message = [this](const QString& text) { messages.push_back(text); };
        dialogs.informationBeep = [this] { ++beeps; };
        f->SetDialogs(std::move(dialogs));
        // A desk monitor, whatever screen the test platform makes up.
        f->SetScreenAreas([] { return ScreenAreas{QRect(0, 0, 1920, 1200)}; });
        return f;
    }

    QString iniPath() const { return dir.file(QStringLiteral("USB_IO.ini")); }
    QString iniText() const { return QString::fromUtf8(dir.read(QStringLiteral("USB_IO.ini"))); }

    void show() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Shows the window and makes it the active one, as key presses need.
    void showActive() {
        show();
        QApplication::setActiveWindow(form.get());
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    bool called(const QString& call) const {
        return std::find(link.calls.begin(), link.calls.end(), call) != link.calls.end();
    }
    int countCalls(const QString& prefix) const {
        return static_cast<int>(
            std::count_if(link.calls.begin(), link.calls.end(),
                          [&](const QString& c) { return c.startsWith(prefix); }));
    }

    TempDir dir;
    FakeUsbIoWindowLink link;
    std::unique_ptr<TUSB_IO> form;
    std::vector<QString> messages;
    int beeps = 0;
};

}  // namespace orvex::test
