#pragma once
// The USB-IO link: finds the chosen board among the HID devices, writes its J1 port on the tick
// and hands every input report to its report sink (the data plane, which steps the keying).
//
// Threads
//   - Link thread: the thread the UsbIoLink object lives on (the engine thread in the program,
//     the test thread in tests). Every member function and every hook runs there, except those
//     marked "any thread". Device-change notices reach it through queued calls (several
//     notices in a row are handled once).
//   - Tick thread: runs WatchTimerProc(), which writes the port report with TxPortJ1. It touches
//     only atomics and the device it is handed under a short lock (see IOWrite), so the link
//     thread never releases a device under a running write, and it never calls a hook: the
//     port-view refresh of the input-off path is posted to the link thread.
//   - Read threads (one per device with a handler, owned by the controller): hand each report
//     to the sink, on that thread.
//
// The hooks (ReadyACtion, ParentMemo, UpdatePortView, InputEnableChanged, DeviceListChanged)
// may be empty; they are called on the link thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid/hid_controller.h"
#include "platform/hid/usb_io_reports.h"
#include "platform/tick/tick_timer.h"

namespace orvex {

// Takes input reports on the thread that reads them (see UsbIoLink::SetReportSink).
class ReportSink {
public:
    virtual ~ReportSink() = default;
    // Data are the Size bytes behind the report ID. Called on the reading (or, for a board
    // that answers inside its write, the writing) thread; must not block.
    virtual void OnReport(const std::uint8_t* data, std::size_t size) = 0;
};

class UsbIoLink : public QObject {
    Q_OBJECT

public:
    // One entry of the device list: the device line and the device checked out for it (none when
    // the controller refused the check-out).
    struct DevListEntry {
        QString line;
        std::shared_ptr<HidDevice> device;
    };

    // What DeviceInit() asks the window to show.
    struct DeviceInitResult {
        enum class Outcome {
            NoDevice,     // no device chosen: nothing happened, nothing to show
            Initialised,  // show `message`, then close the window
            WriteError,   // show `message` ("WRITE ERROR: <reason> (<errno in hex>)"); stay open
        };
        Outcome outcome = Outcome::NoDevice;
        QString message;
    };

    // Texts of the log lines.
    static const QString kReadyLine;     // "USBデバイスを使用できます"
    static const QString kNotReadyLine;  // "USBデバイスを使用できません"
    static const QString kStoppedLine;   // "停止しました"
    static const QString kInitialisedMessage;

    // The controller must stay usable for the link's whole life (the link keeps it alive).
    explicit UsbIoLink(std::shared_ptr<HidController> controller, QObject* parent = nullptr);
    // Stops and joins the tick, removes the input handler, checks in every device. Calls no hook
    // (call DeviceFree() first for its log line).
    ~UsbIoLink() override;

    // Where input reports go: to `sink`, on the thread that reads them, with no hop to the link
    // thread; the sink takes in the levels and refreshes the port view. Set it before Start();
    // without one the board's reports are not read.
    void SetReportSink(ReportSink* sink) { sink_ = sink; }

    // Subscribes to device changes and posts the first one, which fills the device list and
    // readies the link once the link thread's event loop runs. Set the hooks before.
    void Start();

    // --- Operations -----------------------------------------------------------------------
    // Enables the tick (period InTimer ms); starts the tick thread unless one is alive.
    void WatchTimerStart();
    // Disables the tick: no write after this returns; the thread ends within one period.
    void WatchTimerStop();
    // Sends the initialisation report to CurrentDevice (accepted or not).
    DeviceInitResult DeviceInit();
    // Stops the link for CurrentDevice (tick and input handler), with the log line "停止しました".
    // Leaves Ready and CurrentDevice as they are. Nothing when there is no CurrentDevice.
    void DeviceFree();
    // Finds the remembered device line in the list, decides Ready, starts or stops the link and
    // reports the outcome (log line, ReadyACtion).
    void SetReady();
    // Writes one port report with J1; true when written. Not ready or failed: false. With
    // InputEnable false a successful write also sets
    // RxPortJ1 := J1 and, when that differs from BfPortJ1, posts a port-view refresh to the link
    // thread. Any thread; blocks for the write (one USB interrupt interval).
    bool IOWrite(std::uint8_t J1);

