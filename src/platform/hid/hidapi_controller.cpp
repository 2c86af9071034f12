/*
 * Lists, opens and drives HID devices through hidapi. Scan() gives each device node an identity,
 * and Open() turns a scanned entry into a device object with one handle for writes and another for
 * the base class's read thread. Both handles stay open until that object is destroyed, not merely
 * checked in. A hot-plug monitor passes changes on to the installed handler, and a process-wide
 * count ties hidapi's start and shutdown to the first and last controller.
 */
#include "platform/hid/hidapi_controller.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/hid/hotplug_monitor.h"
#include "platform/hid/report_descriptor.h"
#include "platform/hid/usbio_log.h"

namespace orvex {

namespace {

// hid_init()/hid_exit() are process-wide; count the controllers that need them.
std::mutex g_initMutex;
int g_initCount = 0;

// hidapi reports why hid_open_path() failed only as text; open() once more to learn the errno
// the caller wants for its error message.
int OpenErrno(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno != 0 ? errno : EIO;
    ::close(fd);
    // The node opened this time, so there is no errno to explain hidapi's failure; a general I/O
    // error stands for it.
    return EIO;
}

// Owns both handles, and either may be null. Without a write handle each Write() fails with the
// stored open error; without a read handle the read thread ends at its first read.
class HidapiDevice final : public HidDeviceBase {
public:
    HidapiDevice(HidDeviceInfo info, std::string identity, bool usesReportIds,
                 hid_device* writeHandle, hid_device* readHandle, int openError)
        : HidDeviceBase(std::move(info), std::move(identity)),
          usesReportIds_(usesReportIds),
          writeHandle_(writeHandle),
          readHandle_(readHandle),
          openError_(openError) {}

    ~HidapiDevice() override {
        // The read thread calls this class's ReadReport() on readHandle_, so it must have ended
        // before the handle is closed and this part of the object is gone.
        StopReader();
        std::lock_guard lock(writeMutex_);
        if (writeHandle_) hid_close(writeHandle_);
        if (readHandle_) hid_close(readHandle_);
    }

    bool Write(const std::uint8_t* report, std::size_t length, int& error) override {
        std::lock_guard lock(writeMutex_);
        // Tested before Plugged(): a device that never opened is marked unplugged once its read
        // thread gets -1, and the caller should still see the open error, not ENODEV.
        if (!writeHandle_) {
            error = openError_;
            return false;
        }
        if (!Plugged()) {
            error = ENODEV;
            return false;
        }
        // Cleared so that an old value is not taken for the reason if hid_write() fails without
        // setting errno; the result is saved before another call can change it.
        errno = 0;
        const int n = hid_write(writeHandle_, report, length);
        const int savedErrno = errno;
        if (n < 0) {
            error = savedErrno != 0 ? savedErrno : EIO;
            // From here on writes stop at the Plugged() test, and the next check-out of the same
            // identity makes a fresh object.
            if (error == ENODEV) MarkUnplugged();
            return false;
        }
        // A short write counts as a failure, since the interface promises exactly `length` bytes.
        if (static_cast<std::size_t>(n) != length) {
            error = EIO;
            return false;
        }
        return true;
    }

protected:
    int ReadReport(std::uint8_t& reportId, std::uint8_t* data, std::size_t capacity,
                   int timeoutMs) override {
        if (!readHandle_) return -1;
        // Room for the 64 data bytes the read loop accepts plus a report ID in front.
        std::array<unsigned char, 65> buf{};
        const int n = hid_read_timeout(readHandle_, buf.data(), buf.size(), timeoutMs);
        if (n <= 0) return n < 0 ? -1 : 0;
        // hidraw hands numbered reports with their ID in front and unnumbered ones without;
        // the handler always gets the ID apart (0 for unnumbered reports).
        std::size_t offset = 0;
        reportId = 0;
        if (usesReportIds_) {
            reportId = buf[0];
            offset = 1;
        }
        // n is at least 1 here, so taking off the ID byte cannot wrap below zero. A numbered
        // report of 65 bytes gives 64 data bytes; an unnumbered one of 8 keeps all 8.
        const std::size_t size = std::min(capacity, static_cast<std::size_t>(n) - offset);
        std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(offset), size, data);
        return static_cast<int>(size);
    }

private:
    const bool usesReportIds_;
    std::mutex writeMutex_;
    hid_device* writeHandle_;
    hid_device* readHandle_;
    const int openError_;
};

}  // namespace

