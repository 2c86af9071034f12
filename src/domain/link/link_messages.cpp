#include "domain/link/link_messages.h"

#include <cstring>

#include "domain/link/link_fields.h"

namespace orvex::link {

namespace {

using namespace fields;

// Writes the head and returns the full size, or 0 when it does not fit.
std::size_t PutHead(LinkMessageType type, bool withMac, std::size_t fixedSize, std::uint8_t* out,
                    std::size_t capacity, std::uint8_t extraFlags = 0) {
    const std::size_t size = fixedSize + (withMac ? kMacSize : 0);
    if (out == nullptr || capacity < size) return 0;
    WriteHead(type, static_cast<std::uint8_t>((withMac ? kFlagMac : 0) | extraFlags), out);
    if (withMac) std::memset(out + fixedSize, 0, kMacSize);
    return size;
}

// Checks the head against `type` and the length against `fixedSize` (plus the MAC when
// flagged); sets `hasMac`.
DecodeResult CheckHead(const std::uint8_t* bytes, std::size_t size, LinkMessageType type,
                       std::size_t fixedSize, bool& hasMac, std::uint8_t extraFlags = 0) {
    const DecodeResult head = CheckHeadAtLeast(bytes, size, type, fixedSize, hasMac, extraFlags);
    if (head != DecodeResult::Ok) return head;
    if (size != fixedSize + (hasMac ? kMacSize : 0)) return DecodeResult::BadLength;
    return DecodeResult::Ok;
}

}  // namespace

// Only the head is examined. The type byte is cast as it stands and may match no enumerator, so a
// caller's switch needs a default, and the matching decoder must still check length and flags.
bool PeekType(const std::uint8_t* bytes, std::size_t size, LinkMessageType& type) {
    if (bytes == nullptr || size < kHeadSize || bytes[0] != kMagic0 || bytes[1] != kMagic1 ||
        bytes[2] != kLinkVersion)
        return false;
    type = static_cast<LinkMessageType>(bytes[3]);
    return true;
}

std::size_t EncodeStatus(const StatusDatagram& datagram, bool withMac, std::uint8_t* out,
                         std::size_t capacity) {
    // Checked while count is still signed: a negative value cast to size_t would become huge. The
    // upper bound also keeps the memcpy below inside history.
    if (datagram.count < kMinHistory || datagram.count > kMaxHistory) return 0;
    if (datagram.tickMicros < kMinTickMicros || datagram.tickMicros > kMaxTickMicros) return 0;
    const std::size_t fixed = kStatusFixedSize + static_cast<std::size_t>(datagram.count);
    const std::size_t size = PutHead(LinkMessageType::Status, withMac, fixed, out, capacity);
    if (size == 0) return 0;
    out[kHeadSize] = static_cast<std::uint8_t>(datagram.count);
    // The fields lie at fixed places: N at byte 5, the tick period at 6 and 7, the sequence at 8
    // to 15, and the history from 16 on.
    PutU16(out + kHeadSize + 1, datagram.tickMicros);
    PutU64(out + kHeadSize + 3, datagram.sequence);
    std::memcpy(out + kStatusFixedSize, datagram.history, static_cast<std::size_t>(datagram.count));
    return size;
}

DecodeResult DecodeStatus(const std::uint8_t* bytes, std::size_t size, StatusDatagram& out) {
    // The length depends on N: read N first, once the head is known to be a status head.
    if (bytes == nullptr || size < 2 || bytes[0] != kMagic0 || bytes[1] != kMagic1)
        return DecodeResult::NotLink;
    if (size < 3 || bytes[2] != kLinkVersion) return DecodeResult::BadVersion;
    // Ensures the count byte and the other fixed fields exist before they are read; CheckHead can
    // only run afterwards, as it needs the full length.
    if (size < kStatusFixedSize) return DecodeResult::BadLength;
    const int count = bytes[kHeadSize];
    bool hasMac = false;
    // A count of 32 requires 48 bytes, or 64 with a MAC. The count comes from one byte, so the sum
    // cannot overflow.
    const DecodeResult head = CheckHead(bytes, size, LinkMessageType::Status,
                                        kStatusFixedSize + static_cast<std::size_t>(count), hasMac);
    if (head != DecodeResult::Ok) return head;
    // A matching length does not prove a valid count: 200 history bytes with N = 200 get this far.
    // Without this test the memcpy would run past the 64 bytes of out.history.
    if (count < kMinHistory || count > kMaxHistory) return DecodeResult::BadField;
    const std::uint16_t tick = GetU16(bytes + kHeadSize + 1);
    if (tick < kMinTickMicros || tick > kMaxTickMicros) return DecodeResult::BadField;
    out.count = count;
    out.tickMicros = tick;
    out.sequence = GetU64(bytes + kHeadSize + 3);
    out.hasMac = hasMac;
    std::memcpy(out.history, bytes + kStatusFixedSize, static_cast<std::size_t>(count));
    return DecodeResult::Ok;
}

std::size_t EncodeOffer(const Offer& offer, bool withMac, std::uint8_t* out, std::size_t capacity) {
    if (offer.minHistory < kMinHistory || offer.minHistory > kMaxHistory) return 0;
    const std::size_t size = PutHead(LinkMessageType::Offer, withMac, kOfferFixedSize, out,
                                     capacity, offer.audio ? kFlagAudio : 0);
    if (size == 0) return 0;
    std::memcpy(out + kHeadSize, offer.salt, kSaltSize);
    std::memcpy(out + kHeadSize + kSaltSize, offer.nonce, kNonceSize);
    out[kHeadSize + kSaltSize + kNonceSize] = static_cast<std::uint8_t>(offer.minHistory);
    return size;
}

DecodeResult DecodeOffer(const std::uint8_t* bytes, std::size_t size, Offer& out) {
    bool hasMac = false;
    const DecodeResult head =
        CheckHead(bytes, size, LinkMessageType::Offer, kOfferFixedSize, hasMac, kFlagAudio);
    if (head != DecodeResult::Ok) return head;
    const int minHistory = bytes[kHeadSize + kSaltSize + kNonceSize];
    if (minHistory < kMinHistory || minHistory > kMaxHistory) return DecodeResult::BadField;
    std::memcpy(out.salt, bytes + kHeadSize, kSaltSize);
    std::memcpy(out.nonce, bytes + kHeadSize + kSaltSize, kNonceSize);
    out.minHistory = minHistory;
    out.hasMac = hasMac;
    out.audio = (bytes[4] & kFlagAudio) != 0;
    return DecodeResult::Ok;
}

std::size_t EncodeReport(const LinkReport& report, bool withMac, std::uint8_t* out,
                         std::size_t capacity) {
    const std::size_t size = report.detailed ? PutHead(LinkMessageType::DetailedReport, withMac,
                                                       kDetailedReportFixedSize, out, capacity)
                                             : PutHead(LinkMessageType::Report, withMac,
                                                       kReportFixedSize, out, capacity);
    if (size == 0) return 0;
    const std::uint32_t fields[11] = {
        report.sequence,         report.playoutMicros, report.jitterMicros,
        report.recovered,        report.lost,          report.late,
        report.watchdogReleases, report.gapsStretched, report.marksStretched,
        report.stretchedMicros,  report.longestRun};
    const int count = report.detailed ? 11 : 7;
    for (int i = 0; i < count; ++i) PutU32(out + kHeadSize + 4 * i, fields[i]);
    return size;
}

DecodeResult DecodeReport(const std::uint8_t* bytes, std::size_t size, LinkReport& out) {
    bool hasMac = false;
    const bool detailed = size >= kHeadSize && bytes != nullptr &&
                          bytes[3] == static_cast<std::uint8_t>(LinkMessageType::DetailedReport);
    const DecodeResult head =
        detailed ? CheckHead(bytes, size, LinkMessageType::DetailedReport, kDetailedReportFixedSize,
                             hasMac)
                 : CheckHead(bytes, size, LinkMessageType::Report, kReportFixedSize, hasMac);
    if (head != DecodeResult::Ok) return head;
    const std::uint8_t* p = bytes + kHeadSize;
    // Report 0 is never sent: the replay check needs a number above the last one seen.
    if (GetU32(p) == 0) return DecodeResult::BadField;
    out = LinkReport{};
    out.sequence = GetU32(p);
    out.playoutMicros = GetU32(p + 4);
    out.jitterMicros = GetU32(p + 8);
    out.recovered = GetU32(p + 12);
    out.lost = GetU32(p + 16);
    out.late = GetU32(p + 20);
    out.watchdogReleases = GetU32(p + 24);
    if (detailed) {
        out.detailed = true;
        out.gapsStretched = GetU32(p + 28);
        out.marksStretched = GetU32(p + 32);
        out.stretchedMicros = GetU32(p + 36);
        out.longestRun = GetU32(p + 40);
    }
    out.hasMac = hasMac;
    return DecodeResult::Ok;
}

std::size_t EncodeStop(const StopMessage& stop, bool withMac, std::uint8_t* out,
                       std::size_t capacity) {
    const std::size_t size = PutHead(LinkMessageType::Stop, withMac, kStopFixedSize, out, capacity);
    if (size == 0) return 0;
    std::memcpy(out + kHeadSize, stop.nonce, kNonceSize);
    return size;
}

DecodeResult DecodeStop(const std::uint8_t* bytes, std::size_t size, StopMessage& out) {
    bool hasMac = false;
    const DecodeResult head = CheckHead(bytes, size, LinkMessageType::Stop, kStopFixedSize, hasMac);
    if (head != DecodeResult::Ok) return head;
    // The nonce is handed back uncompared. Deciding whether the stop belongs to the current
    // session is up to the caller.
    std::memcpy(out.nonce, bytes + kHeadSize, kNonceSize);
    out.hasMac = hasMac;
    return DecodeResult::Ok;
}

int StatusOfTick(const StatusDatagram& datagram, std::uint64_t tick) {
    // A default-constructed datagram has count 0 and carries no tick. The upper bound keeps the
    // index below within the array.
    if (datagram.count <= 0 || datagram.count > kMaxHistory) return -1;
    // Must precede the subtraction, which is unsigned and would wrap for a newer tick.
    if (tick > datagram.sequence) return -1;
    const std::uint64_t back = datagram.sequence - tick;
    if (back >= static_cast<std::uint64_t>(datagram.count)) return -1;
    // The newest tick is stored last, so the distance back is counted from the end. With sequence
    // 100 and count 32, tick 100 reads index 31 and tick 69 reads index 0, while tick 68 has
    // already returned -1.
    return datagram.history[datagram.count - 1 - static_cast<int>(back)];
}

}  // namespace orvex::link
