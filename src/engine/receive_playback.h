#pragma once
// The station's receive audio in the operator's ear: frames from the server link (control
// thread) through a fixed ring into the jitter buffer (domain/audio/jitter_buffer.h), decoded
// with Opus and added to the sidetone's blocks in the output's callback, each frame at its
// sample. Optionally muted while the operator keys, since the own signal comes back in the
// receive audio: from each key-down until a hang time after the key-up, both moved by the time
// the signal takes to come back (the link's round trip, the station's playout delay and this
// buffer's delay).
//
//   control thread   Deliver (frames), SetSettings, SetReturnDelayNs, Stats
//   keying thread    KeyEdge (the step's time of every key change)
//   output callback  MixInto: drain the ring, step the buffer, decode, mix (real-time)
//
// Everything between the threads is an atomic or the ring; the callback allocates nothing. The
// decoders for every rate Opus can decode at are made up front, so an output of any of them
// plays without a word; at another rate the audio stays silent (Stats().rateRefused).

#include <atomic>
#include <cstdint>
#include <memory>

#include "domain/audio/jitter_buffer.h"
#include "domain/link/audio_messages.h"
#include "platform/audio/receive_audio_source.h"
#include "platform/codec/opus_codec.h"
#include "platform/realtime/spsc_ring.h"

namespace orvex {

struct ReceiveSettings {
    bool enabled = true;
    int volume = 70;  // 0..100
    bool muteWhileKeying = true;
    int hangMs = 200;  // after each key-up
    friend bool operator==(const ReceiveSettings&, const ReceiveSettings&) = default;
};

struct ReceiveStats {
    bool playing = false;
    std::int64_t delayNs = 0;  // the jitter buffer's cushion in use
    // Start of the last frame played less its capture time (the station's clock and ours
    // mixed: for a benchmark on one clock).
    std::int64_t transitNs = 0;
    audio::JitterCounts counts;
    std::uint64_t delivered = 0;  // frames handed in by the link
    std::uint64_t ringFull = 0;   // frames dropped because the callback did not run
    bool rateRefused = false;
};

class ReceivePlayback : public ReceiveAudioSource {
public:
    ReceivePlayback();
    ~ReceivePlayback();
    ReceivePlayback(const ReceivePlayback&) = delete;
    ReceivePlayback& operator=(const ReceivePlayback&) = delete;

    // --- control thread ---
    void SetSettings(const ReceiveSettings& settings) noexcept;
    // How long after a key change the own signal is heard in the receive audio, beside this
    // buffer's own delay (the link's round trip plus the station's playout delay).
    void SetReturnDelayNs(std::int64_t ns) noexcept {
        returnNs_.store(ns, std::memory_order_relaxed);
    }
    // A frame received at `arrivalNs`. False when the ring was full (dropped).
    bool Deliver(const link::AudioFrame& frame, std::int64_t arrivalNs) noexcept;
    // The figures so far (any thread).
    ReceiveStats Stats() const noexcept;

    // --- keying thread ---
    void KeyEdge(bool down, std::int64_t timeNs) noexcept;

    // --- output callback ---
    void MixInto(float* out, std::size_t frames, const BlockClock& clock,
                 std::uint32_t rate) noexcept override;

private:
    struct Packet {
        std::uint32_t sequence;
        std::int64_t captureNs;
        std::int64_t arrivalNs;
        std::uint16_t frameSamples;
        std::uint16_t size;
        std::uint16_t previousSize;
        std::uint8_t bytes[link::kMaxAudioPacket];
        std::uint8_t previous[link::kMaxAudioPacket];
    };

    void Drain(std::int64_t availableNs) noexcept;
    bool Muted(std::int64_t sampleNs) const noexcept;
    OpusFrameDecoder* DecoderFor(std::uint32_t rate) noexcept;
    void NextFrame(std::int64_t startNs) noexcept;
    void Publish() noexcept;

    SpscRing<Packet, 128> ring_;
    std::atomic<bool> enabled_{true};
    std::atomic<int> volume_{70};
    std::atomic<bool> mute_{true};
    std::atomic<std::int64_t> hangNs_{200'000'000};
    std::atomic<std::int64_t> returnNs_{0};
    std::atomic<std::int64_t> downNs_{INT64_MIN};
    std::atomic<std::int64_t> upNs_{INT64_MIN};
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> ringFull_{0};

    // Published by the callback.
    std::atomic<bool> playing_{false};
    std::atomic<std::int64_t> delayNs_{0};
    std::atomic<std::int64_t> transitNs_{0};
    std::atomic<std::uint64_t> late_{0}, lost_{0}, recovered_{0}, concealed_{0}, received_{0},
        stretched_{0}, dropped_{0};
    std::atomic<bool> rateRefused_{false};

    // Callback only.
    audio::JitterBuffer buffer_{5'000'000};
    int frameSamples_ = 0;  // at 48 kHz, of the stream in the buffer
    std::unique_ptr<OpusFrameDecoder> decoders_[5];
    OpusFrameDecoder* decoder_ = nullptr;
    std::uint32_t rate_ = 0;
    float pcm_[960] = {};
    int pcmAt_ = 0;
    int pcmLength_ = 0;
    std::int64_t silenceUntilNs_ = 0;  // a Wait: nothing to play until then
    float gain_ = 0.0f;                // the applied gain, following the target smoothly
    bool lastQuiet_ = true;
    float level_ = 0.0f;  // running RMS of the frames played
};

}  // namespace orvex
