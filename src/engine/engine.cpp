#include "engine/engine.h"

#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/api/keyboard_link.h"
#include "engine/api/keyer_link.h"
#include "engine/api/usb_io_window_link.h"
#include "engine/engine_core.h"
#include "engine/thread_check.h"

namespace orvex {

namespace {
const int kMetaTypes = [] {
    qRegisterMetaType<orvex::LinkState>("orvex::LinkState");
    qRegisterMetaType<orvex::LinkHealth>("orvex::LinkHealth");
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<orvex::PortChanges>("orvex::PortChanges");
    return 0;
}();

// Runs `task` on `core`'s thread and waits until it has returned. Standard atomics, mutex and
// condition around Qt's queued call rather than a blocking queued call: the thread sanitizer
// cannot see Qt's own hand-over of an event, and would take what this thread prepared for the
// task, and what the task left for it, for races.
void RunOnCoreThreadAndWait(EngineCore* core, const std::function<void()>& task) {
    // The count itself is never used. The release here and the acquire in the task make the
    // caller's earlier writes visible to it; as each increment is a read-modify-write, the pairing
    // holds even if the task loads a later value.
    static std::atomic<std::uint64_t> handOvers{0};
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    handOvers.fetch_add(1, std::memory_order_release);
    // Capturing locals by reference works only because this function does not return before the
    // task is done. Called on the core's own thread it would wait forever, since that thread could
    // not reach the queued call.
    QMetaObject::invokeMethod(
        core,
        [&task, &mutex, &doneChanged, &done] {
            (void)handOvers.load(std::memory_order_acquire);
            task();
            // Notifying with the mutex held keeps the waiter from returning, and so destroying the
            // condition, before notify_one has finished.
            const std::lock_guard lock(mutex);
            done = true;
            doneChanged.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex);
    // The predicate covers a task that finished before the wait began, as well as spurious
    // wake-ups.
    doneChanged.wait(lock, [&] { return done; });
}
}  // namespace

// The main window's link: each call one queued call to the core.
class Engine::KeyerEnd final : public KeyerLink {
public:
    explicit KeyerEnd(Engine& engine) : engine_(engine) {}

    void HandOverReadyAction() override {
        engine_.Post([](EngineCore& c) { c.HandOverReadyAction(); });
    }
    void PrepareSidetone(int sampleRate, const QString& frequencyText, int volume) override {
        engine_.Post([=](EngineCore& c) { c.PrepareSidetone(sampleRate, frequencyText, volume); });
    }
    void SetKeyerControls(const KeyerControls& controls) override {
        engine_.Post([=](EngineCore& c) { c.SetKeyerControls(controls); });
    }
    void CalcKeyTiming(const KeyTimingChoice& choice) override {
        engine_.Post([=](EngineCore& c) { c.CalcKeyTiming(choice); });
    }
    void SetSwitches(const std::array<bool, 4>& sw4to7) override {
        engine_.Post([=](EngineCore& c) { c.SetSwitches(sw4to7); });
    }
    void SwitchClick(const std::array<bool, 4>& sw4to7) override {
        engine_.Post([=](EngineCore& c) { c.SwitchClick(sw4to7); });
    }
    void SetActiveTime(int milliseconds) override {
        engine_.Post([=](EngineCore& c) { c.SetActiveTime(milliseconds); });
    }
    void UpdateSideTone(const QString& frequencyText) override {
        engine_.Post([=](EngineCore& c) { c.UpdateSideTone(frequencyText); });
    }
    void SetToneVolume(int volume) override {
        engine_.Post([=](EngineCore& c) { c.SetToneVolume(volume); });
    }
    void SetServerTarget(const QString& ipText, const QString& portText) override {
        engine_.Post([=](EngineCore& c) { c.SetServerTarget(ipText, portText); });
    }
    void StartButtonClick(const QString& ipText, const QString& portText,
                          const QString& idText) override {
        engine_.Post([=](EngineCore& c) { c.StartButtonClick(ipText, portText, idText); });
    }
    void StopButtonClick() override {
        engine_.Post([](EngineCore& c) { c.StopButtonClick(); });
    }
    void Shutdown() override { engine_.Shutdown(); }

private:
    Engine& engine_;
};

// The keyboard window's link.
class Engine::KeyboardEnd final : public KeyboardLink {
public:
    explicit KeyboardEnd(Engine& engine) : engine_(engine) {}

