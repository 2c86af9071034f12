/*
 * Builds the board's output reports in a caller's buffer and holds the rules for recognising a
 * board, naming it and bounding the tick period. Both builders check the length first and leave
 * the buffer untouched on an error. The functions keep no state between calls.
 */
#include "platform/hid/usb_io_reports.h"

#include <algorithm>
#include <cerrno>

namespace orvex {

namespace {
int CheckLength(int length) {
    if (length > kReportBufferSize) return EMSGSIZE;
    if (length < 1) return EINVAL;
    return 0;
}
}  // namespace

int BuildPortReport(ReportBuffer& buffer, int length, std::uint8_t j1) {
    if (const int error = CheckLength(length)) return error;
    // Clears the whole buffer, not just `length` bytes, so nothing from an earlier report remains
    // and byte 0 is the zero report ID.
    buffer.fill(0);
    buffer[1] = 0x20;
    buffer[2] = 0x01;
    buffer[3] = j1;
    return 0;
}

int BuildInitReport(ReportBuffer& buffer, int length) {
    if (const int error = CheckLength(length)) return error;
    buffer.fill(0);
    buffer[1] = 0xF9;
    buffer[7] = 0xFF;
    return 0;
}

bool IsAcceptedBoard(std::uint16_t vendorId, std::uint16_t productId) {
    return vendorId == kBoardVendorId &&
           std::find(std::begin(kBoardProductIds), std::end(kBoardProductIds), productId) !=
               std::end(kBoardProductIds);
}

QString GetDeviceLine(const HidDeviceInfo& info) {
    return info.productName + QString::asprintf(" Device VID=%.4x PID=%.4x",
                                                unsigned{info.vendorId}, unsigned{info.productId});
}

bool SameDeviceLine(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    auto fold = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u - u'A' + u'a') : u;
    };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Values from 1 to 10 pass unchanged: 0 gives 5, 1 gives 1, 12 gives 10.
int ClampInTimer(int ms) {
    if (ms <= 0) return 5;
    return std::min(ms, 10);
}

}  // namespace orvex
