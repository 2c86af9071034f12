#pragma once
// The keying engine, as the windows and the program see it.
//
// No key state is decided on the GUI thread, so a dragged window, a modal dialog or a slow
// repaint cannot delay an element: every input report is stepped on the thread that receives
// it (see data_plane.h), and the engine thread runs the control plane (EngineCore). The
// windows talk to the engine only through the three window links of engine/api, which the
// engine implements itself (Keyer(), Keyboard(), UsbIo()): each call of a link is one queued
// call to the core (returns at once, runs on the engine thread in the order it was made), and
// each signal of a link is the core's own signal, queued to the GUI thread with a copy of its
// values. No window ever reads an engine object directly.
//
// A new keyer control is therefore a field of KeyerControls (engine/api), read by the data
// plane's step and set by the main window: the controls travel whole, and EngineCore publishes
// them with every other keying setting as one value (keyer_settings.h). Only ordered events are
// calls of their own: declared in engine/api/keyer_link.h, queued by the engine's end of the link
// (engine.cpp), done by EngineCore.
//
// Lifetime: construct on the GUI thread, call Start() once, Shutdown() once before destruction
// (the destructor calls it if it was not called). Shutdown() blocks until the engine thread
// has performed the close sequence and ended. The links live as long as the engine: windows
// that hold them go first.

#include <QObject>
#include <functional>
#include <memory>

#include "engine/api/engine_types.h"
#include "engine/engine_options.h"

class QThread;

namespace orvex {

class EngineCore;
class KeyboardLink;
class KeyerLink;
class UsbIoWindowLink;

class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(const EngineOptions& options, QObject* parent = nullptr);
    ~Engine() override;

    // Starts the engine thread and the HID controller. The first device check is queued so
    // that it runs only after the main window has handed over its ready action
    // (KeyerLink::HandOverReadyAction), exactly once.
    void Start(const UsbIoStartValues& usbio);

    // The close sequence, in order: ToneClose, WatchTimerStop, the keying stopped, InputEnable
    // off, the stop of the server link ("切断しました" when it was connected). Blocks until
    // done and the engine thread has ended; releases the board. Safe to call twice. After it,
    // the links' calls do nothing.
    void Shutdown();

    // The windows' links (GUI thread).
    KeyerLink& Keyer();
    KeyboardLink& Keyboard();
    UsbIoWindowLink& UsbIo();

    // ---- Power notices ----
    void PowerSuspend();  // DeviceFree, then the stop of the server link
    void PowerResume();   // SetReady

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

private:
    // The engine's ends of the three window links (engine.cpp).
    class KeyerEnd;
    class KeyboardEnd;
    class UsbIoEnd;

    // Queues `f(core)` on the engine thread; nothing after Shutdown.
    template <typename F>
    void Post(F&& f);

    std::unique_ptr<QThread> thread_;
    EngineCore* core_ = nullptr;  // lives on thread_
    bool shutDown_ = false;
    std::unique_ptr<KeyerEnd> keyer_;
    std::unique_ptr<KeyboardEnd> keyboard_;
    std::unique_ptr<UsbIoEnd> usbIo_;
};

}  // namespace orvex