    void QueueText(const QStringList& memoLines, const QString& charSpaceText,
                   const QString& wordSpaceText) override {
        engine_.Post([=](EngineCore& c) { c.QueueText(memoLines, charSpaceText, wordSpaceText); });
    }
    void AbortSending() override {
        engine_.Post([](EngineCore& c) { c.AbortSending(); });
    }
    void ResetSender() override {
        engine_.Post([](EngineCore& c) { c.ResetSender(); });
    }
    void SetLangJp(bool ticked) override {
        engine_.Post([=](EngineCore& c) { c.SetLangJp(ticked); });
    }
    void QueueLoggerText(const QString& text, const QString& charSpaceText,
                         const QString& wordSpaceText, int speedSteps) override {
        engine_.Post([=](EngineCore& c) {
            c.QueueLoggerText(text, charSpaceText, wordSpaceText, speedSteps);
        });
    }
    void AbortNow() override {
        engine_.Post([](EngineCore& c) { c.AbortNow(); });
    }
    void Tune(int seconds) override {
        engine_.Post([=](EngineCore& c) { c.Tune(seconds); });
    }

private:
    Engine& engine_;
};

// The USB-IO window's link.
class Engine::UsbIoEnd final : public UsbIoWindowLink {
public:
    explicit UsbIoEnd(Engine& engine) : engine_(engine) {}

    void DevListBoxClick(int row) override {
        engine_.Post([=](EngineCore& c) { c.DevListBoxClick(row); });
    }
    void SetDebugMode(bool checked) override {
        engine_.Post([=](EngineCore& c) { c.SetDebugMode(checked); });
    }
    void J1Change(int bit, bool high) override {
        engine_.Post([=](EngineCore& c) { c.J1Change(bit, high); });
    }
    void DeviceInit() override {
        engine_.Post([](EngineCore& c) { c.DeviceInit(); });
    }
    void RequestPortView() override {
        engine_.Post([](EngineCore& c) { c.RequestPortView(); });
    }

    // The port changes of one mailbox drain, unpacked in their order.
    void Notice(const PortChanges& notices) {
        for (const PortChange& n : notices) {
            if (n.kind == PortChange::Kind::View) {
                emit enableClickChanged(n.enableClick);
                emit portViewChanged(n.j1, n.j2);
            } else {
                emit rxPortJ1Changed(n.j1);
            }
        }
    }

private:
    Engine& engine_;
};

Engine::Engine(const EngineOptions& options, QObject* parent)
    : QObject(parent),
      thread_(std::make_unique<QThread>()),
      keyer_(std::make_unique<KeyerEnd>(*this)),
      keyboard_(std::make_unique<KeyboardEnd>(*this)),
      usbIo_(std::make_unique<UsbIoEnd>(*this)) {
    (void)kMetaTypes;
    thread_->setObjectName(QStringLiteral("orvex-engine"));
    core_ = new EngineCore(options);
    core_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, core_, &QObject::deleteLater);

    // Every report crosses to the GUI thread as the core's queued signal carrying copies,
    // straight onto the link that the window listens to.
    KeyerLink* const keyer = keyer_.get();
    connect(core_, &EngineCore::logLine, keyer, &KeyerLink::logLine);
    connect(core_, &EngineCore::linkStateChanged, keyer, &KeyerLink::linkStateChanged);
    connect(core_, &EngineCore::portTextChanged, keyer, &KeyerLink::portTextChanged);
    connect(core_, &EngineCore::audioEnableChanged, keyer, &KeyerLink::audioEnableChanged);
    connect(core_, &EngineCore::sidetoneOutputChanged, keyer, &KeyerLink::sidetoneOutputChanged);
    connect(core_, &EngineCore::linkHealthChanged, keyer, &KeyerLink::linkHealthChanged);

