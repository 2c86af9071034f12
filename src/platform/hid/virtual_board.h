#pragma once
// A USB-IO board in software: a HID controller that lists one board (vendor 0x1352, product
// 0x0121, "Virtual USB-IO") and answers every port report with one input report, J1 echoed and
// J2 from its paddle. The paddle is a script (see paddle_script.h), the keyboard
// (SetPaddleContact) or both: a contact closed by either reads closed. Tests plug and unplug it.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/hid/hid_controller_base.h"
#include "platform/hid/paddle_script.h"

namespace orvex {

inline constexpr std::uint16_t kVirtualBoardVendorId = 0x1352;
inline constexpr std::uint16_t kVirtualBoardProductId = 0x0121;
inline constexpr const char* kVirtualBoardProductName = "Virtual USB-IO";
inline constexpr const char* kVirtualBoardPath = "virtual:usb-io";

class VirtualBoard : public HidControllerBase {
public:
    // Monotonic milliseconds; the steady clock unless a test injects its own.
    using Clock = std::function<std::int64_t()>;

    // The board starts plugged in, J2 at 0x0F (all contacts open).
    explicit VirtualBoard(Clock clock = {});
    ~VirtualBoard() override;

    // Plugging and unplugging report a device change, like a real hot-plug. A board plugged in
    // again is a new device object. Any thread.
    void Plug();
    void Unplug();
    bool IsPlugged() const;

    // Keyboard paddle: closes (pulls low) or opens J2 bit `bit`. Bits outside 0..7 are ignored
    // (they read as open). Any thread, lock-free.
    void SetPaddleContact(int bit, bool closed);
    // Installs a script; its times count from the first port report the board answers.
    // Call before the board is in use.
    void SetPaddleScript(std::vector<PaddleStep> steps);

    // What J2 reads now (script and keyboard together); any thread.
    std::uint8_t J2Now() const;
    // Port reports answered so far, over all plug-ins; any thread.
    std::uint64_t PortReportCount() const;

    struct Paddle;  // shared with the device objects, which may outlive a plug-in

protected:
    std::vector<Scanned> Scan() override;
    std::shared_ptr<HidDeviceBase> Open(const Scanned& scanned) override;

private:
    std::shared_ptr<Paddle> paddle_;
};

}  // namespace orvex
