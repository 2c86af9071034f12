#pragma once
// The real HID controller: hidapi's hidraw backend, with a libudev hot-plug monitor (and a
// once-a-second fallback look) for device changes.
//
// Each checked-out device gets two hidraw handles: one for writes (serialised by a lock, used
// by the tick thread and the link thread) and one that only its read thread uses, so reads never
// share hidapi state with writes. Both are closed when the object goes, which happens only after
// its read thread has ended and once nobody holds it, so never under a running write.

#include <memory>

#include "platform/hid/hid_controller_base.h"

namespace orvex {

class HotplugMonitor;

// Output report length assumed when the descriptor cannot be read: the USB-IO board's 8-byte
// report plus the report ID.
inline constexpr int kDefaultOutputReportLength = 9;

class HidapiController : public HidControllerBase {
public:
    // Initialises hidapi and starts the hot-plug monitor. Device changes are reported through
    // the handler installed with SetDeviceChangeHandler(), on the monitor's thread.
    HidapiController();
    ~HidapiController() override;

protected:
    std::vector<Scanned> Scan() override;
    std::shared_ptr<HidDeviceBase> Open(const Scanned& scanned) override;

private:
    std::unique_ptr<HotplugMonitor> monitor_;
};

}  // namespace orvex
