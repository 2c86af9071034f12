#include "platform/hid/report_descriptor.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace orvex {

namespace {
// Item tags (HID 1.11, 6.2.2): main Output, globals Report Size/ID/Count, Push and Pop.
constexpr int kMainOutput = 0x9;
constexpr int kGlobalReportSize = 0x7;
constexpr int kGlobalReportId = 0x8;
constexpr int kGlobalReportCount = 0x9;
constexpr int kGlobalPush = 0xA;
constexpr int kGlobalPop = 0xB;
// A descriptor claiming more than this many output bits is nonsense; capping keeps the sums
// from overflowing and the length still reads as "too long" to the caller.
constexpr std::uint64_t kBitCap = 1u << 20;

struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};
}  // namespace

std::optional<OutputReportLayout> ParseReportDescriptor(const std::vector<std::uint8_t>& d) {
    Globals g;
    std::vector<Globals> stack;
    std::map<std::uint32_t, std::uint64_t> outputBits;  // report ID -> bits
    OutputReportLayout layout;
    std::size_t i = 0;
    while (i < d.size()) {
        const std::uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item: size byte, tag byte, data
            if (i + 2 >= d.size()) return std::nullopt;
            const std::size_t size = d[i + 1];
            i += 3 + size;
            if (i > d.size()) return std::nullopt;
            continue;
        }
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > d.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < size; ++k) value |= std::uint32_t{d[i + 1 + k]} << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 1) {
            switch (tag) {
                case kGlobalReportSize:
                    g.reportSize = value;
                    break;
                case kGlobalReportCount:
                    g.reportCount = value;
                    break;
                case kGlobalReportId:
                    g.reportId = value;
                    layout.usesReportIds = true;
                    break;
                case kGlobalPush:
                    stack.push_back(g);
                    break;
                case kGlobalPop:
                    if (!stack.empty()) {
                        g = stack.back();
                        stack.pop_back();
                    }
                    break;
                default:
                    break;
            }
        } else if (type == 0 && tag == kMainOutput) {
            auto& bits = outputBits[g.reportId];
            bits = std::min(kBitCap, bits + std::uint64_t{g.reportSize} * g.reportCount);
        }
        i += 1 + size;
    }
    std::uint64_t longest = 0;
    for (const auto& [id, bits] : outputBits) longest = std::max(longest, (bits + 7) / 8);
    // The ID byte counts whether or not the device numbers its reports: unnumbered reports are
    // written with a leading 0 that the kernel strips.
    layout.outputReportLength = longest == 0 ? 0 : static_cast<int>(longest + 1);
    return layout;
}

std::optional<OutputReportLayout> ReadHidrawReportLayout(const std::string& devicePath,
                                                         const std::string& sysfsRoot) {
    const auto slash = devicePath.find_last_of('/');
    const std::string node = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    if (node.empty() || node.find("..") != std::string::npos) return std::nullopt;
    std::ifstream in(sysfsRoot + "/class/hidraw/" + node + "/device/report_descriptor",
                     std::ios::binary);
    if (!in) return std::nullopt;
    // HID descriptors are at most 4 KiB (HID_MAX_DESCRIPTOR_SIZE); read a little more than that
    // at most, whatever the file claims.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(4096);
    char c = 0;
    while (bytes.size() < 8192 && in.get(c)) bytes.push_back(static_cast<std::uint8_t>(c));
    if (bytes.empty()) return std::nullopt;
    return ParseReportDescriptor(bytes);
}

}  // namespace orvex
