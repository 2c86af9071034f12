#pragma once
// Output report length from a HID report descriptor. hidapi 0.13 (Debian 12) cannot hand us
// the device's capabilities, so the length is worked out from the descriptor the kernel
// exposes in sysfs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

struct OutputReportLayout {
    int outputReportLength = 0;  // longest output report in bytes plus the report ID byte; 0: none
    bool usesReportIds = false;  // the device numbers its reports (input reports start with the ID)
};

// Walks the descriptor's items. Returns nothing when the descriptor is cut off in the middle of
// an item (the caller then falls back to a default).
std::optional<OutputReportLayout> ParseReportDescriptor(
    const std::vector<std::uint8_t>& descriptor);

// Reads <sysfsRoot>/class/hidraw/<node>/device/report_descriptor for a device path such as
// /dev/hidraw3 and parses it. Returns nothing when the file cannot be read or parsed.
std::optional<OutputReportLayout> ReadHidrawReportLayout(const std::string& devicePath,
                                                         const std::string& sysfsRoot = "/sys");

}  // namespace orvex