    UsbIoEnd* const usbIo = usbIo_.get();
    connect(core_, &EngineCore::deviceListChanged, usbIo, &UsbIoWindowLink::deviceListChanged);
    connect(core_, &EngineCore::currentDeviceChanged, usbIo,
            &UsbIoWindowLink::currentDeviceChanged);
    connect(core_, &EngineCore::rememberedLineChanged, usbIo,
            &UsbIoWindowLink::rememberedLineChanged);
    connect(core_, &EngineCore::inputEnableChanged, usbIo, &UsbIoWindowLink::inputEnableChanged);
    connect(core_, &EngineCore::enableClickChanged, usbIo, &UsbIoWindowLink::enableClickChanged);
    connect(core_, &EngineCore::portViewChanged, usbIo, &UsbIoWindowLink::portViewChanged);
    connect(core_, &EngineCore::deviceInitDone, usbIo, &UsbIoWindowLink::deviceInitDone);
    connect(core_, &EngineCore::portsNoticed, usbIo, &UsbIoEnd::Notice);

    KeyboardLink* const keyboard = keyboard_.get();
    connect(core_, &EngineCore::queueAppended, keyboard, &KeyboardLink::queueAppended);
    connect(core_, &EngineCore::queueDropped, keyboard, &KeyboardLink::queueDropped);
    connect(core_, &EngineCore::queueCleared, keyboard, &KeyboardLink::queueCleared);
    connect(core_, &EngineCore::langJpChanged, keyboard, &KeyboardLink::langJpChanged);
    connect(core_, &EngineCore::senderIdle, keyboard, &KeyboardLink::senderIdle);
}

Engine::~Engine() { Shutdown(); }

KeyerLink& Engine::Keyer() { return *keyer_; }
KeyboardLink& Engine::Keyboard() { return *keyboard_; }
UsbIoWindowLink& Engine::UsbIo() { return *usbIo_; }

template <typename F>
void Engine::Post(F&& f) {
    ORVEX_ON_OBJECT_THREAD();
    if (shutDown_ || core_ == nullptr) return;
    QMetaObject::invokeMethod(
        core_, [core = core_, f = std::forward<F>(f)] { f(*core); }, Qt::QueuedConnection);
}

void Engine::Start(const UsbIoStartValues& usbio) {
    ORVEX_ON_OBJECT_THREAD();
    // A normal-priority thread: it decides no key state (see EngineCore).
    thread_->start();
    Post([usbio](EngineCore& c) { c.Start(usbio); });
}

void Engine::Shutdown() {
    ORVEX_ON_OBJECT_THREAD();
    if (shutDown_) return;
    // The blocking call is queued behind every earlier post, so pending user actions run before
    // the close sequence.
    if (thread_->isRunning()) {
        // What the close sequence did (the tone closed, the board released) is seen by
        // whoever owns those objects after this returns.
        RunOnCoreThreadAndWait(core_, [core = core_] { core->Shutdown(); });
        thread_->quit();
        thread_->wait();
    } else {
        // Without a running thread no finished signal will come, so the core is deleted here,
        // along with any calls still queued for it.
        delete core_;
    }
    core_ = nullptr;
    shutDown_ = true;
}

void Engine::PowerSuspend() {
    Post([](EngineCore& c) { c.PowerSuspend(); });
}
void Engine::PowerResume() {
    Post([](EngineCore& c) { c.PowerResume(); });
}
void Engine::SetVirtualPaddleContact(int bit, bool closed) {
    // The virtual board's contacts are atomics: no need to queue behind a busy engine.
    if (core_ != nullptr) core_->SetVirtualPaddleContact(bit, closed);
}

bool Engine::RunOnEngineThread(const std::function<void(EngineCore&)>& task) {
    ORVEX_ON_OBJECT_THREAD();
    if (shutDown_ || core_ == nullptr || !thread_->isRunning()) return false;
    // Reports the core emits before the task are queued to this blocked thread, so their slots run
    // only after this call has returned to the event loop.
    RunOnCoreThreadAndWait(core_,
                           [core = core_, &task] { core->RunExclusive([&] { task(*core); }); });
    return true;
}

}  // namespace orvex
