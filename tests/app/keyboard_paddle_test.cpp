// The keyboard paddle: which Ctrl key is which on each platform, and that a contact is never
// left closed, whatever order the events come in.

#include "app/keyboard_paddle.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <utility>
#include <vector>

namespace orvex {
namespace {

QKeyEvent CtrlEvent(QEvent::Type type, quint32 scanCode, quint32 virtualKey,
                    bool autoRepeat = false, int key = Qt::Key_Control) {
    return QKeyEvent(type, key, Qt::NoModifier, scanCode, virtualKey, 0, QString(), autoRepeat);
}

TEST(ClassifyCtrlKey, KeysymsThenKeycodesThenNoNativeInformation) {
    const struct {
        int key;
        quint32 scanCode;
        quint32 virtualKey;
        CtrlKey expected;
    } cases[] = {
        {Qt::Key_Control, 37, 0xffe3, CtrlKey::Left},  // X11: keycode and keysym
        {Qt::Key_Control, 105, 0xffe4, CtrlKey::Right},
        {Qt::Key_Control, 0, 0xffe3, CtrlKey::Left},  // keysym alone (Wayland)
        {Qt::Key_Control, 0, 0xffe4, CtrlKey::Right},
        {Qt::Key_Control, 37, 0, CtrlKey::Left},  // keycode alone
        {Qt::Key_Control, 105, 0, CtrlKey::Right},
        {Qt::Key_Control, 0, 0, CtrlKey::Left},      // offscreen: no native information
        {Qt::Key_Control, 29, 0x11, CtrlKey::None},  // codes of another platform: no guess
        {Qt::Key_Shift, 50, 0xffe1, CtrlKey::None},  // Shift_L
        {Qt::Key_Alt, 64, 0xffe9, CtrlKey::None},
        {Qt::Key_A, 38, 0x61, CtrlKey::None},
        {Qt::Key_A, 0, 0, CtrlKey::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.scanCode << " " << c.virtualKey);
        const QKeyEvent e = CtrlEvent(QEvent::KeyPress, c.scanCode, c.virtualKey, false, c.key);
        EXPECT_EQ(ClassifyCtrlKey(e), c.expected);
    }
}

// The paddle watching the whole application, with a recording contact sink.
class KeyboardPaddleTest : public ::testing::Test {
protected:
    void SetUp() override {
        paddle_ = std::make_unique<KeyboardPaddle>(
            [this] { return bits_; },
            [this](int bit, bool closed) { calls_.emplace_back(bit, closed); });
        paddle_->Install();
    }

    void Send(QEvent::Type type, quint32 scanCode, quint32 keysym, bool autoRepeat = false) {
        QKeyEvent e = CtrlEvent(type, scanCode, keysym, autoRepeat);
        QApplication::sendEvent(&target_, &e);
    }
    void LeftDown() { Send(QEvent::KeyPress, 37, 0xffe3); }
    void LeftUp() { Send(QEvent::KeyRelease, 37, 0xffe3); }
    void RightDown() { Send(QEvent::KeyPress, 105, 0xffe4); }
    void RightUp() { Send(QEvent::KeyRelease, 105, 0xffe4); }

