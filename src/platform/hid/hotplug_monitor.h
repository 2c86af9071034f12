#pragma once
// Notices hidraw devices coming and going: a libudev monitor on subsystem "hidraw", and a
// once-a-second look at /dev as a fallback for systems where the monitor cannot be had
// (containers without udev, a netlink socket refused). Either way a change is noticed within
// one second.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct udev;
struct udev_monitor;

namespace orvex {

class HotplugMonitor {
public:
    // `changed` is called on the monitor's own thread.
    explicit HotplugMonitor(std::function<void()> changed, std::string devDir = "/dev");
    // Blocks until the monitor thread has ended (at most one poll round trip, well under 1 s).
    ~HotplugMonitor();
    HotplugMonitor(const HotplugMonitor&) = delete;
    HotplugMonitor& operator=(const HotplugMonitor&) = delete;

    bool HasUdevMonitor() const { return udevActive_; }

    // The hidraw nodes under `devDir` with their inode numbers ("hidraw3:1234"), sorted; a node
    // that is removed and created again under the same name gets another inode.
    static std::vector<std::string> HidrawSnapshot(const std::string& devDir);

private:
    void Run();

    std::function<void()> changed_;
    std::string devDir_;
    std::vector<std::string> known_;  // monitor thread only, once started
    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    bool udevActive_ = false;
    ::udev* udev_ = nullptr;
    ::udev_monitor* monitor_ = nullptr;
    std::thread thread_;
};

}  // namespace orvex
