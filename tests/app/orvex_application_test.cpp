// Start-up and wiring of the three windows on the real engine with the virtual board: the order
// of the start, the keyboard window's deferred show, the buttons and closes that tie the
// windows together, the power notices and the close order.

#include "app/orvex_application.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/keyboard_paddle.h"
#include "domain/files/settings_folder.h"
#include "engine/usb_io_link.h"
#include "platform/audio/capture_output.h"
#include "platform/audio/sidetone.h"
#include "platform/power/power_notices.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"
#include "ui/controls/gx_button.h"
#include "ui/keyboard_window/key_input_form.h"
#include "ui/keyboard_window/queue_memo.h"
#include "ui/main_window/orvex_form.h"
#include "ui/usbio_window/usb_io_form.h"

namespace orvex {
namespace {

constexpr int kCapMs = 10000;

// Records which of the watched windows closed, in order, and what "Orvex.ini" held then.
class CloseRecorder : public QObject {
public:
    explicit CloseRecorder(QString mainIni) : mainIni_(std::move(mainIni)) {}
    struct Close {
        QObject* window;
        QByteArray mainIni;
    };
    std::vector<Close> closes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            QFile f(mainIni_);
            closes.push_back({watched, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray()});
        }
        return false;
    }

private:
    QString mainIni_;
};

class OrvexApplicationTest : public ::testing::Test {
protected:
    void Start(bool virtualBoard = true, std::optional<QString> cwdaemon = {}) {
        CommandLineOptions options;
        options.configDir = dir_.path();
        options.virtualBoard = virtualBoard;
        options.cwdaemon = cwdaemon;
        EngineOptions engine;
        engine.virtualBoard = true;  // a board to find either way; the paddle follows `options`
        engine.realHid = false;
        engine.sidetone = &tone_;
        app_ = std::make_unique<OrvexApplication>(options, engine);
        app_->SetHandleSignals(false);
        app_->Start();
    }
    void WriteMainIni(const QByteArray& text) {
        ASSERT_TRUE(dir_.write(QString::fromLatin1(kMainIniFileName), text));
    }
    QString Log() const { return app_->MainWindow()->Controls().Memo1->toPlainText(); }
    bool WaitForLog(const QString& text) {
        return QTest::qWaitFor([&] { return Log().contains(text); }, kCapMs);
    }
    bool WaitBoardReady() { return WaitForLog(UsbIoLink::kReadyLine); }
    QCheckBox* KeyBoardSw() const { return app_->MainWindow()->Controls().KeyBoardSw; }

    test::TempDir dir_;
    Sidetone tone_{std::make_unique<CaptureOutput>()};
    std::unique_ptr<OrvexApplication> app_;  // after the tone: the engine switches it
};

TEST_F(OrvexApplicationTest, KeyboardWindowIsShownAfterTheMainWindowOnlyWhenTicked) {
    for (bool ticked : {true, false}) {
        SCOPED_TRACE(ticked);
        WriteMainIni(ticked ? "[KeyMode]\nKeyBoard=1\n" : "[KeyMode]\nKeyBoard=0\n");
        Start();
        // Start() returns with the main window shown and the other two still hidden: the
        // keyboard window's request waits for the event loop.
        EXPECT_TRUE(app_->MainWindow()->isVisible());
        EXPECT_FALSE(app_->UsbIoWindow()->isVisible());
        EXPECT_FALSE(app_->KeyboardWindow()->isVisible());
        EXPECT_EQ(KeyBoardSw()->isChecked(), ticked);

        // The first device check logs into a log the show has already cleared: it ran after
        // the show handed over the ready action.
        ASSERT_TRUE(WaitBoardReady()) << qPrintable(Log());
        EXPECT_EQ(app_->KeyboardWindow()->isVisible(), ticked);
        EXPECT_FALSE(app_->UsbIoWindow()->isVisible());
        app_->CloseMainWindow();
        app_.reset();
    }
}

