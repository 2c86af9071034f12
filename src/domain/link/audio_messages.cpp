#include "domain/link/audio_messages.h"

#include <cstring>

#include "domain/link/link_fields.h"

namespace orvex::link {

namespace {

using namespace fields;

void PutHead(LinkMessageType type, bool withMac, std::uint8_t* out) {
    WriteHead(type, withMac ? kFlagMac : std::uint8_t{0}, out);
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
    const DecodeResult head = CheckHeadAtLeast(bytes, size, kAudioType, kAudioFixedSize, hasMac);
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
        CheckHeadAtLeast(bytes, size, kAudioRequestType, kAudioRequestFixedSize, hasMac);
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
