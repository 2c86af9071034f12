#pragma once
// Orvex's start-up and the wiring of its three windows.
//
// Start() does, in this order:
//   1. the engine (not started yet) with the command line's board options;
//   2. the main window "ORVEX V4.0", which moves to its stored position and nothing else;
//   3. the USB-IO window, hidden, with its settings read;
//   4. the engine's start with the USB-IO window's remembered device, J1 levels and tick
//      period; its first device check waits until the main window has handed over the ready
//      action;
//   5. the keyboard window, hidden, with its settings read; its request to be shown is queued;
//   6. the main window shown: its first show loads the rest of its settings, clears the log,
//      hands the ready action to the engine, prepares the sidetone and computes the timing.
// When the loop runs, the device check finds the board and the keyboard window's queued
// request shows it if "キーボード" is ticked.
//
// Closing the main window ("終了", the close box, SIGINT or SIGTERM) shuts the engine down,
// saves the settings and closes the other two windows; mainWindowClosed() then asks the
// program to end.

#include <QObject>
#include <QString>
#include <memory>

#include "app/command_line.h"
#include "engine/engine.h"
#include "engine/logger/logger_listeners.h"

namespace orvex {

class KeyboardPaddle;
class LoggerDesk;
class PowerNotices;
class SignalPipe;
class TKeyInputForm;
class TOrvexForm;
class TUSB_IO;

class OrvexApplication : public QObject {
    Q_OBJECT
public:
    // The program as the command line asks for it.
    explicit OrvexApplication(const CommandLineOptions& options, QObject* parent = nullptr);
    // With the engine's options given in full (tests: a stand-in controller, a capture
    // sidetone). The command line's board options are not applied on top; its --virtual-board
    // still decides the keyboard paddle.
    OrvexApplication(const CommandLineOptions& options, const EngineOptions& engineOptions,
                     QObject* parent = nullptr);
    ~OrvexApplication() override;

    // Creates the windows and shows the main window (see above). Call once, with a
    // QApplication, before the event loop runs.
    void Start();

    // Whether SIGINT, SIGTERM and SIGHUP close the main window. On by default; tests that build
    // more than one application in a process switch it off before Start().
    void SetHandleSignals(bool on) { handleSignals_ = on; }

    // Closes the main window exactly as "終了" does.
    void CloseMainWindow();

    QString SettingsFolder() const { return settingsFolder_; }
    Engine& engine() { return *engine_; }
    TOrvexForm* MainWindow() const { return main_.get(); }
    TUSB_IO* UsbIoWindow() const { return usbio_.get(); }
    TKeyInputForm* KeyboardWindow() const { return keyboard_.get(); }
    KeyboardPaddle* Paddle() const { return paddle_.get(); }  // null without the virtual board
    PowerNotices* Power() const { return power_.get(); }
    LoggerListeners* Loggers() const { return loggers_.get(); }  // null when none is enabled

signals:
    // The main window has closed: everything is saved and the engine is down.
    void mainWindowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WireWindows();
    void ConfigureSidetone();
    void StartPaddle();
    void StartPowerNotices();
    void StartSignals();
    void StartLoggers();
    void WireLoggers(LoggerDesk* desk);
    void ConnectWhenReady();
    void TakeScreenshots();

    CommandLineOptions options_;
    EngineOptions engineOptions_;
    QString settingsFolder_;
    bool handleSignals_ = true;
    bool started_ = false;
    bool closedReported_ = false;

    // Declared before the windows: they hold references to it and go first.
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<TOrvexForm> main_;
    std::unique_ptr<TUSB_IO> usbio_;
    std::unique_ptr<TKeyInputForm> keyboard_;
    std::unique_ptr<KeyboardPaddle> paddle_;
    std::unique_ptr<PowerNotices> power_;
    std::unique_ptr<SignalPipe> signals_;
    // Last, so that it goes first: no logger reaches a window or the engine being torn down.
    std::unique_ptr<LoggerListeners> loggers_;
};

// Engine options for the command line: the virtual board and its script as asked, real boards
// always listed.
EngineOptions EngineOptionsFor(const CommandLineOptions& options);

}  // namespace orvex
