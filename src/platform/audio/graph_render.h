#pragma once
// One cycle of a sound-server output into float samples: the tone rendered in stack-sized
// chunks, each chunk's played edge reported to the schedule, then the station's receive audio
// mixed in. Called from the JACK and PipeWire process callbacks, inside their rt::Section:
// no allocation, no lock.

#include <algorithm>
#include <cstdint>

#include "platform/audio/frame_schedule.h"
#include "platform/audio/receive_audio_source.h"
#include "platform/audio/sample_convert.h"
#include "platform/audio/tone_renderer.h"

namespace orvex {

inline constexpr uint32_t kGraphRenderChunk = 256;  // rendered in chunks of this size, on the stack

inline void RenderGraphCycle(ToneRenderer& renderer, FrameSchedule& schedule,
                             const BlockClock& clock, uint32_t rate, float* out, uint32_t frames) {
    int32_t chunk[kGraphRenderChunk];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min(kGraphRenderChunk, frames - done);
        BlockClock part = clock;
        part.firstSampleNs += static_cast<int64_t>(done * clock.nsPerSample);
        const RenderBlock block = renderer.Render(chunk, n, &part);
        if (block.switched) schedule.EdgePlayed();
        ToFloat(chunk, out + done, n, block.gain);
        done += n;
    }
    // The station's receive audio, in the same block at its own samples.
    if (ReceiveAudioSource* source = renderer.ReceiveSource())
        source->MixInto(out, frames, clock, rate);
}

}  // namespace orvex
