// Where the windows open, against the screens operators have: a 1920×1200 desk monitor, a
// 1366×768 laptop, a panel along the top, two monitors, and a monitor that has gone since the
// positions were stored.
#include "ui/controls/window_placement.h"

#include <gtest/gtest.h>

namespace orvex::test {
namespace {

const QRect kDesk(0, 0, 1920, 1200);
const QRect kLaptop(0, 0, 1366, 768);
const QRect kFullHd(0, 0, 1920, 1080);
const QRect kDeskUnderPanel(0, 27, 1920, 1173);  // a 27-pixel panel along the top
const QRect kRightOfDesk(1920, 0, 1366, 768);    // a second monitor right of the desk
const QRect kBelowDesk(0, 1200, 1366, 768);      // a second monitor below it

const QSize kMain(1208, 550);
const QSize kUsbIo(1056, 668);
const QSize kKeyboard(1208, 614);

bool WhollyInsideOne(const QRect& frame, const ScreenAreas& screens) {
    for (const QRect& area : screens) {
        if (area.contains(frame)) return true;
    }
    return false;
}

TEST(PlaceInside, KeepsWhatFitsAndPullsInWhatDoesNot) {
    struct Case {
        const char* what;
        ScreenAreas screens;
        QRect frame;
        QPoint expected;
    };
    const Case cases[] = {
        {"stored on screen: kept", {kDesk}, QRect(QPoint(300, 200), kMain), {300, 200}},
        {"first start at the corner: kept", {kDesk}, QRect(QPoint(0, 0), kMain), {0, 0}},
        {"USB-IO centred over the main window at the top: pulled down to the top edge",
         {kDesk},
         QRect(QPoint(76, -59), kUsbIo),
         {76, 0}},
        {"past the bottom right corner", {kDesk}, QRect(QPoint(1000, 900), kKeyboard), {712, 586}},
        {"laptop: a desk position pulled in",
         {kLaptop},
         QRect(QPoint(500, 400), kKeyboard),
         {158, 154}},
        {"laptop: the USB-IO window centred over the main window",
         {kLaptop},
         QRect(QPoint(76, -59), kUsbIo),
         {76, 0}},
        {"laptop: the main window at the corner fits",
         {kLaptop},
         QRect(QPoint(0, 0), kMain),
         {0, 0}},
        {"full HD: the keyboard window stored low",
         {kFullHd},
         QRect(QPoint(0, 550), kKeyboard),
         {0, 466}},
        {"a panel at the top: the corner moves under it",
         {kDeskUnderPanel},
         QRect(QPoint(0, 0), kMain),
         {0, 27}},
        {"second monitor: a window on it is kept",
         {kDesk, kRightOfDesk},
         QRect(QPoint(2000, 100), kMain),
         {2000, 100}},
        {"second monitor: mostly on it, pulled in from its right edge",
         {kDesk, kRightOfDesk},
         QRect(QPoint(2400, 100), kMain),
         {2078, 100}},
        {"across both, mostly on the first: stays on the first",
         {kDesk, kRightOfDesk},
         QRect(QPoint(1000, 100), kMain),
         {712, 100}},
        {"the right monitor has gone: back on the desk",
         {kDesk},
         QRect(QPoint(2500, 100), kKeyboard),
         {712, 100}},
        {"a monitor left of the desk has gone",
         {kDesk},
         QRect(QPoint(-1500, 300), kKeyboard),
         {0, 300}},
        {"gone far away: the nearest remaining monitor takes it",
         {kDesk, kBelowDesk},
         QRect(QPoint(3000, 1500), kKeyboard),
         {712, 586}},
        {"larger than the screen: the title bar stays inside",
         {QRect(0, 0, 800, 600)},
         QRect(QPoint(100, 100), kUsbIo),
         {0, 0}},
        {"no screens known: left alone", {}, QRect(QPoint(5, -7), kMain), {5, -7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint placed = PlaceInside(c.frame, c.screens);
        EXPECT_EQ(placed, c.expected);
        if (!c.screens.empty() && c.screens.front().width() >= c.frame.width()) {
            EXPECT_TRUE(WhollyInsideOne(QRect(placed, c.frame.size()), c.screens));
        }
    }
}

TEST(ScreenFor, TheMostOverlappedScreenElseTheNearest) {
    const ScreenAreas two{kDesk, kRightOfDesk};
    EXPECT_EQ(ScreenFor(QRect(QPoint(100, 100), kMain), two), 0);
    EXPECT_EQ(ScreenFor(QRect(QPoint(2400, 100), kMain), two), 1);
    EXPECT_EQ(ScreenFor(QRect(QPoint(5000, 100), kMain), two), 1);   // right of both
    EXPECT_EQ(ScreenFor(QRect(QPoint(-5000, 100), kMain), two), 0);  // left of both
    EXPECT_EQ(ScreenFor(QRect(QPoint(0, 0), kMain), {}), -1);
}

// The main window's parts that must stay in view when the keyboard window opens over it, for a
// main window at `at`: the title bar and the connect and disconnect buttons.
std::vector<QRect> MainParts(QPoint at) {
    return {QRect(at, QSize(1208, 58)), QRect(at + QPoint(34, 270), QSize(150, 108))};
}

TEST(PlaceNextTo, BelowTheMainWindowWhereItFitsElseClearOfConnectAndTitle) {
    struct Case {
        const char* what;
        ScreenAreas screens;
        QPoint main;
        QPoint expected;
    };
    const Case cases[] = {
        {"desk: below", {kDesk}, {0, 0}, {0, 550}},
        {"desk under a panel: below", {kDeskUnderPanel}, {0, 27}, {0, 577}},
        {"full HD: as low as the screen allows, below the connect row",
         {kFullHd},
         {0, 0},
         {0, 466}},
        // 614 + 378 rows do not fit in 768: the keyboard window can only leave the buttons'
        // left part free, at the right edge of the screen, below the title bar.
        {"laptop: right and down as far as the screen goes", {kLaptop}, {0, 0}, {158, 154}},
        // Here either the buttons or part of the title bar must go under: the buttons win.
        {"desk, main window low and right: the title bar's left part gives way",
         {kDesk},
         {700, 500},
         {0, 156}},
        {"main window on the second monitor: the keyboard window follows it",
         {kDesk, kRightOfDesk},
         {1920, 0},
         {2078, 154}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect anchor(c.main, kMain);
        const std::vector<QRect> parts = MainParts(c.main);
        const QPoint placed = PlaceNextTo(anchor, parts, kKeyboard, c.screens);
        EXPECT_EQ(placed, c.expected);
        const QRect keyboard(placed, kKeyboard);
        EXPECT_TRUE(WhollyInsideOne(keyboard, c.screens));
        // Connect and disconnect can be clicked: the middles of both buttons stay in view.
        const QRect buttons = parts[1];
        EXPECT_FALSE(keyboard.contains(buttons.center().x(), buttons.top() + 20));
        EXPECT_FALSE(keyboard.contains(buttons.center().x(), buttons.bottom() - 20));
    }
}

TEST(PlaceNextTo, LaptopLeavesTheWholeTitleBarAndMostOfTheButtonsInView) {
    const std::vector<QRect> parts = MainParts({0, 0});
    const QRect keyboard(PlaceNextTo(QRect(QPoint(0, 0), kMain), parts, kKeyboard, {kLaptop}),
                         kKeyboard);
    EXPECT_EQ(CoveredShare(keyboard, {parts[0]}), 0.0);
    EXPECT_LT(CoveredShare(keyboard, {parts[1]}), 0.2);
}

TEST(CoveredShare, CountsEachPartByTheShareOfItThatIsHidden) {
    const std::vector<QRect> parts{QRect(0, 0, 100, 10), QRect(0, 100, 10, 10)};
    EXPECT_DOUBLE_EQ(CoveredShare(QRect(500, 500, 10, 10), parts), 0.0);
    EXPECT_DOUBLE_EQ(CoveredShare(QRect(0, 0, 50, 10), parts), 0.5);
    EXPECT_DOUBLE_EQ(CoveredShare(QRect(0, 0, 200, 200), parts), 2.0);
    EXPECT_DOUBLE_EQ(CoveredShare(QRect(0, 0, 50, 10), {QRect()}), 0.0);  // empty part
}

}  // namespace
}  // namespace orvex::test