TEST_F(OrvexApplicationTest, ButtonsAndClosesTieTheWindowsTogether) {
    Start();
    ASSERT_TRUE(WaitBoardReady());
    ASSERT_TRUE(app_->KeyboardWindow()->isVisible());

    // "USB-IO" on the main window shows the USB-IO window.
    app_->MainWindow()->Controls().GxButton3->Press();
    EXPECT_TRUE(app_->UsbIoWindow()->isVisible());

    // The keyboard window's own close unticks "キーボード" on the main window.
    app_->KeyboardWindow()->close();
    EXPECT_FALSE(KeyBoardSw()->isChecked());
    // And ticking it shows the window again.
    KeyBoardSw()->click();
    EXPECT_TRUE(app_->KeyboardWindow()->isVisible());
    app_->CloseMainWindow();
}

TEST_F(OrvexApplicationTest, ALoggerMovesTheSpeedBarAndQueuesIntoTheKeyboardWindow) {
    // No listener unless asked for.
    Start();
    EXPECT_EQ(app_->Loggers(), nullptr);
    app_->CloseMainWindow();
    app_.reset();

    Start(true, QStringLiteral("0"));
    ASSERT_TRUE(WaitBoardReady());
    ASSERT_NE(app_->Loggers(), nullptr);
    const quint16 port = app_->Loggers()->CwdaemonPort();
    ASSERT_NE(port, 0);
    test::UdpPeer logger;
    // 25 wpm is a dot of 48 ms: the bar's position.
    logger.SendTo(
        "\x1b"
        "225",
        port);
    QScrollBar* speed = app_->MainWindow()->Controls().Speed;
    EXPECT_TRUE(QTest::qWaitFor([&] { return speed->value() == 48; }, kCapMs)) << speed->value();
    // Out of cwdaemon's range: ignored, the bar stays.
    logger.SendTo(
        "\x1b"
        "299",
        port);
    // The text is prepared and shown in the keyboard window's queue, then answered once keyed.
    logger.SendTo("cq test^", port);
    QueueMemo* queue = app_->KeyboardWindow()->Memo2();
    EXPECT_TRUE(QTest::qWaitFor([&] { return queue->queuedText().endsWith(" TEST"); }, kCapMs))
        << qPrintable(queue->queuedText());
    const std::optional<test::Datagram> answer = logger.Receive(kCapMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes, "cq test\r\n");
    EXPECT_EQ(speed->value(), 48);
    // An exit request leaves the program running.
    logger.SendTo(
        "\x1b"
        "5",
        port);
    logger.SendTo("E^", port);
    const std::optional<test::Datagram> e = logger.Receive(kCapMs);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->bytes, "E\r\n");
    EXPECT_TRUE(app_->MainWindow()->isVisible());
    app_->CloseMainWindow();
    // The bar's speed is the operator's: saved with the main window's settings.
    EXPECT_TRUE(dir_.read(QString::fromLatin1(kMainIniFileName)).contains("\nSpeed=48\n"));
}

