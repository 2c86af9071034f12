#pragma once
// The HID controller layer: the few things the USB-IO link needs from the platform's HID
// support, as an interface of our own so that the link runs the same on the real hidapi
// controller, the virtual board and the fakes of the tests.
//
// Threads: every HidController call and every HidDevice call except Write() is made on one
// thread, the link's thread (the engine thread). Write() may be called from any thread (the
// tick thread writes on every tick); writes on one device are serialised by the device.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

// What enumeration tells about one plugged-in HID device.
struct HidDeviceInfo {
    std::string path;  // the platform's name for the device (e.g. /dev/hidraw3)
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    QString productName;         // empty when the device has none
    int outputReportLength = 0;  // output report length in bytes, report ID byte included
};

class HidDevice {
public:
    // Called on the device's read thread, once per input report, in the order the reports
    // arrive: the report ID, then the bytes behind it (size = bytes read minus the ID byte).
    using DataHandler =
        std::function<void(std::uint8_t reportId, const std::uint8_t* data, std::size_t size)>;

    virtual ~HidDevice() = default;

    // Enumeration data; constant for the life of the object.
    virtual const HidDeviceInfo& Info() const = 0;
    std::uint16_t VendorID() const { return Info().vendorId; }
    std::uint16_t ProductID() const { return Info().productId; }
    const QString& ProductName() const { return Info().productName; }
    // Output report length including the report ID byte; 0 when the device has no output report.
    int OutputReportByteLength() const { return Info().outputReportLength; }

    // Writes exactly `length` bytes, report ID first, synchronously: blocks until the report has
    // been handed to the device (about one USB interrupt interval) or has failed. Returns true
    // when all bytes were written; false with `error` set to an errno value otherwise (ENODEV
    // once the device is unplugged, EACCES when it could not be opened). Safe from any thread;
    // concurrent writes on one device are serialised. Never throws.
    virtual bool Write(const std::uint8_t* report, std::size_t length, int& error) = 0;

    // Installs (non-empty) or removes (empty) the input handler. Installing starts the device's
    // read thread when the device is checked out and plugged in; removing stops the read thread
    // and blocks until it has ended, so no handler call is running or will run afterwards. The
    // handler stays installed across check-in and check-out: check-in stops the read thread,
    // the next check-out starts it again.
    virtual void SetDataHandler(DataHandler handler) = 0;
    virtual bool HasDataHandler() const = 0;
};

class HidController {
public:
    // Called after every change in the set of plugged-in HID devices, from any thread (the
    // controller's monitor thread, or the caller of a virtual plug). The receiver posts it to its
    // own thread; several changes may arrive for one physical event.
    using DeviceChangeHandler = std::function<void()>;

    virtual ~HidController() = default;

    // Installs the change handler (empty removes it). When this returns, no call of the previous
    // handler is running, so its owner may go away.
    virtual void SetDeviceChangeHandler(DeviceChangeHandler handler) = 0;

    // Lists the plugged-in devices, in the controller's order, and makes that list the one
    // CheckOutByIndex() indexes. Blocks for the enumeration only (no device I/O beyond reading
    // descriptors); never fails (an unreadable system gives an empty list).
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;

    // Reserves the device at `index` of the last Enumerate() list for the caller and opens it.
    // Returns none when the index is out of range or the device is already checked out. A device
    // that is still plugged in keeps its object across enumerations: checking it out again gives
    // the same object (and restarts its read thread when it has a handler). A device that could
    // not be opened is still returned; its writes fail with the reason.
    virtual std::shared_ptr<HidDevice> CheckOutByIndex(int index) = 0;

    // Returns a checked-out device: stops its read thread (blocking until it has ended), and
    // forgets it when it has been unplugged. Clears `device`. A none or foreign device is ignored.
    virtual void CheckIn(std::shared_ptr<HidDevice>& device) = 0;
};

}  // namespace orvex
