#include "engine/engine.h"

#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/engine_core.h"
#include "engine/thread_check.h"

namespace orvex {

namespace {
const int kMetaTypes = [] {
    qRegisterMetaType<orvex::LinkState>("orvex::LinkState");
    qRegisterMetaType<orvex::LinkHealth>("orvex::LinkHealth");
    qRegisterMetaType<orvex::ElementLengths>("orvex::ElementLengths");
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<orvex::PortNotices>("orvex::PortNotices");
    return 0;
}();

// Runs `task` on `core`'s thread and waits until it has returned. Standard atomics, mutex and
// condition around Qt's queued call rather than a blocking queued call: the thread sanitizer
// cannot see Qt's own hand-over of an event, and would take what this thread prepared for the
// task, and what the task left for it, for races.
void RunOnCoreThreadAndWait(EngineCore* core, const std::function<void()>& task) {
    static std::atomic<std::uint64_t> handOvers{0};
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    handOvers.fetch_add(1, std::memory_order_release);
    QMetaObject::invokeMethod(
        core,
        [&task, &mutex, &doneChanged, &done] {
            (void)handOvers.load(std::memory_order_acquire);
            task();
            const std::lock_guard lock(mutex);
            done = true;
            doneChanged.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex);
    doneChanged.wait(lock, [&] { return done; });
}
}  // namespace

Engine::Engine(const EngineOptions& options, QObject* parent)
    : QObject(parent), thread_(std::make_unique<QThread>()) {
    (void)kMetaTypes;
    thread_->setObjectName(QStringLiteral("orvex-engine"));
    core_ = new EngineCore(options);
    core_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, core_, &QObject::deleteLater);

