#include "platform/hid/hid_controller_base.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/realtime/realtime.h"

namespace orvex {

namespace {
// Short enough that stopping a read thread (check-in, handler removal) costs the link thread
// little; input reports are buffered by the source meanwhile, so nothing is lost.
constexpr int kReadTimeoutMs = 10;
constexpr std::size_t kMaxReportData = 64;
}  // namespace

HidDeviceBase::HidDeviceBase(HidDeviceInfo info, std::string identity)
    : info_(std::move(info)), identity_(std::move(identity)) {}

HidDeviceBase::~HidDeviceBase() { StopReader(); }

void HidDeviceBase::SetDataHandler(DataHandler handler) {
    StopReader();
    handler_ = std::move(handler);
    UpdateReader();
}

bool HidDeviceBase::HasDataHandler() const { return static_cast<bool>(handler_); }

void HidDeviceBase::MarkUnplugged() {
    plugged_.store(false);
    WakeReader();
}

void HidDeviceBase::SetCheckedOut(bool checkedOut, const HidControllerBase* owner) {
    checkedOut_ = checkedOut;
    owner_ = checkedOut ? owner : nullptr;
    if (checkedOut)
        UpdateReader();
    else
        StopReader();
}

void HidDeviceBase::UpdateReader() {
    if (DeliversInline()) {
        if (!handler_ || !checkedOut_ || !plugged_.load() || inlineOpen_.load()) return;
        std::array<Backlogged, kBacklogLimit> waiting;
        std::size_t count = 0;
        {
            std::lock_guard lock(backlogMutex_);
            for (; count < backlogSize_; ++count)
                waiting[count] = backlog_[(backlogHead_ + count) % kBacklogLimit];
            backlogHead_ = backlogSize_ = 0;
            inlineOpen_.store(true);
        }
        inlineBusy_.fetch_add(1);
        for (std::size_t i = 0; i < count; ++i)
            handler_(waiting[i].reportId, waiting[i].data.data(), waiting[i].size);
        inlineBusy_.fetch_sub(1);
        return;
    }
    if (reader_.joinable() || !handler_ || !checkedOut_ || !plugged_.load()) return;
    stopReader_.store(false);
    reader_ = std::thread([this] { ReaderLoop(); });
}

void HidDeviceBase::StopReader() {
    if (DeliversInline()) {
        inlineOpen_.store(false);
        // A delivery running on a writing thread ends within one step; it never waits for us.
        while (inlineBusy_.load() != 0) std::this_thread::yield();
        return;
    }
    if (!reader_.joinable()) return;
    stopReader_.store(true);
    WakeReader();
    reader_.join();
}

void HidDeviceBase::DeliverInline(std::uint8_t reportId, const std::uint8_t* data,
                                  std::size_t size) {
    for (;;) {
        inlineBusy_.fetch_add(1);
        if (inlineOpen_.load() && plugged_.load()) {
            handler_(reportId, data, size);
            inlineBusy_.fetch_sub(1);
            return;
        }
        inlineBusy_.fetch_sub(1);
        if (!plugged_.load()) return;
        std::lock_guard lock(backlogMutex_);
        if (inlineOpen_.load()) continue;  // opened meanwhile: deliver after all
        if (backlogSize_ == kBacklogLimit) {
            backlogHead_ = (backlogHead_ + 1) % kBacklogLimit;  // full: the oldest goes
            --backlogSize_;
        }
        Backlogged& dest = backlog_[(backlogHead_ + backlogSize_) % kBacklogLimit];
        dest.reportId = reportId;
        dest.size = static_cast<std::uint8_t>(std::min(size, dest.data.size()));
        std::copy_n(data, dest.size, dest.data.begin());
        ++backlogSize_;
        return;
    }
}

void HidDeviceBase::ReaderLoop() {
    ReportGrantOnce("orvex-read", RequestRealtime("orvex-read", kReadPriority));
    std::array<std::uint8_t, kMaxReportData> data{};
    while (!stopReader_.load()) {
        std::uint8_t reportId = 0;
        const int n = ReadReport(reportId, data.data(), data.size(), kReadTimeoutMs);
        if (n < 0) {
            // The device is gone; the hot-plug notice brings the device change. Ending the thread
            // (rather than retrying) keeps a dead device from spinning.
            plugged_.store(false);
            return;
        }
        if (n > 0 && !stopReader_.load())
            handler_(reportId, data.data(), static_cast<std::size_t>(n));
    }
}

HidControllerBase::~HidControllerBase() = default;

void HidControllerBase::SetDeviceChangeHandler(DeviceChangeHandler handler) {
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

void HidControllerBase::NotifyDeviceChange() {
    // Held while calling, so that SetDeviceChangeHandler({}) returning means no call is running.
    std::lock_guard lock(handlerMutex_);
    if (handler_) handler_();
}

void HidControllerBase::ReleaseAllDevices() {
    for (auto& [identity, device] : devices_) device->SetCheckedOut(false, nullptr);
    devices_.clear();
}

std::vector<HidDeviceInfo> HidControllerBase::Enumerate() {
    list_ = Scan();
    for (auto it = devices_.begin(); it != devices_.end();) {
        const auto& device = it->second;
        const bool listed = std::any_of(list_.begin(), list_.end(),
                                        [&](const Scanned& s) { return s.identity == it->first; });
        if (!listed) device->MarkUnplugged();
        // An object whose device is gone is forgotten now unless someone still has it checked
        // out; CheckIn forgets it then.
        if (!device->Plugged() && !device->CheckedOut())
            it = devices_.erase(it);
        else
            ++it;
    }
    std::vector<HidDeviceInfo> infos;
    infos.reserve(list_.size());
    for (const auto& s : list_) infos.push_back(s.info);
    return infos;
}

std::shared_ptr<HidDevice> HidControllerBase::CheckOutByIndex(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list_.size()) return nullptr;
    const Scanned& scanned = list_[static_cast<std::size_t>(index)];
    auto it = devices_.find(scanned.identity);
    if (it != devices_.end() && !it->second->Plugged()) {
        // A dead object under a live identity (a read or write found it gone before the
        // enumeration did): a fresh object takes its place; its holder keeps the dead one.
        devices_.erase(it);
        it = devices_.end();
    }
    std::shared_ptr<HidDeviceBase> device;
    if (it != devices_.end()) {
        if (it->second->CheckedOut()) return nullptr;
        device = it->second;
    } else {
        device = Open(scanned);
        if (!device) return nullptr;
        devices_.emplace(scanned.identity, device);
    }
    device->SetCheckedOut(true, this);
    return device;
}

void HidControllerBase::CheckIn(std::shared_ptr<HidDevice>& device) {
    auto* base = dynamic_cast<HidDeviceBase*>(device.get());
    if (base && base->CheckedOut() && base->owner_ == this) {
        base->SetCheckedOut(false, nullptr);
        auto it = devices_.find(base->Identity());
        if (it != devices_.end() && it->second.get() == base && !base->Plugged())
            devices_.erase(it);
    }
    device.reset();
}

}  // namespace orvex
