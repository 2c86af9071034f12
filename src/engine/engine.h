#pragma once
// The keying engine's façade for the windows.
//
// No key state is decided on the GUI thread, so a dragged window, a modal dialog or a slow
// repaint cannot delay an element: every input report is stepped on the thread that receives
// it (see data_plane.h), and the engine thread runs the control plane. The windows talk to the
// engine only through this class, from the GUI thread: each user action is a queued call
// (returns at once, runs on the engine thread in the order it was made), and everything a
// window shows arrives as a queued signal carrying a copy. No window ever reads an engine
// object directly.
//
// Lifetime: construct on the GUI thread, call Start() once, Shutdown() once before destruction
// (the destructor calls it if it was not called). Shutdown() blocks until the engine thread
// has performed the close sequence and ended.

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/api/engine_types.h"

class QThread;

namespace orvex {

class EngineCore;
class HidController;
class Sidetone;

// How the engine finds its board. The virtual board is listed in addition to real boards.
struct EngineOptions {
    bool virtualBoard = false;  // list the virtual USB-IO board
    QString paddleScript;       // drive the virtual board's J2 from this file (empty: none)
    bool realHid = true;        // enumerate real HID devices through hidapi

    // Test seams: a controller to use instead of hidapi and the virtual board, and a sidetone
    // to switch instead of the process-wide one (for a capture output).
    std::shared_ptr<HidController> controller;
    Sidetone* sidetone = nullptr;
    // How long the handshake waits for the server's reply, in ms; 0 or less: the normal wait.
    // Tests shorten it so that a silent server does not cost them the full wait.
    int handshakeTimeoutMs = 0;
    // The pass phrase file of an authenticated extended link (read at every start of the link;
    // empty or missing: no pass phrase).
    QString linkKeyFile;
    // Called on the engine thread after every keyer or sender step (one per input report),
    // whatever the step did. Tests count steps with it and pull a capture output in step with
    // the keying; it must not block.
    std::function<void()> afterKeyAction;
};

class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(const EngineOptions& options, QObject* parent = nullptr);
    ~Engine() override;

    // Starts the engine thread and the HID controller. The first device check is queued so
    // that it runs only after the main window has handed over its ready action
    // (HandOverReadyAction), exactly once.
    void Start(const UsbIoStartValues& usbio);

    // The close sequence, in order: ToneClose, WatchTimerStop, no KeyAction, InputEnable off,
    // the stop of the server link ("切断しました" when it was connected). Blocks until done and
    // the engine thread has ended; releases the board. Safe to call twice.
    void Shutdown();

    // ---- Main window: start-up ----
    // The show hands its ready action to the link and clears the link's KeyAction. The device
    // check queued by Start() runs after this.
    void HandOverReadyAction();
    // Prepares the sidetone (format, 1800 s tone, volume). Reports audioEnableChanged; on a
    // failure prints one line "<type>: <message>" on standard output.
    void PrepareSidetone(int sampleRate, const QString& frequencyText, int volume);

    // ---- Main window: controls ----
    void SetKeyerControls(const KeyerControls& controls);
    // CalcKeyTiming with the link's tick period; reports elementLengthsChanged.
    void CalcKeyTiming(int speed, const QString& dotSpaceText, const QString& ratioText,
                       const QString& dashSpaceText);
    void SetSwitches(const std::array<bool, 4>& sw4to7);  // ticks of Sw4OnOff..Sw7OnOff
    void SwitchClick(const std::array<bool, 4>& sw4to7);  // a switch click: one datagram
    void SetActiveTime(int milliseconds);
    void UpdateSideTone(const QString& frequencyText);  // frequency change: 10 s tone
    void SetToneVolume(int volume);                     // VolumeChange
    void SetServerTarget(const QString& ipText, const QString& portText);  // field edits
    void StartButtonClick(const QString& ipText, const QString& portText, const QString& idText);
    void StopButtonClick();

    // ---- Power notices ----
    void PowerSuspend();  // DeviceFree, then the stop of the server link
    void PowerResume();   // SetReady

    // ---- USB-IO window ----
    void DevListBoxClick(int row);      // choose a device line by its row
    void SetDebugMode(bool checked);    // CheckBox1Click
    void J1Change(int bit, bool high);  // J1bNChange: writes only in debug click mode
    void DeviceInit();                  // Button3Click; reports deviceInitDone
    void RequestPortView();             // FormShow: report the ports now (portViewChanged)

    // ---- Keyboard window ----
    // Button1Click: joins, prepares and queues the lines with the lengths copied now, and
    // installs the sender. Empty text does nothing.
    void QueueText(const QStringList& memoLines, const QString& charSpaceText,
                   const QString& wordSpaceText);
    void AbortSending();          // "中止": empties the queue only
    void ResetSender();           // the keyboard window was shown
    void SetLangJp(bool ticked);  // the operator ticked or unticked "和文"

    // ---- Virtual board ----
    // Keyboard paddle: close or open the contact on J2 bit `bit` of the virtual board.
    void SetVirtualPaddleContact(int bit, bool closed);

    // ---- Tests and diagnostics ----
    // Runs `task` on the engine thread, after every call queued before it, and waits until it
    // has returned. Lets a test look at the engine's objects (link, server link, sender) at a
    // well-defined point of the event order. Returns false, without running it, when the
    // engine thread is not running (before Start, after Shutdown). Never call it from the
    // engine thread itself.
    bool RunOnEngineThread(const std::function<void(EngineCore&)>& task);

signals:
    void logLine(const QString& line);              // main window log (Memo1)
    void linkStateChanged(orvex::LinkState state);  // start button look and caption
    void portTextChanged(const QString& text);      // Port field after a start
    void audioEnableChanged(bool enabled);
    void linkHealthChanged(const orvex::LinkHealth& health);
    void elementLengthsChanged(const orvex::ElementLengths& lengths);

    void deviceListChanged(const QStringList& lines, int selectedRow);
    void currentDeviceChanged(bool set, bool ready);   // CurrentDevice set / Ready
    void rememberedLineChanged(const QString& line);   // Edit2
    void inputEnableChanged(bool enabled);             // "INPUT" / "INPUT disable"
    void enableClickChanged(bool enabled);             // debug click mode (IOWrite may clear it)
    void portViewChanged(uint8_t rxJ1, uint8_t rxJ2);  // UpdatePortView request
    // DeviceInit's outcome: ok (show `message`, then close the window) or a write error
    // (show `message`, "WRITE ERROR: ...", stay open). Nothing when no device is chosen.
    void deviceInitDone(bool ok, const QString& message);
    void rxPortJ1Changed(uint8_t rxJ1);  // RxPortJ1, for the settings at close

    void queueAppended(const QString& text);  // Memo2: text added at the end
    void queueDropped(int count);             // Memo2: characters taken from the front
    void queueCleared();                      // Memo2 emptied
    void langJpChanged(bool ticked);          // the sender ticked "和文"

private:
    template <typename F>
    void post(F&& f);

    std::unique_ptr<QThread> thread_;
    EngineCore* core_ = nullptr;  // lives on thread_
    bool shutDown_ = false;
};

}  // namespace orvex
