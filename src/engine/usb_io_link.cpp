#include "engine/usb_io_link.h"

#include <QMetaObject>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/thread_check.h"

namespace orvex {

const QString UsbIoLink::kReadyLine = QStringLiteral("USBデバイスを使用できます");
const QString UsbIoLink::kNotReadyLine = QStringLiteral("USBデバイスを使用できません");
const QString UsbIoLink::kStoppedLine = QStringLiteral("停止しました");
const QString UsbIoLink::kInitialisedMessage =
    QStringLiteral("デバイスを初期化しました\r\nデバイスを抜き差ししてください。");

UsbIoLink::UsbIoLink(std::shared_ptr<HidController> controller, QObject* parent)
    : QObject(parent), controller_(std::move(controller)), tick_([this] { WatchTimerProc(); }) {}

UsbIoLink::~UsbIoLink() {
    controller_->SetDeviceChangeHandler({});
    tick_.StopAndJoin();
    if (currentDevice_ && currentDevice_->HasDataHandler()) RemoveDataHandler(currentDevice_);
    PublishWriteDevice(nullptr);
    for (auto& entry : devList_)
        if (entry.device) controller_->CheckIn(entry.device);
    devList_.clear();
    currentDevice_.reset();
}

void UsbIoLink::Start() {
    ORVEX_ON_OBJECT_THREAD();
    // Runs the device check in this object's thread; clearing the flag there lets the next
    // notice post a call again.
    auto postCheck = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                changePending_.store(false);
                HidCtlDeviceChange();
            },
            Qt::QueuedConnection);
    };
    controller_->SetDeviceChangeHandler([this, postCheck] {
        // Any thread. One pending call covers any number of notices.
        if (changePending_.exchange(true)) return;
        postCheck();
    });
    changePending_.store(true);
    postCheck();
}

void UsbIoLink::Log(const QString& line) {
    if (ParentMemo) ParentMemo(line);
}

void UsbIoLink::SetInputEnable(bool enable) {
    ORVEX_ON_OBJECT_THREAD();
    inputEnable_.store(enable);
    if (InputEnableChanged) InputEnableChanged(enable);
}

void UsbIoLink::SetTxBit(int bit, bool high) {
    if (bit < 0 || bit > 7) return;
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    if (high)
        TxPortJ1.fetch_or(mask);
    else
        TxPortJ1.fetch_and(static_cast<std::uint8_t>(~mask));
}

// --- Tick ---------------------------------------------------------------------------------

void UsbIoLink::WatchTimerStart() {
    ORVEX_ON_OBJECT_THREAD();
    tick_.Start(InTimer);
}

void UsbIoLink::WatchTimerStop() {
    ORVEX_ON_OBJECT_THREAD();
    tick_.Stop();
}

void UsbIoLink::WatchTimerProc() {
    if (FTimerEnable()) IOWrite(TxPortJ1.load());
}

// --- Writes -------------------------------------------------------------------------------

void UsbIoLink::PublishWriteDevice(std::shared_ptr<HidDevice> device) {
    writeDevice_.swap(device);
    writeTarget_.store(writeDevice_.get());
    ready_.store(writeDevice_ != nullptr);
    if (!device || device == writeDevice_) return;
    // `device` now holds the old one. Writes that began before the swap may still be using it;
    // later ones load the new pointer. Wait for the earlier ones (one report write at most)
    // before this holder lets go of it.
    const std::uint64_t started = writesStarted_.load();
    while (writesDone_.load() < started) std::this_thread::yield();
}

bool UsbIoLink::IOWrite(std::uint8_t J1) {
    int error = 0;
    writesStarted_.fetch_add(1);
    HidDevice* const target = writeTarget_.load();
    if (target == nullptr) {
        writesDone_.fetch_add(1);
        return false;
    }
    {
        ReportBuffer report;
        const int length = target->OutputReportByteLength();
        error = BuildPortReport(report, length, J1);
        if (error == 0 && !target->Write(report.data(), static_cast<std::size_t>(length), error) &&
            error == 0)
            error = EIO;
    }
    writesDone_.fetch_add(1);
    if (error != 0) return false;
    if (!InputEnable()) {
        // With input off nobody reads the board's answer: the write stands for it. The view is a
        // link-thread matter, so the refresh is posted (once until it has run).
        RxPortJ1.store(J1);
        if (J1 != BfPortJ1.load() && !refreshPending_.exchange(true))
            QMetaObject::invokeMethod(
                this, [this] { RefreshAfterWrite(); }, Qt::QueuedConnection);
    }
    return true;
}

