#pragma once
// Audio that plays beside the sidetone, mixed into the same block by the output's callback: the
// station's receive audio. The output calls MixInto once per block, after the tone's samples are
// in `out`, on its real-time thread; the source adds its own samples (volume applied) and must
// not wait, allocate or lock. Who owns a source keeps it alive while any output may call it.

#include <cstddef>
#include <cstdint>

#include "platform/audio/tone_renderer.h"

namespace orvex {

class ReceiveAudioSource {
public:
    // `out` holds `frames` samples of the block at `rate` Hz whose first sample sounds at
    // clock.firstSampleNs (CLOCK_MONOTONIC); add to them.
    virtual void MixInto(float* out, std::size_t frames, const BlockClock& clock,
                         std::uint32_t rate) noexcept = 0;

protected:
    ~ReceiveAudioSource() = default;
};

}  // namespace orvex
