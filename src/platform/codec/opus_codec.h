#pragma once
// Opus for the receive audio: one encoder at the station (its audio sender thread) and one
// decoder at Orvex (the sidetone's output callback). Both are created whole by Open(), on a
// normal thread; Encode, Decode and Conceal then allocate nothing and take no lock, so the
// real-time threads call them per frame. 48 kHz mono, one fixed frame length per stream.
//
// The encoder runs in Opus's restricted low-delay mode (CELT only): 2.5 ms of look-ahead in
// place of the 6.5 ms the speech modes add, and frames as short as 2.5 ms. That mode has no
// in-band FEC (libopus keeps its redundancy in the SILK layer, which needs 10 ms frames and
// adds delay), so single losses are covered by the copy of the previous frame that every audio
// datagram carries (audio_messages.h), and the decoder's concealment fills longer gaps.

#include <cstddef>
#include <cstdint>

struct OpusEncoder;
struct OpusDecoder;

namespace orvex {

struct OpusSettings {
    // The bit rate each frame length needs for a clean receiver: CELT spends a fixed share of
    // every packet on its frame's shape, so the shortest frames need the most bits (2.5 ms:
    // 64 kbit/s, 5 ms: 48, 10 ms: 32, 20 ms: 24).
    static int BitrateFor(int frameSamples);

    int frameSamples = 240;  // 5 ms at 48 kHz
    int bitrate = 48000;     // bit/s
    int complexity = 5;      // 0..10: half the CPU of 10 for the same quality at these rates
    int lossPercent = 5;     // what the encoder expects, so it keeps its prediction robust
};

class OpusFrameEncoder {
public:
    OpusFrameEncoder() = default;
    ~OpusFrameEncoder();
    OpusFrameEncoder(const OpusFrameEncoder&) = delete;
    OpusFrameEncoder& operator=(const OpusFrameEncoder&) = delete;

    // False when the settings are refused (a frame length Opus has not, a bit rate out of range).
    bool Open(const OpusSettings& settings);
    bool IsOpen() const { return encoder_ != nullptr; }
    const OpusSettings& Settings() const { return settings_; }

    // One frame of frameSamples samples in -1..1 to a packet of at most `capacity` bytes.
    // Returns its size, 0 on failure.
    std::size_t Encode(const float* pcm, std::uint8_t* out, std::size_t capacity) noexcept;
    // Forgets the signal so far (a new listener: its decoder starts from nothing).
    void Reset() noexcept;

private:
    OpusEncoder* encoder_ = nullptr;
    OpusSettings settings_;
};

class OpusFrameDecoder {
public:
    OpusFrameDecoder() = default;
    ~OpusFrameDecoder();
    OpusFrameDecoder(const OpusFrameDecoder&) = delete;
    OpusFrameDecoder& operator=(const OpusFrameDecoder&) = delete;

    // `rate`: the output's rate, one Opus decodes at (8, 12, 16, 24 or 48 kHz); `frameSamples`
    // at 48 kHz.
    bool Open(int frameSamples, int rate = 48000);
    bool IsOpen() const { return decoder_ != nullptr; }
    // Samples a frame takes at the decoder's rate.
    int FrameSamples() const { return frameSamples_; }
    // Another frame length (at 48 kHz) for the same stream: the decoder itself does not
    // depend on it, so this allocates nothing.
    void SetFrameSamples(int frameSamples) noexcept;
    static bool RateSupported(int rate);

    // Each writes exactly FrameSamples() samples to `out` and returns true; on a packet the
    // decoder refuses it writes silence and returns false.
    bool Decode(const std::uint8_t* packet, std::size_t size, float* out) noexcept;
    // The decoder's concealment of one missing frame (it fades out over a long gap).
    bool Conceal(float* out) noexcept;

private:
    OpusDecoder* decoder_ = nullptr;
    int frameSamples_ = 0;
    int rate_ = 48000;
};

}  // namespace orvex