    // --- Handlers -------------------------------------------------------------------------
    // Appends the device's line to the list with the device checked out at Idx; true (go on).
    bool HidCtlEnumerate(const HidDeviceInfo& HidDev, int Idx);
    // Checks every listed device back in, rebuilds the list and runs SetReady.
    void HidCtlDeviceChange();
    // The tick procedure (tick thread): IOWrite(TxPortJ1) while FTimerEnable.
    void WatchTimerProc();

    // --- The device list (the window's list box) ------------------------------------------
    // The window's list choice: removes CurrentDevice's input handler (the tick goes on),
    // remembers `line` and runs SetReady.
    void ChooseDevice(const QString& line);
    const std::vector<DevListEntry>& DevList() const { return devList_; }
    QStringList DeviceLines() const;
    int SelectedIndex() const { return selected_; }  // -1: no entry matched
    // The remembered device line (shown read-only by the window, saved as "CurrentDevice").
    QString CurrentDeviceLine() const { return rememberedLine_; }
    void SetCurrentDeviceLine(const QString& line) { rememberedLine_ = line; }

    // --- State ----------------------------------------------------------------------------
    const std::shared_ptr<HidDevice>& CurrentDevice() const { return currentDevice_; }
    bool Ready() const { return ready_.load(); }              // any thread
    bool InputEnable() const { return inputEnable_.load(); }  // any thread
    // Stores the value and reports it through InputEnableChanged (the window captions its J2
    // group "INPUT" or "INPUT disable").
    void SetInputEnable(bool enable);
    bool FTimerEnable() const { return tick_.Enabled(); }  // any thread
    int LiveTickTimers() const { return tick_.LiveTimers(); }
    std::uint64_t TickCount() const { return tick_.Ticks(); }

    // J1 bit helpers: single atomic read-modify-writes, so the tick always reads a whole byte
    // and concurrent setters of different bits never lose each other's change. Any thread.
    void SetTxBit(int bit, bool high);
    void SetTxBit0(bool high) { SetTxBit(0, high); }

    bool EnableClick = false;               // the window's debug click mode: no port view
    std::atomic<std::uint8_t> TxPortJ1{0};  // J1 levels written on every tick
    std::atomic<std::uint8_t> RxPortJ1{0};  // J1 as last reported (or written, input off)
    std::atomic<std::uint8_t> RxPortJ2{0};  // J2 as last reported
    std::atomic<std::uint8_t> BfPortJ1{0};  // J1 the port view last took in
    std::atomic<std::uint8_t> BfPortJ2{0};  // J2 the port view last took in
    int InTimer = 5;                        // tick period in ms (1..10), read by WatchTimerStart

    // Hooks (link thread).
    std::function<void()> ReadyACtion;               // after every SetReady decision that reports
    std::function<void(const QString&)> ParentMemo;  // appends a log line
    std::function<void(std::uint8_t J1, std::uint8_t J2)> UpdatePortView;
    std::function<void(bool)> InputEnableChanged;
    std::function<void(const QStringList& lines, int selected)> DeviceListChanged;

private:
    void Log(const QString& line);
    void PublishWriteDevice(std::shared_ptr<HidDevice> device);
    void InstallDataHandler();
    void RemoveDataHandler(const std::shared_ptr<HidDevice>& device);
    void RefreshAfterWrite();

    std::shared_ptr<HidController> controller_;
    std::vector<DevListEntry> devList_;
    QString rememberedLine_;
    int selected_ = -1;
    std::shared_ptr<HidDevice> currentDevice_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> inputEnable_{false};

    // The device the tick writes to: CurrentDevice while Ready, else none. The link thread owns
    // it (writeDevice_) and publishes a plain pointer for the writers; IOWrite takes no lock.
    // A replaced device is released only after every write that may have loaded the old
    // pointer has returned: writers count their writes in and out, and the link thread waits
    // for the writes started before the swap (at most one report write) before letting go.
    std::shared_ptr<HidDevice> writeDevice_;
    std::atomic<HidDevice*> writeTarget_{nullptr};
    std::atomic<std::uint64_t> writesStarted_{0};
    std::atomic<std::uint64_t> writesDone_{0};
    ReportSink* sink_ = nullptr;

    std::atomic<bool> changePending_{false};
    std::atomic<bool> refreshPending_{false};

    TickTimer tick_;  // last: ends first
};

}  // namespace orvex
