#include "domain/link/audio_messages.h"

#include <cstring>

namespace orvex::link {

namespace {

void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void PutU64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}

std::uint32_t GetU32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
    return v;
}

std::uint64_t GetU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

void PutHead(LinkMessageType type, bool withMac, std::uint8_t* out) {
    out[0] = kMagic0;
    out[1] = kMagic1;
    out[2] = kLinkVersion;
    out[3] = static_cast<std::uint8_t>(type);
    out[4] = withMac ? kFlagMac : 0;
}

// The head's checks shared by both messages, up to the length (which the caller knows only
// after reading its fields).
DecodeResult CheckHead(const std::uint8_t* bytes, std::size_t size, LinkMessageType type,
                       std::size_t fixedSize, bool& hasMac) {
    if (bytes == nullptr || size < 2 || bytes[0] != kMagic0 || bytes[1] != kMagic1)
        return DecodeResult::NotLink;
    if (size < 3 || bytes[2] != kLinkVersion) return DecodeResult::BadVersion;
    if (size < kHeadSize) return DecodeResult::BadLength;
    if (bytes[3] != static_cast<std::uint8_t>(type)) return DecodeResult::BadType;
    if ((bytes[4] & ~kFlagMac) != 0) return DecodeResult::BadField;
    hasMac = (bytes[4] & kFlagMac) != 0;
    if (size < fixedSize + (hasMac ? kMacSize : 0)) return DecodeResult::BadLength;
    return DecodeResult::Ok;
}

}  // namespace

bool ValidFrameSamples(int samples) {
    for (const int n : kAudioFrameSizes)
        if (n == samples) return true;
    return false;
}

std::size_t EncodeAudio(const AudioFrame& frame, bool withMac, std::uint8_t* out,
                        std::size_t capacity) {
    if (!ValidFrameSamples(frame.frameSamples)) return 0;
    if (frame.packet == nullptr || frame.packetSize == 0 || frame.packetSize > kMaxAudioPacket)
        return 0;
    const std::size_t previous = frame.previous != nullptr ? frame.previousSize : 0;
    if (previous > kMaxAudioPacket) return 0;
    const std::size_t fixed = kAudioFixedSize + frame.packetSize + previous;
    const std::size_t size = fixed + (withMac ? kMacSize : 0);
    if (out == nullptr || capacity < size) return 0;
    PutHead(kAudioType, withMac, out);
    std::uint8_t* p = out + kHeadSize;
    PutU32(p, frame.sequence);
    PutU64(p + 4, frame.captureMicros);
    PutU16(p + 12, static_cast<std::uint16_t>(frame.frameSamples));
    PutU16(p + 14, static_cast<std::uint16_t>(frame.packetSize));
    PutU16(p + 16, static_cast<std::uint16_t>(previous));
    std::memcpy(out + kAudioFixedSize, frame.packet, frame.packetSize);
    if (previous != 0)
        std::memcpy(out + kAudioFixedSize + frame.packetSize, frame.previous, previous);
    if (withMac) std::memset(out + fixed, 0, kMacSize);
    return size;
}

DecodeResult DecodeAudio(const std::uint8_t* bytes, std::size_t size, AudioFrame& out) {
    bool hasMac = false;
    const DecodeResult head = CheckHead(bytes, size, kAudioType, kAudioFixedSize, hasMac);
    if (head != DecodeResult::Ok) return head;
    const std::uint8_t* p = bytes + kHeadSize;
    const std::size_t packet = GetU16(p + 14);
    const std::size_t previous = GetU16(p + 16);
    if (size != kAudioFixedSize + packet + previous + (hasMac ? kMacSize : 0))
        return DecodeResult::BadLength;
    const int samples = GetU16(p + 12);
    if (!ValidFrameSamples(samples) || packet == 0 || packet > kMaxAudioPacket ||
        previous > kMaxAudioPacket)
        return DecodeResult::BadField;
    out.sequence = GetU32(p);
    out.captureMicros = GetU64(p + 4);
    out.frameSamples = samples;
    out.packet = bytes + kAudioFixedSize;
    out.packetSize = packet;
    out.previous = previous != 0 ? bytes + kAudioFixedSize + packet : nullptr;
    out.previousSize = previous;
    out.hasMac = hasMac;
    return DecodeResult::Ok;
}

std::size_t EncodeAudioRequest(const AudioRequest& request, bool withMac, std::uint8_t* out,
                               std::size_t capacity) {
    if (request.sequence == 0) return 0;
    const std::size_t size = kAudioRequestFixedSize + (withMac ? kMacSize : 0);
    if (out == nullptr || capacity < size) return 0;
    PutHead(kAudioRequestType, withMac, out);
    PutU32(out + kHeadSize, request.sequence);
    out[kHeadSize + 4] = request.want ? 1 : 0;
    if (withMac) std::memset(out + kAudioRequestFixedSize, 0, kMacSize);
    return size;
}

DecodeResult DecodeAudioRequest(const std::uint8_t* bytes, std::size_t size, AudioRequest& out) {
    bool hasMac = false;
    const DecodeResult head =
        CheckHead(bytes, size, kAudioRequestType, kAudioRequestFixedSize, hasMac);
    if (head != DecodeResult::Ok) return head;
    if (size != kAudioRequestFixedSize + (hasMac ? kMacSize : 0)) return DecodeResult::BadLength;
    const std::uint32_t sequence = GetU32(bytes + kHeadSize);
    const std::uint8_t want = bytes[kHeadSize + 4];
    if (sequence == 0 || want > 1) return DecodeResult::BadField;
    out.sequence = sequence;
    out.want = want == 1;
    out.hasMac = hasMac;
    return DecodeResult::Ok;
}

}  // namespace orvex::link
