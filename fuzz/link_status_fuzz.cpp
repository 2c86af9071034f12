// The extended status datagram's decoder (domain/link/link_messages.h), fed any bytes.
//
// Must hold:
//   - a datagram decodes only when it is exactly as long as its head says, with a history of
//     16 to 64 bytes and a tick of 1 to 10 ms;
//   - what decodes encodes back to the very same bytes (one spelling per datagram, so a MAC
//     over the bytes is a MAC over the meaning);
//   - every tick the datagram carries is read from inside its history, and no other tick is.

#include <cstdint>
#include <cstring>

#include "domain/link/link_messages.h"
#include "fuzz_check.h"

using namespace orvex::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StatusDatagram d;
    if (DecodeStatus(data, size, d) != DecodeResult::Ok) return 0;
    FUZZ_CHECK(d.count >= kMinHistory && d.count <= kMaxHistory);
    FUZZ_CHECK(d.tickMicros >= kMinTickMicros && d.tickMicros <= kMaxTickMicros);
    FUZZ_CHECK(size ==
               kStatusFixedSize + static_cast<std::size_t>(d.count) + (d.hasMac ? kMacSize : 0));
    LinkMessageType type{};
    FUZZ_CHECK(PeekType(data, size, type) && type == LinkMessageType::Status);

    std::uint8_t again[kMaxMessageSize];
    const std::size_t n = EncodeStatus(d, d.hasMac, again, sizeof again);
    FUZZ_CHECK(n == size);
    // The MAC slot is the caller's: compare what the encoder owns.
    const std::size_t owned = size - (d.hasMac ? kMacSize : 0);
    FUZZ_CHECK(std::memcmp(again, data, owned) == 0);

    const std::uint64_t oldest = d.sequence - static_cast<std::uint64_t>(d.count - 1);
    if (d.sequence >= static_cast<std::uint64_t>(d.count - 1)) {
        FUZZ_CHECK(StatusOfTick(d, oldest) == d.history[0]);
        if (oldest > 0) FUZZ_CHECK(StatusOfTick(d, oldest - 1) == -1);
    }
    FUZZ_CHECK(StatusOfTick(d, d.sequence) == d.history[d.count - 1]);
    if (d.sequence != UINT64_MAX) FUZZ_CHECK(StatusOfTick(d, d.sequence + 1) == -1);
    return 0;
}
