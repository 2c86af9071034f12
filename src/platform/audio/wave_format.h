#pragma once
// The format record the sidetone is described by: mono 32-bit integer PCM at the chosen rate.
// Field names follow the classic wave format header so that the values read the way sound
// people expect them; the record is ours and only ever describes this one format.

#include <cstdint>

namespace orvex {

struct WaveFormat {
    uint16_t wFormatTag = 0;       // 1: integer PCM
    uint16_t nChannels = 0;        // 1: mono
    uint32_t nSamplesPerSec = 0;   // sample rate S
    uint32_t nAvgBytesPerSec = 0;  // nChannels * S * wBitsPerSample / 8
    uint16_t nBlockAlign = 0;      // nChannels * wBitsPerSample / 8
    uint16_t wBitsPerSample = 0;   // 32
    uint16_t cbSize = 0;           // no extra bytes

    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// The record for mono 32-bit PCM at sampleRate. The byte rate is computed in 32 bits
// unsigned, so rates above 1 GHz wrap exactly as the 32-bit field would.
constexpr WaveFormat MakeToneFormat(uint32_t sampleRate) {
    WaveFormat f;
    f.wFormatTag = 1;
    f.nChannels = 1;
    f.nSamplesPerSec = sampleRate;
    f.wBitsPerSample = 32;
    f.nBlockAlign = static_cast<uint16_t>(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nChannels * sampleRate * f.wBitsPerSample / 8u;
    f.cbSize = 0;
    return f;
}

}  // namespace orvex
