// The receive-audio messages (domain/link/audio_messages.h), fed any bytes, and what decodes
// handed on to the jitter buffer as Orvex hands it.
//
// Must hold:
//   - at most one of the two decoders accepts a message, the one its type byte names;
//   - a decoded frame's packets lie inside the datagram, one after the other, each at most
//     kMaxAudioPacket bytes, and its frame length is one Opus has;
//   - what decodes encodes back to the very same bytes (the MAC slot aside);
//   - the jitter buffer takes any decoded frame at any time and plays only sequences it holds.

#include <cstdint>
#include <cstring>

#include "domain/audio/jitter_buffer.h"
#include "domain/link/audio_messages.h"
#include "fuzz_check.h"

using namespace orvex::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t again[kMaxAudioSize];
    int accepted = 0;
    AudioFrame frame;
    if (DecodeAudio(data, size, frame) == DecodeResult::Ok) {
        ++accepted;
        FUZZ_CHECK(ValidFrameSamples(frame.frameSamples));
        FUZZ_CHECK(frame.packetSize >= 1 && frame.packetSize <= kMaxAudioPacket);
        FUZZ_CHECK(frame.packet == data + kAudioFixedSize);
        FUZZ_CHECK(frame.previousSize <= kMaxAudioPacket);
        FUZZ_CHECK(frame.previous == nullptr || frame.previous == frame.packet + frame.packetSize);
        const std::size_t n = EncodeAudio(frame, frame.hasMac, again, sizeof again);
        FUZZ_CHECK(n == size);
        FUZZ_CHECK(std::memcmp(again, data, size - (frame.hasMac ? kMacSize : 0)) == 0);

        // Orvex's path: the frame, its copy, then a few turns of the player.
        static orvex::audio::JitterBuffer buffer(5'000'000);
        const auto capture = static_cast<std::int64_t>(frame.captureMicros % (1ull << 40)) * 1000;
        const std::int64_t now = capture + (size % 7) * 1'000'000;
        buffer.Insert(frame.sequence, capture, now, frame.packet, frame.packetSize, false);
        if (frame.previous != nullptr)
            buffer.Insert(frame.sequence - 1, capture - 5'000'000, now, frame.previous,
                          frame.previousSize, true);
        for (int i = 0; i < 3; ++i) {
            const auto step = buffer.Next(now + i * 5'000'000);
            if (step.kind == orvex::audio::JitterBuffer::Kind::Play)
                FUZZ_CHECK(step.size >= 1 && step.size <= kMaxAudioPacket);
        }
        const auto& c = buffer.Counts();
        FUZZ_CHECK(c.lost == c.recovered + c.concealed);
    }
    AudioRequest request;
    if (DecodeAudioRequest(data, size, request) == DecodeResult::Ok) {
        ++accepted;
        FUZZ_CHECK(request.sequence != 0);
        const std::size_t n = EncodeAudioRequest(request, request.hasMac, again, sizeof again);
        FUZZ_CHECK(n == size);
        FUZZ_CHECK(std::memcmp(again, data, size - (request.hasMac ? kMacSize : 0)) == 0);
    }
    FUZZ_CHECK(accepted <= 1);
    return 0;
}