    // Every report crosses to the GUI thread as a queued signal carrying copies; the port
    // changes of one mailbox drain as one, unpacked here in their order.
    connect(core_, &EngineCore::logLine, this, &Engine::logLine);
    connect(core_, &EngineCore::linkStateChanged, this, &Engine::linkStateChanged);
    connect(core_, &EngineCore::portTextChanged, this, &Engine::portTextChanged);
    connect(core_, &EngineCore::audioEnableChanged, this, &Engine::audioEnableChanged);
    connect(core_, &EngineCore::linkHealthChanged, this, &Engine::linkHealthChanged);
    connect(core_, &EngineCore::elementLengthsChanged, this, &Engine::elementLengthsChanged);
    connect(core_, &EngineCore::deviceListChanged, this, &Engine::deviceListChanged);
    connect(core_, &EngineCore::currentDeviceChanged, this, &Engine::currentDeviceChanged);
    connect(core_, &EngineCore::rememberedLineChanged, this, &Engine::rememberedLineChanged);
    connect(core_, &EngineCore::inputEnableChanged, this, &Engine::inputEnableChanged);
    connect(core_, &EngineCore::enableClickChanged, this, &Engine::enableClickChanged);
    connect(core_, &EngineCore::portViewChanged, this, &Engine::portViewChanged);
    connect(core_, &EngineCore::deviceInitDone, this, &Engine::deviceInitDone);
    connect(core_, &EngineCore::portsNoticed, this, [this](const PortNotices& notices) {
        for (const PortNotice& n : notices) {
            if (n.kind == PortNotice::Kind::View) {
                emit enableClickChanged(n.enableClick);
                emit portViewChanged(n.j1, n.j2);
            } else {
                emit rxPortJ1Changed(n.j1);
            }
        }
    });
    connect(core_, &EngineCore::queueAppended, this, &Engine::queueAppended);
    connect(core_, &EngineCore::queueDropped, this, &Engine::queueDropped);
    connect(core_, &EngineCore::queueCleared, this, &Engine::queueCleared);
    connect(core_, &EngineCore::langJpChanged, this, &Engine::langJpChanged);
}

Engine::~Engine() { Shutdown(); }

template <typename F>
void Engine::post(F&& f) {
    ORVEX_ON_OBJECT_THREAD();
    if (shutDown_ || core_ == nullptr) return;
    QMetaObject::invokeMethod(core_, std::forward<F>(f), Qt::QueuedConnection);
}

void Engine::Start(const UsbIoStartValues& usbio) {
    ORVEX_ON_OBJECT_THREAD();
    // A normal-priority thread: it decides no key state (see EngineCore).
    thread_->start();
    post([core = core_, usbio] { core->Start(usbio); });
}

void Engine::Shutdown() {
    ORVEX_ON_OBJECT_THREAD();
    if (shutDown_) return;
    if (thread_->isRunning()) {
        // What the close sequence did (the tone closed, the board released) is seen by
        // whoever owns those objects after this returns.
        RunOnCoreThreadAndWait(core_, [core = core_] { core->Shutdown(); });
        thread_->quit();
        thread_->wait();
    } else {
        delete core_;
    }
    core_ = nullptr;
    shutDown_ = true;
}

void Engine::HandOverReadyAction() {
    post([c = core_] { c->HandOverReadyAction(); });
}
void Engine::PrepareSidetone(int sampleRate, const QString& frequencyText, int volume) {
    post([c = core_, sampleRate, frequencyText, volume] {
        c->PrepareSidetone(sampleRate, frequencyText, volume);
    });
}
void Engine::SetKeyerControls(const KeyerControls& controls) {
    post([c = core_, controls] { c->SetKeyerControls(controls); });
}
void Engine::CalcKeyTiming(int speed, const QString& dotSpaceText, const QString& ratioText,
                           const QString& dashSpaceText) {
    post([c = core_, speed, dotSpaceText, ratioText, dashSpaceText] {
        c->CalcKeyTiming(speed, dotSpaceText, ratioText, dashSpaceText);
    });
}
void Engine::SetSwitches(const std::array<bool, 4>& sw) {
    post([c = core_, sw] { c->SetSwitches(sw); });
}
void Engine::SwitchClick(const std::array<bool, 4>& sw) {
    post([c = core_, sw] { c->SwitchClick(sw); });
}
void Engine::SetActiveTime(int ms) {
    post([c = core_, ms] { c->SetActiveTime(ms); });
}
void Engine::UpdateSideTone(const QString& f) {
    post([c = core_, f] { c->UpdateSideTone(f); });
}
void Engine::SetToneVolume(int v) {
    post([c = core_, v] { c->SetToneVolume(v); });
}
void Engine::SetServerTarget(const QString& ip, const QString& port) {
    post([c = core_, ip, port] { c->SetServerTarget(ip, port); });
}
void Engine::StartButtonClick(const QString& ip, const QString& port, const QString& id) {
    post([c = core_, ip, port, id] { c->StartButtonClick(ip, port, id); });
}
void Engine::StopButtonClick() {
    post([c = core_] { c->StopButtonClick(); });
}
void Engine::PowerSuspend() {
    post([c = core_] { c->PowerSuspend(); });
}
void Engine::PowerResume() {
    post([c = core_] { c->PowerResume(); });
}
void Engine::DevListBoxClick(int row) {
    post([c = core_, row] { c->DevListBoxClick(row); });
}
void Engine::SetDebugMode(bool on) {
    post([c = core_, on] { c->SetDebugMode(on); });
}
void Engine::J1Change(int bit, bool high) {
    post([c = core_, bit, high] { c->J1Change(bit, high); });
}
void Engine::DeviceInit() {
    post([c = core_] { c->DeviceInit(); });
}
void Engine::RequestPortView() {
    post([c = core_] { c->RequestPortView(); });
}
void Engine::QueueText(const QStringList& lines, const QString& cs, const QString& ws) {
    post([c = core_, lines, cs, ws] { c->QueueText(lines, cs, ws); });
}
void Engine::AbortSending() {
    post([c = core_] { c->AbortSending(); });
}
void Engine::ResetSender() {
    post([c = core_] { c->ResetSender(); });
}
void Engine::SetLangJp(bool t) {
    post([c = core_, t] { c->SetLangJp(t); });
}
void Engine::SetVirtualPaddleContact(int bit, bool closed) {
    // The virtual board's contacts are atomics: no need to queue behind a busy engine.
    if (core_ != nullptr) core_->SetVirtualPaddleContact(bit, closed);
}

bool Engine::RunOnEngineThread(const std::function<void(EngineCore&)>& task) {
    ORVEX_ON_OBJECT_THREAD();
    if (shutDown_ || core_ == nullptr || !thread_->isRunning()) return false;
    RunOnCoreThreadAndWait(core_,
                           [core = core_, &task] { core->RunExclusive([&] { task(*core); }); });
    return true;
}

}  // namespace orvex