TEST_F(OrvexApplicationTest, CloseSavesTheMainSettingsThenClosesUsbIoThenKeyboard) {
    Start();
    ASSERT_TRUE(WaitBoardReady());
    app_->MainWindow()->GxButton3Click();
    ASSERT_TRUE(app_->UsbIoWindow()->isVisible());
    ASSERT_TRUE(app_->KeyboardWindow()->isVisible());

    CloseRecorder recorder(dir_.file(QString::fromLatin1(kMainIniFileName)));
    app_->UsbIoWindow()->installEventFilter(&recorder);
    app_->KeyboardWindow()->installEventFilter(&recorder);
    QSignalSpy closed(app_.get(), &OrvexApplication::mainWindowClosed);

    app_->CloseMainWindow();

    ASSERT_EQ(recorder.closes.size(), 2u);
    EXPECT_EQ(recorder.closes[0].window, app_->UsbIoWindow());
    EXPECT_EQ(recorder.closes[1].window, app_->KeyboardWindow());
    // The main settings were written before either window closed, with the keyboard still
    // ticked: its close unticks the box only afterwards.
    EXPECT_TRUE(recorder.closes[0].mainIni.contains("KeyBoard=1"));
    EXPECT_FALSE(KeyBoardSw()->isChecked());
    EXPECT_TRUE(dir_.read(QString::fromLatin1(kMainIniFileName)).contains("KeyBoard=1"));
    EXPECT_FALSE(dir_.read(QString::fromLatin1(kUsbIoIniFileName)).isEmpty());
    EXPECT_FALSE(dir_.read(QString::fromLatin1(kKeyBoardIniFileName)).isEmpty());
    EXPECT_FALSE(app_->MainWindow()->isVisible());

    // The program is told to end once the close is over, not during it.
    EXPECT_EQ(closed.count(), 0);
    ASSERT_TRUE(closed.wait(kCapMs));
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(OrvexApplicationTest, KeyboardPaddleOnlyWithTheVirtualBoardOnTheLoadedBits) {
    Start(/*virtualBoard=*/false);
    EXPECT_EQ(app_->Paddle(), nullptr);
    app_->CloseMainWindow();
    app_.reset();

    WriteMainIni("[KeyPort]\nJ2=1\n[DashPort]\nJ2=0\n");
    Start(/*virtualBoard=*/true);
    ASSERT_NE(app_->Paddle(), nullptr);
    ASSERT_TRUE(WaitBoardReady());
    // The keys key from the main window, away from its text fields; in the keyboard window a
    // Ctrl press is only Ctrl.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, 37, 0xffe3, 0);
    QApplication::setActiveWindow(app_->KeyboardWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(app_->KeyboardWindow()));
    QApplication::sendEvent(app_->KeyboardWindow(), &left);
    EXPECT_EQ(app_->Paddle()->HeldMask(), 0u);
    QApplication::setActiveWindow(app_->MainWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(app_->MainWindow()));
    app_->MainWindow()->Controls().StartButton->setFocus();
    QApplication::sendEvent(app_->MainWindow(), &left);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 0);
    QApplication::sendEvent(app_->MainWindow(), &right);
    EXPECT_EQ(app_->Paddle()->HeldMask(), (1u << 1) | (1u << 0));
    // The close opens the contacts before the engine goes down.
    app_->CloseMainWindow();
    EXPECT_EQ(app_->Paddle()->HeldMask(), 0u);
}

// A keying server in the test: answers the ID with "OK".
class OkServer {
public:
    OkServer() {
        peer_.OnDatagram([this](const test::Datagram& d) {
            if (d.bytes == "DEMO") peer_.SendTo("OK", d.fromPort);
        });
    }
    quint16 port() const { return peer_.port(); }

private:
    test::UdpPeer peer_;
};

TEST_F(OrvexApplicationTest, SuspendFreesTheBoardAndDropsTheLinkResumeFindsTheBoardOnly) {
    OkServer server;
    WriteMainIni("[TargetServer]\nIP=127.0.0.1\nPort=" + QByteArray::number(server.port()) +
                 "\nID=DEMO\n[KeyMode]\nKeyBoard=0\n");
    Start();
    ASSERT_TRUE(WaitBoardReady());
    app_->MainWindow()->Controls().StartButton->Press();
    ASSERT_TRUE(WaitForLog(QStringLiteral(">OK"))) << qPrintable(Log());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->MainWindow()->Controls().StartButton->Push(); },
                                kCapMs));

    ASSERT_NE(app_->Power(), nullptr);
    app_->Power()->PrepareForSleep(true);
    ASSERT_TRUE(WaitForLog(QStringLiteral("切断しました"))) << qPrintable(Log());
    const QString afterSuspend = Log();
    EXPECT_TRUE(afterSuspend.contains(UsbIoLink::kStoppedLine)) << qPrintable(afterSuspend);
    EXPECT_LT(afterSuspend.indexOf(UsbIoLink::kStoppedLine),
              afterSuspend.indexOf(QStringLiteral("切断しました")));

    app_->Power()->PrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Log().lastIndexOf(UsbIoLink::kReadyLine) > afterSuspend.size() - 1; }, kCapMs))
        << qPrintable(Log());
    // The operator presses "接続" again: the link stays down.
    EXPECT_FALSE(app_->MainWindow()->Controls().StartButton->Push());
    EXPECT_EQ(Log().count(QStringLiteral(">OK")), 1);
    app_->CloseMainWindow();
}

}  // namespace
}  // namespace orvex
