// Where the USB-IO window opens, how the keys walk it, and how it reads: its boxes titled as
// the window, its level selectors legible while they only show the board.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>

#include "ui/focus_walk.h"
#include "ui/modal_box.h"
#include "usb_io_form_fixture.h"

namespace orvex::test {
namespace {

const QRect kDesk(0, 0, 1920, 1200);
const QRect kLaptop(0, 0, 1366, 768);

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double Luminance(QColor c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double Contrast(QColor a, QColor b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class UsbIoPlace : public UsbIoFormFixture {
protected:
    // The main window, frameless, 1208 × 550, at `at`.
    std::unique_ptr<QWidget> mainWindowAt(QPoint at) {
        auto main = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        main->setFixedSize(1208, 550);
        main->move(at);
        main->show();
        return main;
    }
};

TEST_F(UsbIoPlace, CentredOverTheMainWindowAndWhollyOnTheScreen) {
    struct Case {
        const char* what;
        QRect screen;
        QPoint main;
    };
    const Case cases[] = {
        {"desk, main window at the top", kDesk, {0, 0}},
        {"laptop, main window at the top", kLaptop, {0, 0}},
        {"desk, main window low", kDesk, {300, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto main = mainWindowAt(c.main);
        form = makeForm(main.get());
        const QRect screen = c.screen;
        form->SetScreenAreas([screen] { return ScreenAreas{screen}; });
        show();
        const QRect frame = form->frameGeometry();
        EXPECT_TRUE(c.screen.contains(frame)) << frame.x() << "," << frame.y();
        // Still centred across the main window: only the height had to give.
        EXPECT_NEAR(frame.center().x(), main->frameGeometry().center().x(), 1);
        form->close();
        // What is saved is on the screen too: the next run starts from a usable place.
        const UsbIoSettings saved = LoadUsbIoSettings(iniPath());
        EXPECT_GE(saved.Top, c.screen.top());
    }
}

TEST_F(UsbIoPlace, TabWalksTheWindowAndTheSelectorsJoinInDebugMode) {
    showActive();
    ExpectFocusCircle({form->DevListBox(), form->Edit2(), form->Button3(), form->CheckBox1(),
                       form->Button2(), form->Button1()});

    form->CheckBox1()->setChecked(true);  // debug: the twelve selectors can be set
    std::vector<QWidget*> order{form->DevListBox(), form->Edit2()};
    for (int n = 0; n < 8; ++n) order.push_back(form->J1b(n));
    for (int n = 0; n < 4; ++n) order.push_back(form->J2b(n));
    order.insert(order.end(),
                 {form->Button3(), form->CheckBox1(), form->Button2(), form->Button1()});
    ExpectFocusCircle(order);
}

TEST_F(UsbIoPlace, DisabledSelectorsShowTheLevelsLegibly) {
    show();
    emit link.portViewChanged(0x00, 0x0F);
    for (QComboBox* box : {form->J1b(0), form->J2b(3)}) {
        SCOPED_TRACE(qPrintable(box->objectName()));
        ASSERT_FALSE(box->isEnabled());
        const QImage image = box->grab().toImage();
        // The text is the darkest colour; the face (a gradient in some styles) the median.
        std::vector<QColor> pixels;
        for (int y = 3; y < image.height() - 3; ++y) {
            for (int x = 3; x < image.width() / 2; ++x) pixels.push_back(image.pixelColor(x, y));
        }
        auto byGrey = [](const QColor& a, const QColor& b) {
            return qGray(a.rgb()) < qGray(b.rgb());
        };
        std::sort(pixels.begin(), pixels.end(), byGrey);
        const QColor darkest = pixels.front();
        const QColor face = pixels[pixels.size() / 2];
        EXPECT_GE(Contrast(darkest, face), 4.5)
            << qPrintable(darkest.name()) << " on " << qPrintable(face.name());
    }
}

TEST_F(UsbIoPlace, MessageBoxesAreTitledAsTheWindow) {
    // A window with its own message box, as the program has it.
    TUSB_IO plain(link, iniPath());
    const ModalBox box = CaptureModalBox(
        [&] { emit link.deviceInitDone(false, QStringLiteral("WRITE ERROR: 書き込めません")); });
    EXPECT_EQ(box.title, QStringLiteral("USB-IO コントロール"));
    EXPECT_EQ(box.text, QStringLiteral("WRITE ERROR: 書き込めません"));
}

TEST_F(UsbIoPlace, TheDebugMarkIsSizedToItsText) {
    show();
    QStyleOptionButton option;
    option.initFrom(form->CheckBox1());
    const QRect mark = form->CheckBox1()->style()->subElementRect(QStyle::SE_CheckBoxIndicator,
                                                                  &option, form->CheckBox1());
    EXPECT_GE(mark.height(), 18);
}

}  // namespace
}  // namespace orvex::test
