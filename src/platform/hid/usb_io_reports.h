#pragma once
// The USB-IO board's reports and the small rules around them: the port and initialisation
// reports, the accepted boards, the device line that names a HID device, and how a remembered
// line is matched.

#include <QString>
#include <array>
#include <cstdint>

#include "platform/hid/hid_controller.h"

namespace orvex {

// Reports are built in a buffer of one report ID byte and 64 data bytes.
inline constexpr int kReportBufferSize = 65;
using ReportBuffer = std::array<std::uint8_t, kReportBufferSize>;

// An input report must carry at least this many bytes behind its report ID to hold J2 (data
// byte 2); shorter ones are ignored.
inline constexpr std::size_t kMinInputReportData = 3;

inline constexpr std::uint16_t kBoardVendorId = 0x1352;
inline constexpr std::uint16_t kBoardProductIds[] = {0x0120, 0x0121};

// Port report: 0x00 (ID), 0x20, 0x01, J1, zeros up to `length`. Initialisation report: 0x00,
// 0xF9, five zeros, 0xFF, zeros up to `length`. Both return 0 when `length` bytes of `buffer`
// hold the report, EMSGSIZE when `length` is above the buffer (65) and EINVAL when it is below 1;
// nothing is then built and nothing is to be written. A length below the report's own size
// gives its first `length` bytes.
int BuildPortReport(ReportBuffer& buffer, int length, std::uint8_t j1);
int BuildInitReport(ReportBuffer& buffer, int length);

// Vendor 0x1352 with product 0x0120 or 0x0121.
bool IsAcceptedBoard(std::uint16_t vendorId, std::uint16_t productId);

// "<product name> Device VID=%.4x PID=%.4x" (lower-case hex, at least four digits); without a
// product name the line begins with the blank.
QString GetDeviceLine(const HidDeviceInfo& info);

// Equal apart from the case of ASCII letters (no other letters fold).
bool SameDeviceLine(const QString& a, const QString& b);

// The "Watch Timer" mS setting as a tick period: 0 or less gives 5, above 10 gives 10.
int ClampInTimer(int ms);

}  // namespace orvex
