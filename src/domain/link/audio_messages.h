#pragma once
// The receive-audio messages of the extended link (docs/extended-link.md): the station's audio
// frame and the client's request for audio. Encoded and decoded by both programs: orvex-keyd's
// audio sender encodes frames and decodes requests on its receive thread, Orvex's server link
// decodes frames and encodes requests. Pure, allocation-free and bounded, like link_messages.h,
// whose head (magic, version, type, MAC flag) these messages share.

#include <cstddef>
#include <cstdint>

#include "domain/link/link_messages.h"

namespace orvex::link {

inline constexpr LinkMessageType kAudioType = static_cast<LinkMessageType>(6);
inline constexpr LinkMessageType kAudioRequestType = static_cast<LinkMessageType>(7);

// Audio is always 48 kHz mono; a frame is 2.5, 5, 10 or 20 ms of it.
inline constexpr int kAudioRate = 48000;
inline constexpr int kAudioFrameSizes[] = {120, 240, 480, 960};
bool ValidFrameSamples(int samples);

// The longest Opus packet one frame may take. At the bit rates the station uses (at most
// 64 kbit/s) a 20 ms frame is 160 bytes; the bound keeps a datagram with its redundant copy
// well under any path's MTU.
inline constexpr std::size_t kMaxAudioPacket = 320;

// Audio frame: head, frame number (4), capture time of its first sample in microseconds on the
// station's monotonic clock (8), frame length in samples (2), length of this frame's packet
// (2, 1 .. kMaxAudioPacket), length of the previous frame's packet carried again (2, 0 when
// none), the two packets, then the MAC.
inline constexpr std::size_t kAudioFixedSize = kHeadSize + 4 + 8 + 2 + 2 + 2;
inline constexpr std::size_t kMaxAudioSize = kAudioFixedSize + 2 * kMaxAudioPacket + kMacSize;

struct AudioFrame {
    std::uint32_t sequence = 0;
    std::uint64_t captureMicros = 0;
    int frameSamples = 0;
    // Point into the decoded datagram (or, to encode, at the caller's packets).
    const std::uint8_t* packet = nullptr;
    std::size_t packetSize = 0;
    const std::uint8_t* previous = nullptr;  // frame sequence - 1, or null
    std::size_t previousSize = 0;
    bool hasMac = false;
};

// Audio request: head, request number (4, from 1, rising: the replay check), want (1: 1 send
// audio, 0 stop sending), then the MAC.
inline constexpr std::size_t kAudioRequestFixedSize = kHeadSize + 4 + 1;

struct AudioRequest {
    std::uint32_t sequence = 0;
    bool want = false;
    bool hasMac = false;
};

// As the encoders of link_messages.h: the size written (MAC slot zeroed when `withMac`), or 0
// when it does not fit or a field is out of range.
std::size_t EncodeAudio(const AudioFrame& frame, bool withMac, std::uint8_t* out,
                        std::size_t capacity);
std::size_t EncodeAudioRequest(const AudioRequest& request, bool withMac, std::uint8_t* out,
                               std::size_t capacity);

// The frame's packets point into `bytes`, which must outlive `out`'s use.
DecodeResult DecodeAudio(const std::uint8_t* bytes, std::size_t size, AudioFrame& out);
DecodeResult DecodeAudioRequest(const std::uint8_t* bytes, std::size_t size, AudioRequest& out);

}  // namespace orvex::link
