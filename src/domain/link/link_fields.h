#pragma once
// Big-endian field writers/readers and the five-byte head shared by every extended-link
// message; used only by the encoders and decoders of link_messages.cpp and audio_messages.cpp,
// on whichever thread encodes or decodes. Pure, allocation-free and bounded.

#include <cstddef>
#include <cstdint>

#include "domain/link/link_messages.h"

namespace orvex::link::fields {

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline void PutU64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

inline std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}

inline std::uint32_t GetU32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
    return v;
}

inline std::uint64_t GetU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// Writes the five head bytes; `flags` is the whole flags byte (kFlagMac and any extra bits).
inline void WriteHead(LinkMessageType type, std::uint8_t flags, std::uint8_t* out) {
    out[0] = kMagic0;
    out[1] = kMagic1;
    out[2] = kLinkVersion;
    out[3] = static_cast<std::uint8_t>(type);
    out[4] = flags;
}

// Checks the head against `type` and `extraFlags`, and that the bytes hold at least
// `fixedSize` (plus the MAC when flagged); sets `hasMac`. A caller whose length depends on
// fields read after the head checks the exact length itself.
inline DecodeResult CheckHeadAtLeast(const std::uint8_t* bytes, std::size_t size,
                                     LinkMessageType type, std::size_t fixedSize, bool& hasMac,
                                     std::uint8_t extraFlags = 0) {
    if (bytes == nullptr || size < 2 || bytes[0] != kMagic0 || bytes[1] != kMagic1)
        return DecodeResult::NotLink;
    if (size < 3 || bytes[2] != kLinkVersion) return DecodeResult::BadVersion;
    if (size < kHeadSize) return DecodeResult::BadLength;
    if (bytes[3] != static_cast<std::uint8_t>(type)) return DecodeResult::BadType;
    if ((bytes[4] & ~(kFlagMac | extraFlags)) != 0) return DecodeResult::BadField;
    hasMac = (bytes[4] & kFlagMac) != 0;
    if (size < fixedSize + (hasMac ? kMacSize : 0)) return DecodeResult::BadLength;
    return DecodeResult::Ok;
}

}  // namespace orvex::link::fields
