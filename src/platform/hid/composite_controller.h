#pragma once
// One HID controller made of several: lists the devices of each in turn (real boards first,
// then the virtual board), so the link sees a single device list whatever the sources.

#include <map>
#include <vector>

#include "platform/hid/hid_controller.h"

namespace orvex {

class CompositeController : public HidController {
public:
    explicit CompositeController(std::vector<std::shared_ptr<HidController>> parts);
    ~CompositeController() override;

    void SetDeviceChangeHandler(DeviceChangeHandler handler) override;
    std::vector<HidDeviceInfo> Enumerate() override;
    std::shared_ptr<HidDevice> CheckOutByIndex(int index) override;
    void CheckIn(std::shared_ptr<HidDevice>& device) override;

private:
    std::vector<std::shared_ptr<HidController>> parts_;
    std::vector<int> counts_;                   // devices listed by each part at the last Enumerate
    std::map<const HidDevice*, size_t> owner_;  // checked-out device -> its part
};

}  // namespace orvex
