#include "app/orvex_application.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "app/app_log.h"
#include "app/keyboard_paddle.h"
#include "domain/files/extra_settings.h"
#include "domain/files/settings_folder.h"
#include "domain/link/pass_phrase_file.h"
#include "domain/logger/cwdaemon_request.h"
#include "domain/logger/listen_address.h"
#include "engine/api/keyboard_link.h"
#include "engine/api/keyer_link.h"
#include "engine/api/usb_io_window_link.h"
#include "engine/logger/logger_desk.h"
#include "platform/audio/sidetone.h"
#include "platform/audio/single_tone.h"
#include "platform/power/power_notices.h"
#include "platform/signals/signal_pipe.h"
#include "ui/controls/gx_button.h"
#include "ui/keyboard_window/key_input_form.h"
#include "ui/main_window/orvex_form.h"
#include "ui/usbio_window/usb_io_form.h"

namespace orvex {

namespace {

// The screenshot option waits this long for the first device check and the first port
// reports, so the pictures show a board in use rather than an empty list.
constexpr int kScreenshotSettleMs = 1500;

}  // namespace

EngineOptions EngineOptionsFor(const CommandLineOptions& options) {
    EngineOptions engine;
    engine.virtualBoard = options.virtualBoard;
    engine.paddleScript = options.paddleScript;
    engine.realHid = true;
    return engine;
}

OrvexApplication::OrvexApplication(const CommandLineOptions& options, QObject* parent)
    : OrvexApplication(options, EngineOptionsFor(options), parent) {}

OrvexApplication::OrvexApplication(const CommandLineOptions& options,
                                   const EngineOptions& engineOptions, QObject* parent)
    : QObject(parent), options_(options), engineOptions_(engineOptions) {}

OrvexApplication::~OrvexApplication() {
    // Normally the main window's close has done all of this; a program torn down without it
    // (a test, an exception) still stops the engine before its windows disappear.
    if (main_ != nullptr) main_->removeEventFilter(this);
    loggers_.reset();
    paddle_.reset();
    if (engine_ != nullptr) engine_->Shutdown();
}

void OrvexApplication::Start() {
    if (started_) return;
    started_ = true;

    // First, so that a signal during the start is kept and handled once the loop runs.
    if (handleSignals_) StartSignals();

    settingsFolder_ = orvex::SettingsFolder(options_.configDir);
    qCDebug(lcApp) << "settings folder" << settingsFolder_;
    ConfigureSidetone();
    engineOptions_.linkKeyFile =
        IniFilename(settingsFolder_, QLatin1String(link::kLinkKeyFileName));

    engine_ = std::make_unique<Engine>(engineOptions_);

    // The main window first: it only moves to its stored position now. The handlers its
    // construction runs find no secondary windows and do nothing that needs them.
    main_ = std::make_unique<TOrvexForm>(engine_->Keyer(),
                                         IniFilename(settingsFolder_, kMainIniFileName));

    // The USB-IO window reads its settings; the engine starts on them. The engine holds the
    // first device check back until the main window's show hands over the ready action.
    usbio_ = std::make_unique<TUSB_IO>(
        engine_->UsbIo(), IniFilename(settingsFolder_, kUsbIoIniFileName), main_.get());
    engine_->Start(usbio_->StartValues());

    // The keyboard window reads its settings and queues its request to be shown.
    keyboard_ = std::make_unique<TKeyInputForm>(engine_->Keyboard(),
                                                IniFilename(settingsFolder_, kKeyBoardIniFileName));

    WireWindows();
    if (options_.virtualBoard) StartPaddle();
    StartPowerNotices();
    if (options_.connectAtStart) ConnectWhenReady();

    // Whole-program tests wait for this line before they signal the process.
    connect(&engine_->UsbIo(), &UsbIoWindowLink::currentDeviceChanged, this, [](bool, bool ready) {
        if (ready) qCDebug(lcApp) << "board ready";
    });

    // The start proper: the first show loads the settings and hands over the ready action.
    // The keyboard window's queued request is handled only after this, by the event loop.
    main_->show();
    qCDebug(lcApp) << "main window shown";
    // After the show, which loads the operator's speed: a logger reads it from the start.
    StartLoggers();

    if (!options_.screenshotDir.isEmpty()) TakeScreenshots();
}

void OrvexApplication::ConfigureSidetone() {
    // Before anything uses the sidetone: its output is chosen when it is first built.
    const QString path = IniFilename(settingsFolder_, QLatin1String(kExtraIniFileName));
    CreateExtraSettingsIfMissing(path);
    QStringList problems;
    const ExtraSettings extra = LoadExtraSettings(path, &problems);
    for (const QString& problem : problems)
        std::fprintf(stderr, "orvex: %s\n", qPrintable(problem));
    AudioOutputOptions audio;
    audio.device = options_.sidetoneOutput.value_or(extra.Output).toStdString();
    audio.latencyFrames = options_.sidetoneLatency.value_or(extra.LatencyFrames);
    const int rampMs = options_.sidetoneRiseFall.value_or(extra.RiseFallMs);
    engineOptions_.receive.enabled = options_.receiveAudio.value_or(extra.ReceiveEnabled);
    engineOptions_.receive.volume = options_.receiveVolume.value_or(extra.ReceiveVolume);
    engineOptions_.receive.muteWhileKeying =
        options_.receiveMute.value_or(extra.ReceiveMuteWhileKeying);
    engineOptions_.receive.hangMs = options_.receiveHangMs.value_or(extra.ReceiveHangMs);
    if (engineOptions_.sidetone != nullptr)
        engineOptions_.sidetone->SetRampMs(rampMs);
    else
        SetSingleToneOptions(audio, rampMs);
}

void OrvexApplication::WireWindows() {
    main_->SetSecondaryWindows(usbio_.get(), keyboard_.get());
    // Whether the tone has a sound output is told on the main window's sidetone box.
    connect(&engine_->Keyer(), &KeyerLink::sidetoneOutputChanged, main_.get(),
            &TOrvexForm::SetSidetoneOutput);
    // At its first showing without a stored place, the keyboard window opens next to the main
    // window, leaving its title bar and connect buttons in view.
    keyboard_->SetPlacementAnchor(
        [this] { return main_ != nullptr ? main_->PlacementAnchor() : WindowAnchor{}; });
    connect(keyboard_.get(), &TKeyInputForm::showRequested, main_.get(),
            &TOrvexForm::WMShowKeyboard);
    connect(keyboard_.get(), &TKeyInputForm::formClosed, main_.get(),
            &TOrvexForm::KeyboardWindowClosed);
    // The main window's close ends the program.
    main_->installEventFilter(this);
}

bool OrvexApplication::eventFilter(QObject* watched, QEvent* event) {
    if (watched == main_.get() && event->type() == QEvent::Close && !closedReported_) {
        // The filter runs before the window's own close handler (engine shutdown, settings,
        // the other two windows); the queued report reaches the program after all of that.
        closedReported_ = true;
        // No logger keys past the close.
        if (loggers_ != nullptr) loggers_->Stop();
        if (paddle_ != nullptr) paddle_->ReleaseAll();
        QMetaObject::invokeMethod(
            this, [this] { emit mainWindowClosed(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void OrvexApplication::StartLoggers() {
    const ExtraSettings extra =
        LoadExtraSettings(IniFilename(settingsFolder_, QLatin1String(kExtraIniFileName)));
    LoggerListeners::Config config;
    QStringList lines;
    const auto address = [&](const QString& text, int defaultPort, const char* what) {
        QString why;
        std::optional<ListenAddress> a = ParseListenAddress(text, defaultPort, &why);
        if (!a && !why.isEmpty())
            lines << QStringLiteral("orvex: %1=%2 in %3 is not [ADDR:]PORT: %4")
                         .arg(QLatin1String(what), text, QLatin1String(kExtraIniFileName), why);
        return a;
    };
    config.cwdaemon =
        address(options_.cwdaemon.value_or(extra.Cwdaemon), kDefaultCwdaemonPort, "Cwdaemon");
    config.rigctld =
        address(options_.rigctld.value_or(extra.Rigctld), kDefaultRigctldPort, "Rigctld");
    if (config.cwdaemon || config.rigctld) {
        loggers_ = std::make_unique<LoggerListeners>();
        lines << loggers_->Start(config);
        LoggerDesk* const desk = loggers_->Desk();
        const int position = main_->Controls().Speed->value();
        QMetaObject::invokeMethod(desk, [desk, position] { desk->SetSpeedPosition(position); });
        WireLoggers(desk);
    }
    for (const QString& line : lines) std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

void OrvexApplication::WireLoggers(LoggerDesk* desk) {
    // What a logger asks for is done on this thread, as the operator's own controls would do
    // it, and in the order it was asked: a speed set before a text is in force for that text.
    connect(desk, &LoggerDesk::textRequested, this, [this](const QString& text, int steps) {
        engine_->Keyboard().QueueLoggerText(text, keyboard_->CharSpace()->currentText(),
                                            keyboard_->WordSpace()->currentText(), steps);
    });
    connect(desk, &LoggerDesk::abortRequested, this, [this] { engine_->Keyboard().AbortNow(); });
    connect(desk, &LoggerDesk::tuneRequested, this,
            [this](int seconds) { engine_->Keyboard().Tune(seconds); });
    connect(desk, &LoggerDesk::speedRequested, this, [this](int wpm) {
        // The speed bar moves (and its change computes the lengths), so the operator sees the
        // logger's speed, and it is kept as the operator's own setting.
        main_->Controls().Speed->setValue(SpeedPositionForWpm(wpm));
    });
    connect(desk, &LoggerDesk::toneRequested, this, [this](int hz) {
        // For this run only: the frequency list and the saved settings stay the operator's.
        if (hz == 0) {
            engine_->Keyer().SetToneVolume(0);
            return;
        }
        engine_->Keyer().UpdateSideTone(hz == LoggerDesk::kOperatorsTone
                                            ? main_->Controls().ComboBox1->currentText()
                                            : QString::number(hz));
        engine_->Keyer().SetToneVolume(main_->Controls().Volume->value());
    });
    connect(&engine_->Keyboard(), &KeyboardLink::senderIdle, desk,
            [desk](int texts) { desk->SenderIdle(texts); });
    connect(main_->Controls().Speed, &QScrollBar::valueChanged, desk,
            [desk](int position) { desk->SetSpeedPosition(position); });
}

void OrvexApplication::StartPaddle() {
    paddle_ = std::make_unique<KeyboardPaddle>(
        [this] {
            KeyboardPaddle::Bits bits;
            if (main_ != nullptr) {
                bits.dot = main_->DotIO();
                bits.dash = main_->DashIO();
            }
            return bits;
        },
        [this](int bit, bool closed) {
            if (engine_ != nullptr) engine_->SetVirtualPaddleContact(bit, closed);
        },
        [this] { return PaddleMayKey(main_.get()); });
    paddle_->Install();
}

void OrvexApplication::StartPowerNotices() {
    power_ = std::make_unique<PowerNotices>();
    connect(power_.get(), &PowerNotices::suspend, this, [this] {
        qCDebug(lcApp) << "suspend notice";
        if (paddle_ != nullptr) paddle_->ReleaseAll();
        engine_->PowerSuspend();
    });
    connect(power_.get(), &PowerNotices::resume, this, [this] {
        qCDebug(lcApp) << "resume notice";
        engine_->PowerResume();
    });
    QString why;
    if (!power_->Subscribe(&why)) qCDebug(lcApp).noquote() << why;
}

void OrvexApplication::StartSignals() {
    // SIGINT, SIGTERM and SIGHUP (the terminal or the session going away) close the main window
    // exactly as its "終了" button does, so the settings are saved.
    signals_ = std::make_unique<SignalPipe>(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP});
    connect(signals_.get(), &SignalPipe::received, this, [this](int number) {
        qCDebug(lcApp) << "signal" << number << "closes the main window";
        CloseMainWindow();
    });
}

void OrvexApplication::ConnectWhenReady() {
    // Pressing "接続" before the board is ready is refused by the link, so the press waits
    // for the first report of a ready board.
    auto pressed = std::make_shared<bool>(false);
    connect(&engine_->UsbIo(), &UsbIoWindowLink::currentDeviceChanged, this,
            [this, pressed](bool, bool ready) {
                if (!ready || *pressed || main_ == nullptr || !main_->isVisible()) return;
                *pressed = true;
                main_->Controls().StartButton->Press();
            });
}

void OrvexApplication::CloseMainWindow() {
    if (main_ != nullptr) main_->CloseButtonClick();
}

void OrvexApplication::TakeScreenshots() {
    QTimer::singleShot(kScreenshotSettleMs, this, [this] {
        main_->GxButton3Click();  // the USB-IO window, centred over the main window
        if (!keyboard_->isVisible()) keyboard_->show();
        // One more moment for the USB-IO window's port report after its show.
        QTimer::singleShot(kScreenshotSettleMs / 3, this, [this] {
            QDir().mkpath(options_.screenshotDir);
            const QDir dir(options_.screenshotDir);
            const struct {
                QWidget* window;
                const char* name;
            } shots[] = {
                {main_.get(), "main-window.png"},
                {usbio_.get(), "usb-io-window.png"},
                {keyboard_.get(), "keyboard-window.png"},
            };
            for (const auto& shot : shots) {
                const QString path = dir.filePath(QLatin1String(shot.name));
                if (!shot.window->grab().save(path))
                    std::fprintf(stderr, "orvex: cannot write %s\n", qPrintable(path));
                else
                    std::printf("%s\n", qPrintable(path));
            }
            std::fflush(stdout);
            CloseMainWindow();
        });
    });
}

}  // namespace orvex
