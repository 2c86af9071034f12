/*
 * Devices that a test adds go into `plugged`; Enumerate copies that list into a private snapshot,
 * and CheckOutByIndex counts in the snapshot. Checking out marks the shared FakeDevice, which then
 * lets Deliver reach its handler until CheckIn clears the mark. Only the recorded writes are under
 * a mutex and the failure code is atomic; the handlers, flags and lists have no guard and belong
 * to one thread at a time.
 */
#pragma once
// A HID controller whose devices the test lists, plugs and unplugs by hand. Writes are recorded;
// input reports are delivered by the test on its own thread, as a read thread would.

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/hid/hid_controller.h"

namespace orvex::test {

// Every device gets the same path, so tests must tell devices apart by their ids or name.
inline HidDeviceInfo MakeInfo(std::uint16_t vid, std::uint16_t pid, const char* name,
                              int length = 9) {
    HidDeviceInfo info;
    info.vendorId = vid;
    info.productId = pid;
    info.productName = QString::fromUtf8(name);
    info.outputReportLength = length;
    info.path = "fake";
    return info;
}

class FakeDevice : public HidDevice {
public:
    explicit FakeDevice(HidDeviceInfo info) : info_(std::move(info)) {}

    const HidDeviceInfo& Info() const override { return info_; }
    bool Write(const std::uint8_t* report, std::size_t length, int& error) override {
        // A nonzero code fails each write, recording nothing, until the test sets it back to 0.
        if (const int e = failErrno.load()) {
            error = e;
            return false;
        }
        std::lock_guard lock(mutex_);
        writes_.emplace_back(report, report + length);
        return true;
    }
    void SetDataHandler(DataHandler handler) override { handler_ = std::move(handler); }
    bool HasDataHandler() const override { return static_cast<bool>(handler_); }

    // As the read thread would: only while checked out and with a handler.
    void Deliver(std::vector<std::uint8_t> dataBehindId, std::uint8_t reportId = 0) {
        // The handler runs before Deliver returns, and its data pointer is valid only during that
        // call.
        if (handler_ && checkedOut) handler_(reportId, dataBehindId.data(), dataBehindId.size());
    }
    std::size_t WriteCount() const {
        std::lock_guard lock(mutex_);
        return writes_.size();
    }
    std::vector<std::vector<std::uint8_t>> Writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }

    std::atomic<int> failErrno{0};
    bool checkedOut = false;
    bool refuseCheckOut = false;

private:
    HidDeviceInfo info_;
    DataHandler handler_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> writes_;
};

class FakeHidController : public HidController {
public:
    std::shared_ptr<FakeDevice> Add(HidDeviceInfo info) {
        auto device = std::make_shared<FakeDevice>(std::move(info));
        plugged.push_back(device);
        return device;
    }

    void SetDeviceChangeHandler(DeviceChangeHandler handler) override {
        handler_ = std::move(handler);
    }
    std::vector<HidDeviceInfo> Enumerate() override {
        ++enumerations;
        // Indexes stay fixed until the next call: with A and B listed, taking A out of `plugged`
        // leaves B at index 1.
        list_ = plugged;
        std::vector<HidDeviceInfo> infos;
        for (const auto& d : list_) infos.push_back(d->Info());
        return infos;
    }
    std::shared_ptr<HidDevice> CheckOutByIndex(int index) override {
        if (index < 0 || index >= static_cast<int>(list_.size())) return nullptr;
        auto& device = list_[static_cast<std::size_t>(index)];
        if (device->checkedOut || device->refuseCheckOut) return nullptr;
        device->checkedOut = true;
        return device;
    }
    void CheckIn(std::shared_ptr<HidDevice>& device) override {
        // The cast yields null for an empty pointer, so checking in twice does no harm.
        if (auto* fake = dynamic_cast<FakeDevice*>(device.get())) fake->checkedOut = false;
        device.reset();
    }
    // What a hot-plug notice does.
    void NotifyChange() {
        // The snapshot stays as it was; the handler must lead to an Enumerate before new devices
        // can be checked out.
        if (handler_) handler_();
    }

    std::vector<std::shared_ptr<FakeDevice>> plugged;
    int enumerations = 0;

private:
    DeviceChangeHandler handler_;
    std::vector<std::shared_ptr<FakeDevice>> list_;
};

}  // namespace orvex::test
