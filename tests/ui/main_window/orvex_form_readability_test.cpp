// Text the operator can read everywhere the windows show it: disabled lists with enough
// contrast, and drop-downs, message boxes and file dialogs at the size of the windows' text.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "ui/controls/dark_theme.h"
#include "ui/keyboard_window/key_input_form.h"
#include "ui/main_window/orvex_form_fixture.h"
#include "ui/main_window/radio_group.h"
#include "ui/usbio_window/usb_io_form.h"

namespace orvex::test {
namespace {

// The contrast ratio of two colours, as the accessibility guidelines define it.
double Contrast(QRgb a, QRgb b) {
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(OrvexFormTest, DisabledTimingListsStayReadable) {
    start();
    c().ModeSw->setItemIndex(2);
    c().ModeSw->setItemIndex(0);  // through: the three timing lists are disabled
    for (QComboBox* box : {c().DotSpace, c().Ratio, c().DashSpace}) {
        SCOPED_TRACE(qPrintable(box->objectName()));
        ASSERT_FALSE(box->isEnabled());
        const QImage image = box->grab().toImage();
        // Inside the text's area only: the frame and the arrow are not text.
        QStyleOptionComboBox option;
        option.initFrom(box);
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        // The face (drawn as a gradient) is the median pixel of the field, by brightness; the
        // text's ink is the pixel that differs most from it.
        std::vector<QRgb> pixels;
        for (int y = field.top(); y <= field.bottom(); ++y)
            for (int x = field.left(); x <= field.right(); ++x) pixels.push_back(image.pixel(x, y));
        ASSERT_FALSE(pixels.empty());
        std::nth_element(pixels.begin(), pixels.begin() + pixels.size() / 2, pixels.end(),
                         [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
        const QRgb face = pixels[pixels.size() / 2];
        double best = 1.0;
        for (QRgb pixel : pixels) best = std::max(best, Contrast(pixel, face));
        EXPECT_GE(best, 4.5) << "face " << std::hex << face;
    }
}

TEST_F(OrvexFormTest, DropDownsAndBoxesUseTheWindowsTextSize) {
    start();
    const int windowSize = form->font().pixelSize();
    ASSERT_GE(windowSize, 24);
    for (QComboBox* box : form->findChildren<QComboBox*>()) {
        EXPECT_EQ(box->view()->font().pixelSize(), box->font().pixelSize())
            << qPrintable(box->objectName());
        EXPECT_GE(box->view()->font().pixelSize(), windowSize) << qPrintable(box->objectName());
    }

    // Every box the windows open: looked at while it is up, then closed.
    QWidget window;
    window.setWindowTitle(QStringLiteral("ORVEX V4.0"));
    const struct {
        const char* name;
        std::function<void()> open;
    } boxes[] = {
        {"main window error", [&] { StandardErrorBox()(&window, QStringLiteral("x")); }},
        {"keyboard window error",
         [&] { KeyInputFileDialogs::Standard().error(&window, QStringLiteral("x")); }},
        {"keyboard window open",
         [&] { KeyInputFileDialogs::Standard().open(&window, QDir::tempPath()); }},
        {"USB-IO window message",
         [] { UsbIoDialogs::Standard(QStringLiteral("t")).message(QStringLiteral("x")); }},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.name);
        int size = 0;
        QColor background;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            size = modal->font().pixelSize();
            background = modal->palette().color(QPalette::Window);
            modal->close();
        });
        box.open();
        EXPECT_GE(size, 24);
        EXPECT_EQ(background, DarkBackground());
    }
}

}  // namespace
}  // namespace orvex::test