    using Calls = std::vector<std::pair<int, bool>>;
    KeyboardPaddle::Bits bits_;  // dot 3, dash 2
    Calls calls_;
    QLineEdit target_;  // any widget of the program
    std::unique_ptr<KeyboardPaddle> paddle_;
};

TEST_F(KeyboardPaddleTest, LeftCtrlIsTheDotRightCtrlTheDash) {
    LeftDown();
    EXPECT_EQ(paddle_->HeldMask(), 1u << 3);
    RightDown();
    EXPECT_EQ(paddle_->HeldMask(), (1u << 3) | (1u << 2));
    LeftUp();
    RightUp();
    EXPECT_EQ(calls_, (Calls{{3, true}, {2, true}, {3, false}, {2, false}}));
    EXPECT_EQ(paddle_->HeldMask(), 0u);
}

TEST_F(KeyboardPaddleTest, EventsSeenTwiceAndAutoRepeatsChangeNothing) {
    LeftDown();
    LeftDown();  // the same press seen again by the focus widget's parent
    Send(QEvent::KeyRelease, 37, 0xffe3, /*autoRepeat=*/true);
    Send(QEvent::KeyPress, 37, 0xffe3, /*autoRepeat=*/true);
    LeftUp();
    LeftUp();
    EXPECT_EQ(calls_, (Calls{{3, true}, {3, false}}));
}

// Records the key presses that reach it.
class KeyRecorder : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

TEST_F(KeyboardPaddleTest, EventsPassOnToTheWidget) {
    // Ctrl must still make shortcuts: the filter consumes nothing.
    KeyRecorder recorder;
    QKeyEvent ctrl = CtrlEvent(QEvent::KeyPress, 37, 0xffe3);
    QApplication::sendEvent(&recorder, &ctrl);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, 38, 0x61, 0x4);
    QApplication::sendEvent(&recorder, &a);
    EXPECT_EQ(recorder.keys, (std::vector<int>{Qt::Key_Control, Qt::Key_A}));
    EXPECT_EQ(calls_, (Calls{{3, true}}));
}

// The paddle as the program installs it: keying only from the main window, away from text.
TEST(KeyboardPaddlePlace, ShortcutsAndTypingInEitherWindowKeyNothing) {
    QWidget mainWindow;
    auto* button = new QPushButton(QStringLiteral("接続"), &mainWindow);
    auto* address = new QLineEdit(&mainWindow);
    address->move(0, 40);
    QWidget keyboardWindow;
    auto* memo = new QPlainTextEdit(&keyboardWindow);
    int saves = 0;
    auto* save = new QAction(&keyboardWindow);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    keyboardWindow.addAction(save);
    QObject::connect(save, &QAction::triggered, [&] { ++saves; });

    std::vector<std::pair<int, bool>> calls;
    KeyboardPaddle paddle([] { return KeyboardPaddle::Bits{}; },
                          [&](int bit, bool closed) { calls.emplace_back(bit, closed); },
                          [&] { return PaddleMayKey(&mainWindow); });
    paddle.Install();

    const struct {
        const char* name;
        QWidget* window;
        QWidget* focus;
        Qt::Key withCtrl;  // the key typed while Ctrl is down (Key_unknown: Ctrl alone)
        bool keys;
    } cases[] = {
        {"main window, Ctrl alone on a button", &mainWindow, button, Qt::Key_unknown, true},
        {"main window, Ctrl+A in the address", &mainWindow, address, Qt::Key_A, false},
        {"main window, Ctrl alone in the address", &mainWindow, address, Qt::Key_unknown, false},
        {"keyboard window, Ctrl+S in the memo", &keyboardWindow, memo, Qt::Key_S, false},
        {"keyboard window, Ctrl alone in the memo", &keyboardWindow, memo, Qt::Key_unknown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        c.window->show();
        QApplication::setActiveWindow(c.window);
        c.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
        c.focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.focus);
        // Without native key information (offscreen) a Ctrl press counts as Left Ctrl.
        if (c.withCtrl == Qt::Key_unknown) {
            QTest::keyPress(c.focus, Qt::Key_Control);
            QTest::keyRelease(c.focus, Qt::Key_Control);
        } else {
            QTest::keyClick(c.focus, c.withCtrl, Qt::ControlModifier);
        }
        if (c.keys) {
            EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{3, true}, {3, false}}));
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(paddle.HeldMask(), 0u);
        c.window->hide();
    }
    EXPECT_EQ(saves, 1);  // the shortcut itself still works
}

TEST_F(KeyboardPaddleTest, BitsAreTakenAtThePressAndKeptUntilTheRelease) {
    bits_ = {1, 0};
    LeftDown();
    bits_ = {3, 2};  // the settings change while the key is down
    LeftUp();
    RightDown();
    RightUp();
    EXPECT_EQ(calls_, (Calls{{1, true}, {1, false}, {2, true}, {2, false}}));
}

TEST_F(KeyboardPaddleTest, BothKeysOnOneBitHoldItUntilBothAreUp) {
    bits_ = {2, 2};
    LeftDown();
    RightDown();
    LeftUp();
    EXPECT_EQ(paddle_->HeldMask(), 1u << 2);
    RightUp();
    EXPECT_EQ(calls_, (Calls{{2, true}, {2, false}}));
}

TEST_F(KeyboardPaddleTest, BitOutsideThePortClosesNothing) {
    bits_ = {9, -1};
    LeftDown();
    RightDown();
    LeftUp();
    RightUp();
    EXPECT_TRUE(calls_.empty());
}

TEST_F(KeyboardPaddleTest, LosingTheKeyboardOpensEveryContact) {
    LeftDown();
    RightDown();
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_EQ(paddle_->HeldMask(), 0u);
    EXPECT_EQ(calls_, (Calls{{3, true}, {2, true}, {2, false}, {3, false}}));
    // The release that finally arrives (at another program, or late) finds nothing to open.
    LeftUp();
    RightUp();
    EXPECT_EQ(calls_.size(), 4u);
}

TEST_F(KeyboardPaddleTest, NoWindowOfOursWithTheKeyboardOpensEveryContact) {
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    LeftDown();
    window.close();  // the keyboard goes to no window of ours
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }));
    EXPECT_EQ(paddle_->HeldMask(), 0u);
    EXPECT_EQ(calls_, (Calls{{3, true}, {3, false}}));
}

TEST_F(KeyboardPaddleTest, DestroyingThePaddleOpensWhatItHolds) {
    LeftDown();
    paddle_.reset();
    EXPECT_EQ(calls_, (Calls{{3, true}, {3, false}}));
}

}  // namespace
}  // namespace orvex
