// The three windows as the operator first sees them, pixel for pixel: each is shown on fresh
// settings, grabbed, and compared with its picture under reference/. A change of layout,
// caption, font or colour shows up here even where no other test looks.
//
// The pictures hold for the fonts scripts/install-deps.sh installs (the Japanese sans serif
// and DejaVu); a machine with other fonts draws other glyphs. A change meant to alter a window
// renews its picture: ORVEX_WRITE_PICTURES=1 writes the windows as drawn now into reference/
// (look at them before committing). A failing comparison leaves the window as drawn in the
// test's output folder, beside the picture it should have matched.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>
#include <QWidget>

#include "ui/keyboard_window/form_fixture.h"
#include "ui/main_window/orvex_form_fixture.h"
#include "ui/usbio_window/usb_io_form_fixture.h"

namespace orvex::test {
namespace {

QString referencePath(const QString& name) {
    return QStringLiteral(ORVEX_PICTURES_DIR "/reference/%1.png").arg(name);
}

// What the operator sees of `window` once shown; grabbed before any event can run, so that no
// blinking text cursor or late repaint makes two runs differ.
QImage drawn(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Where the two pictures differ: the count of differing pixels and the rectangle around them.
struct Difference {
    qsizetype pixels = 0;
    QRect area;
};

Difference compare(const QImage& actual, const QImage& expected) {
    Difference d;
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            if (a[x] != e[x]) {
                ++d.pixels;
                d.area |= QRect(x, y, 1, 1);
            }
        }
    }
    return d;
}

void expectPicture(QWidget& window, const QString& name) {
    const QImage actual = drawn(window);
    ASSERT_FALSE(actual.isNull());
    if (qEnvironmentVariableIntValue("ORVEX_WRITE_PICTURES") != 0) {
        ASSERT_TRUE(actual.save(referencePath(name))) << referencePath(name).toStdString();
        GTEST_SKIP() << "written " << referencePath(name).toStdString();
    }
    const QImage expected = QImage(referencePath(name)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull()) << "no picture " << referencePath(name).toStdString();
    ASSERT_EQ(actual.size(), expected.size());
    const Difference d = compare(actual, expected);
    if (d.pixels != 0) {
        const QString saved = QDir::temp().filePath(QStringLiteral("orvex-%1-drawn.png").arg(name));
        actual.save(saved);
        ADD_FAILURE() << name.toStdString() << ": " << d.pixels << " pixels differ in "
                      << d.area.x() << "," << d.area.y() << " " << d.area.width() << "x"
                      << d.area.height() << "; drawn now: " << saved.toStdString();
    }
}

using MainWindowPicture = OrvexFormTest;
using UsbIoWindowPicture = UsbIoFormFixture;
using KeyboardWindowPicture = FormFixture;

TEST_F(MainWindowPicture, MatchesItsReference) {
    start();
    expectPicture(*form, QStringLiteral("main-window"));
}

TEST_F(UsbIoWindowPicture, MatchesItsReference) {
    show();
    expectPicture(*form, QStringLiteral("usb-io-window"));
}

TEST_F(KeyboardWindowPicture, MatchesItsReference) {
    form->show();
    expectPicture(*form, QStringLiteral("keyboard-window"));
}

}  // namespace
}  // namespace orvex::test
