/*
 * Joins the lists of several controllers into one index range. Enumerate() records how many
 * devices each part listed, and CheckOutByIndex() uses those counts to find the part and its local
 * index, so it finds nothing before the first Enumerate().
 */
#include "platform/hid/composite_controller.h"

namespace orvex {

CompositeController::CompositeController(std::vector<std::shared_ptr<HidController>> parts)
    : parts_(std::move(parts)), counts_(parts_.size(), 0) {}

// The parts are shared and may outlive this object, so the handler is taken out of them.
CompositeController::~CompositeController() { SetDeviceChangeHandler({}); }

void CompositeController::SetDeviceChangeHandler(DeviceChangeHandler handler) {
    for (auto& part : parts_) part->SetDeviceChangeHandler(handler);
}

std::vector<HidDeviceInfo> CompositeController::Enumerate() {
    std::vector<HidDeviceInfo> all;
    for (size_t i = 0; i < parts_.size(); ++i) {
        auto list = parts_[i]->Enumerate();
        counts_[i] = static_cast<int>(list.size());
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

std::shared_ptr<HidDevice> CompositeController::CheckOutByIndex(int index) {
    if (index < 0) return nullptr;
    for (size_t i = 0; i < parts_.size(); ++i) {
        if (index < counts_[i]) {
            auto device = parts_[i]->CheckOutByIndex(index);
            if (device) owner_[device.get()] = i;
            return device;
        }
        // With counts 2 and 3, index 3 passes the first part, becomes 1 and picks the second
        // part's device 1.
        index -= counts_[i];
    }
    return nullptr;
}

void CompositeController::CheckIn(std::shared_ptr<HidDevice>& device) {
    if (!device) return;
    auto it = owner_.find(device.get());
    if (it == owner_.end()) return;  // not ours: ignored, as every controller does
    // Copied out first, because the erase invalidates the iterator.
    const size_t part = it->second;
    owner_.erase(it);
    parts_[part]->CheckIn(device);
}

}  // namespace orvex