HidapiController::HidapiController() {
    {
        std::lock_guard lock(g_initMutex);
        // The count rises even when hid_init() fails, so each destructor's decrement has its
        // match.
        if (g_initCount++ == 0 && hid_init() != 0) qCWarning(lcUsbIo) << "hidapi: hid_init failed";
    }
    // Created last, once hidapi has been set up, because notices may come from the monitor's own
    // thread.
    monitor_ = std::make_unique<HotplugMonitor>([this] { NotifyDeviceChange(); });
}

HidapiController::~HidapiController() {
    // The monitor goes first so that it sends no notices during the teardown; then the read
    // threads are stopped, and only after that may hid_exit() run.
    monitor_.reset();
    ReleaseAllDevices();
    std::lock_guard lock(g_initMutex);
    if (--g_initCount == 0) hid_exit();
}

std::vector<HidControllerBase::Scanned> HidapiController::Scan() {
    std::vector<Scanned> out;
    std::set<std::string> seen;
    hid_device_info* all = hid_enumerate(0, 0);
    for (const hid_device_info* cur = all; cur; cur = cur->next) {
        if (!cur->path) continue;
        // hidapi lists a device once per top-level collection; the board is one device to us.
        if (!seen.insert(cur->path).second) continue;
        Scanned s;
        s.info.path = cur->path;
        s.info.vendorId = cur->vendor_id;
        s.info.productId = cur->product_id;
        if (cur->product_string) s.info.productName = QString::fromWCharArray(cur->product_string);
        if (const auto layout = ReadHidrawReportLayout(s.info.path)) {
            s.info.outputReportLength = layout->outputReportLength;
            s.usesReportIds = layout->usesReportIds;
        } else {
            s.info.outputReportLength = kDefaultOutputReportLength;
            // Tells Open() that the length is only a default, to be replaced from the device's own
            // descriptor if possible.
            s.layoutKnown = false;
        }
        // A device unplugged and plugged in again may get the same node name; its new node has
        // another inode, so it gets a new object (and the link sees a new device).
        struct stat st {};
        // If stat() fails the inode counts as 0 and the path alone tells devices apart. Path
        // /dev/hidraw3 with inode 412 gives the identity "/dev/hidraw3#412".
        const auto inode =
            ::stat(cur->path, &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0ULL;
        s.identity = s.info.path + "#" + std::to_string(inode);
        out.push_back(std::move(s));
    }
    // The entries hold their own copies of path and product name, so the hidapi list can go.
    hid_free_enumeration(all);
    return out;
}

std::shared_ptr<HidDeviceBase> HidapiController::Open(const Scanned& scanned) {
    hid_device* writeHandle = hid_open_path(scanned.info.path.c_str());
    const int openError = writeHandle ? 0 : OpenErrno(scanned.info.path);
    // Reads and writes run on different threads, so each side gets its own handle. The second open
    // is tried only when the first succeeded.
    hid_device* readHandle = writeHandle ? hid_open_path(scanned.info.path.c_str()) : nullptr;
    if (!writeHandle)
        qCInfo(lcUsbIo) << "cannot open" << scanned.info.path.c_str() << ":"
                        << std::strerror(openError);
    // A copy, because `scanned` is const: a length learned below shows in the device's Info(), not
    // in the list Enumerate() returned earlier.
    HidDeviceInfo info = scanned.info;
    bool usesReportIds = scanned.usesReportIds;
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 14, 0)
    if (!scanned.layoutKnown && writeHandle) {
        std::vector<std::uint8_t> descriptor(HID_API_MAX_REPORT_DESCRIPTOR_SIZE);
        const int n = hid_get_report_descriptor(writeHandle, descriptor.data(), descriptor.size());
        if (n > 0) {
            // Cut to the bytes really received, so the parser does not read the zero padding as
            // descriptor items.
            descriptor.resize(static_cast<std::size_t>(n));
            if (const auto layout = ParseReportDescriptor(descriptor)) {
                info.outputReportLength = layout->outputReportLength;
                usesReportIds = layout->usesReportIds;
            }
        }
    }
#endif
    return std::make_shared<HidapiDevice>(std::move(info), scanned.identity, usesReportIds,
                                          writeHandle, readHandle, openError);
}

}  // namespace orvex
