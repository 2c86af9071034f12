// The station's messages to Orvex (domain/link/link_messages.h): report, offer and stop, fed
// any bytes through each decoder.
//
// Must hold:
//   - at most one decoder accepts a message, and only the one its type byte names;
//   - a decoded message is exactly as long as its type and flags say, a report's number is
//     never 0 and an offer asks for a history of 16 to 64 ticks;
//   - what decodes encodes back to the very same bytes (the MAC slot aside).

#include <cstdint>
#include <cstring>

#include "domain/link/link_messages.h"
#include "fuzz_check.h"

using namespace orvex::link;

namespace {

void CheckSame(const std::uint8_t* data, std::size_t size, const std::uint8_t* again, std::size_t n,
               bool hasMac) {
    FUZZ_CHECK(n == size);
    FUZZ_CHECK(std::memcmp(again, data, size - (hasMac ? kMacSize : 0)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t again[kMaxMessageSize];
    int accepted = 0;
    LinkMessageType type{};
    const bool peeked = PeekType(data, size, type);

    LinkReport report;
    if (DecodeReport(data, size, report) == DecodeResult::Ok) {
        ++accepted;
        FUZZ_CHECK(peeked && (type == LinkMessageType::Report) != report.detailed &&
                   (type == LinkMessageType::DetailedReport) == report.detailed);
        FUZZ_CHECK(report.sequence != 0);
        CheckSame(data, size, again, EncodeReport(report, report.hasMac, again, sizeof again),
                  report.hasMac);
    }
    Offer offer;
    if (DecodeOffer(data, size, offer) == DecodeResult::Ok) {
        ++accepted;
        FUZZ_CHECK(peeked && type == LinkMessageType::Offer);
        FUZZ_CHECK(offer.minHistory >= kMinHistory && offer.minHistory <= kMaxHistory);
        CheckSame(data, size, again, EncodeOffer(offer, offer.hasMac, again, sizeof again),
                  offer.hasMac);
    }
    StopMessage stop;
    if (DecodeStop(data, size, stop) == DecodeResult::Ok) {
        ++accepted;
        FUZZ_CHECK(peeked && type == LinkMessageType::Stop);
        CheckSame(data, size, again, EncodeStop(stop, stop.hasMac, again, sizeof again),
                  stop.hasMac);
    }
    StatusDatagram status;
    if (DecodeStatus(data, size, status) == DecodeResult::Ok) ++accepted;
    FUZZ_CHECK(accepted <= 1);
    return 0;
}
