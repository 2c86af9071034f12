/*
 * Runs one thread that calls a handler when hidraw nodes come or go. The thread waits on a wake
 * pipe and, where there is one, a udev monitor socket; after each wait it also compares a fresh
 * directory snapshot with the last one, so a change udev did not report still shows at the next
 * timeout. The constructor sets up everything the thread reads before starting it, and the
 * destructor ends the thread before releasing any of it.
 */
#include "platform/hid/hotplug_monitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/hid/usbio_log.h"

namespace orvex {

namespace {
constexpr int kFallbackPollMs = 1000;
}

HotplugMonitor::HotplugMonitor(std::function<void()> changed, std::string devDir)
    : changed_(std::move(changed)), devDir_(std::move(devDir)) {
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcUsbIo) << "hot-plug monitor: no wake pipe:" << std::strerror(errno);
        wakePipe_[0] = wakePipe_[1] = -1;
    }
    udev_ = udev_new();
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ &&
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) == 0 &&
        udev_monitor_enable_receiving(monitor_) == 0) {
        udevActive_ = true;
    } else {
        qCInfo(lcUsbIo) << "hot-plug monitor: no udev monitor, looking for devices once a second";
    }
    // Taken here, not on the thread, so that a node appearing right after construction counts.
    known_ = HidrawSnapshot(devDir_);
    // Started last: Run() reads the monitor, the pipe and known_ without a lock.
    thread_ = std::thread([this] { Run(); });
}

HotplugMonitor::~HotplugMonitor() {
    stop_.store(true);
    if (wakePipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = write(wakePipe_[1], &byte, 1);
    }
    // The join comes before the cleanup because Run() may still be polling these descriptors.
    if (thread_.joinable()) thread_.join();
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
    for (int fd : wakePipe_)
        if (fd >= 0) close(fd);
}

std::vector<std::string> HotplugMonitor::HidrawSnapshot(const std::string& devDir) {
    std::vector<std::string> nodes;
    DIR* dir = opendir(devDir.c_str());
    if (!dir) return nodes;
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "hidraw", 6) != 0) continue;
        struct stat st {};
        const std::string path = devDir + "/" + entry->d_name;
        // A node that vanishes between readdir and stat is listed with inode 0, so its entry
        // differs from the earlier one.
        const auto inode =
            stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0ULL;
        nodes.push_back(std::string(entry->d_name) + ":" + std::to_string(inode));
    }
    closedir(dir);
    // readdir promises no order; unsorted lists could differ without any change.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

void HotplugMonitor::Run() {
    for (;;) {
        // poll ignores negative descriptors, so a missing pipe or monitor just leaves its slot
        // silent.
        pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {-1, POLLIN, 0}};
        if (udevActive_) fds[1].fd = udev_monitor_get_fd(monitor_);
        const int r = poll(fds, 2, kFallbackPollMs);
        if (r < 0 && errno != EINTR) {
            qCWarning(lcUsbIo) << "hot-plug monitor: poll failed:" << std::strerror(errno);
            return;
        }
        // Without a wake pipe the flag alone ends the thread, at the next poll timeout.
        if (fds[0].revents != 0 || stop_.load()) return;
        bool changed = false;
        if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) {
            // Drain everything that is queued: one notice covers them all.
            while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
                udev_device_unref(dev);
                changed = true;
            }
        }
        // Taken after a udev event too, so known_ keeps up and the next timeout does not report
        // the same nodes again.
        auto now = HidrawSnapshot(devDir_);
        if (now != known_) {
            known_ = std::move(now);
            changed = true;
        }
        if (changed && changed_) changed_();
    }
}

}  // namespace orvex
