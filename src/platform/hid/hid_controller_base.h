#pragma once
// Shared bookkeeping of our HID controllers: the enumeration list, check-out flags, device
// objects that live on while their device stays plugged in, and the per-device read thread.
// The hidapi controller and the virtual board differ only in how they scan, open, write and read.

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/hid/hid_controller.h"
#include "platform/realtime/pi_mutex.h"

namespace orvex {

class HidControllerBase;

class HidDeviceBase : public HidDevice {
public:
    HidDeviceBase(HidDeviceInfo info, std::string identity);
    // Subclasses call StopReader() in their own destructor, before their read source goes away.
    ~HidDeviceBase() override;

    const HidDeviceInfo& Info() const override { return info_; }
    void SetDataHandler(DataHandler handler) override;
    bool HasDataHandler() const override;

    // Identity of the physical device behind the object (path plus whatever tells a replugged
    // device apart); the controller keys its objects on it.
    const std::string& Identity() const { return identity_; }
    bool Plugged() const { return plugged_.load(); }
    // The device has gone (an enumeration missed it, or a read or write reported it gone).
    void MarkUnplugged();

protected:
    // Waits up to `timeoutMs` for one input report. Returns the number of data bytes (behind the
    // report ID) stored in `data`, 0 when nothing came in time, -1 when the device cannot be read
    // any more (the read thread then ends).
    virtual int ReadReport(std::uint8_t& reportId, std::uint8_t* data, std::size_t capacity,
                           int timeoutMs) = 0;
    // Makes a waiting ReadReport() return soon; the hidapi device simply relies on its timeout.
    virtual void WakeReader() {}
    void StopReader();

    // A device that answers inside Write() (the virtual board) hands its input reports to the
    // handler on the writing thread, once the write has done its work and holds no lock, instead
    // of queueing them for a read thread: the whole tick then runs on one thread. Such a device
    // returns true here and calls DeliverInline(); it gets no read thread. While the handler is
    // not open (no handler, checked in), reports wait in a small backlog, handed over when the
    // device is checked out again.
    virtual bool DeliversInline() const { return false; }
    void DeliverInline(std::uint8_t reportId, const std::uint8_t* data, std::size_t size);

private:
    friend class HidControllerBase;
    void SetCheckedOut(bool checkedOut, const HidControllerBase* owner);
    bool CheckedOut() const { return checkedOut_; }
    void UpdateReader();
    void ReaderLoop();

    const HidDeviceInfo info_;
    const std::string identity_;
    std::atomic<bool> plugged_{true};
    bool checkedOut_ = false;                   // link thread only
    const HidControllerBase* owner_ = nullptr;  // controller that checked it out
    DataHandler handler_;                       // changed only while no read thread runs
    std::thread reader_;
    std::atomic<bool> stopReader_{false};

    // Inline delivery: open while a handler is installed and the device is checked out; the
    // busy count lets StopReader() wait out a delivery in progress on another thread.
    struct Backlogged {
        std::uint8_t reportId = 0;
        std::uint8_t size = 0;
        std::array<std::uint8_t, 64> data{};
    };
    static constexpr std::size_t kBacklogLimit = 64;  // like hidraw's per-reader buffer
    std::atomic<bool> inlineOpen_{false};
    std::atomic<int> inlineBusy_{0};
    PiMutex backlogMutex_;  // only taken while the handler is closed, never on a running tick
    std::array<Backlogged, kBacklogLimit> backlog_{};
    std::size_t backlogHead_ = 0;
    std::size_t backlogSize_ = 0;
};

class HidControllerBase : public HidController {
public:
    ~HidControllerBase() override;

    void SetDeviceChangeHandler(DeviceChangeHandler handler) override;
    std::vector<HidDeviceInfo> Enumerate() override;
    std::shared_ptr<HidDevice> CheckOutByIndex(int index) override;
    void CheckIn(std::shared_ptr<HidDevice>& device) override;

protected:
    struct Scanned {
        HidDeviceInfo info;
        std::string identity;
        bool usesReportIds = false;  // input reports begin with their report ID
        bool layoutKnown = true;     // false: the output report length is a default guess
    };
    // Lists the devices present now, in the controller's order.
    virtual std::vector<Scanned> Scan() = 0;
    // Creates the object for a newly checked-out device (opening it where that applies).
    virtual std::shared_ptr<HidDeviceBase> Open(const Scanned& scanned) = 0;

    // Calls the change handler; safe from any thread.
    void NotifyDeviceChange();
    // Stops every read thread; subclasses call it first in their destructor.
    void ReleaseAllDevices();

private:
    std::mutex handlerMutex_;
    DeviceChangeHandler handler_;
    std::vector<Scanned> list_;
    std::map<std::string, std::shared_ptr<HidDeviceBase>> devices_;
};

}  // namespace orvex