void UsbIoLink::RefreshAfterWrite() {
    refreshPending_.store(false);
    const std::uint8_t j1 = RxPortJ1.load();
    if (j1 == BfPortJ1.load()) return;
    // Shown even in debug click mode, which stays on: the view takes in the J1 just written.
    if (UpdatePortView) UpdatePortView(j1, RxPortJ2.load());
    BfPortJ1.store(j1);
}

UsbIoLink::DeviceInitResult UsbIoLink::DeviceInit() {
    ORVEX_ON_OBJECT_THREAD();
    if (!currentDevice_) return {};
    ReportBuffer report;
    const int length = currentDevice_->OutputReportByteLength();
    int error = BuildInitReport(report, length);
    if (error == 0 &&
        !currentDevice_->Write(report.data(), static_cast<std::size_t>(length), error) &&
        error == 0)
        error = EIO;
    if (error == 0) return {DeviceInitResult::Outcome::Initialised, kInitialisedMessage};
    return {DeviceInitResult::Outcome::WriteError,
            QStringLiteral("WRITE ERROR: %1 (%2)")
                .arg(QString::fromLocal8Bit(std::strerror(error)))
                .arg(static_cast<unsigned>(error), 0, 16)};
}

// --- Input --------------------------------------------------------------------------------

void UsbIoLink::InstallDataHandler() {
    if (sink_ == nullptr) return;
    ReportSink* const sink = sink_;
    currentDevice_->SetDataHandler([sink](std::uint8_t, const std::uint8_t* data,
                                          std::size_t size) { sink->OnReport(data, size); });
}

void UsbIoLink::RemoveDataHandler(const std::shared_ptr<HidDevice>& device) {
    device->SetDataHandler({});
}

// --- Device list and readiness ------------------------------------------------------------

bool UsbIoLink::HidCtlEnumerate(const HidDeviceInfo& HidDev, int Idx) {
    ORVEX_ON_OBJECT_THREAD();
    devList_.push_back({GetDeviceLine(HidDev), controller_->CheckOutByIndex(Idx)});
    return true;
}

void UsbIoLink::HidCtlDeviceChange() {
    ORVEX_ON_OBJECT_THREAD();
    for (auto& entry : devList_)
        if (entry.device) controller_->CheckIn(entry.device);
    devList_.clear();
    const auto devices = controller_->Enumerate();
    for (int i = 0; i < static_cast<int>(devices.size()); ++i)
        if (!HidCtlEnumerate(devices[static_cast<std::size_t>(i)], i)) break;
    SetReady();
}

QStringList UsbIoLink::DeviceLines() const {
    ORVEX_ON_OBJECT_THREAD();
    QStringList lines;
    for (const auto& entry : devList_) lines << entry.line;
    return lines;
}

void UsbIoLink::ChooseDevice(const QString& line) {
    ORVEX_ON_OBJECT_THREAD();
    if (currentDevice_ && currentDevice_->HasDataHandler()) RemoveDataHandler(currentDevice_);
    rememberedLine_ = line;
    SetReady();
}

void UsbIoLink::SetReady() {
    ORVEX_ON_OBJECT_THREAD();
    std::shared_ptr<HidDevice> previous = std::move(currentDevice_);
    currentDevice_.reset();
    selected_ = -1;
    for (std::size_t i = 0; i < devList_.size(); ++i) {
        if (SameDeviceLine(devList_[i].line, rememberedLine_)) {
            selected_ = static_cast<int>(i);
            currentDevice_ = devList_[i].device;
            break;
        }
    }
    // An entry the controller would not check out has no device: not ready either.
    const bool ready =
        currentDevice_ && IsAcceptedBoard(currentDevice_->VendorID(), currentDevice_->ProductID());
    // A device that is no longer the current one must not keep feeding reports (it may still be
    // plugged in and checked out again, e.g. a second identical board now listed first).
    if (previous && previous != currentDevice_ && previous->HasDataHandler())
        RemoveDataHandler(previous);
    // The tick sees the outcome in one step: never a half-decided state, never a released device.
    PublishWriteDevice(ready ? currentDevice_ : nullptr);
    if (DeviceListChanged) DeviceListChanged(DeviceLines(), selected_);

    if (!ready) {
        DeviceFree();
        Log(kNotReadyLine);
        if (ReadyACtion) ReadyACtion();
        return;
    }
    if (currentDevice_ == previous && currentDevice_->HasDataHandler()) return;  // same, running
    Log(kReadyLine);
    if (ReadyACtion) ReadyACtion();
    InstallDataHandler();
    if (InputEnable()) WatchTimerStart();
}

void UsbIoLink::DeviceFree() {
    ORVEX_ON_OBJECT_THREAD();
    if (!currentDevice_) return;
    WatchTimerStop();
    if (currentDevice_->HasDataHandler()) RemoveDataHandler(currentDevice_);
    Log(kStoppedLine);
}

}  // namespace orvex
