#pragma once
// Where the sidetone's samples go: a sound device, or a capture for tests.

#include <string>

#include "platform/audio/tone_renderer.h"
#include "platform/audio/wave_format.h"

namespace orvex {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Opens the output for `format` and starts pulling blocks from `renderer`, which stays alive
    // until Close(). Returns false when there is no usable device: the tone is then silent and
    // nothing else is affected. Blocks while the device is opened (milliseconds on a real card).
    virtual bool Open(const WaveFormat& format, ToneRenderer& renderer) = 0;

    // Stops pulling at once (no draining) and releases the device; after it returns the
    // renderer is no longer touched. Does nothing when not open.
    virtual void Close() = 0;

    virtual bool IsOpen() const = 0;

    // While open: the host interface, device, block size and latency, for the start-up line
    // ("JACK, server default, port orvex:sidetone, 64 frames at 48000 Hz, latency 2.33 ms").
    virtual std::string Describe() const { return {}; }

    // While open: a line saying the period and latency now in use once they differ from what
    // Describe() (or the last such line) said ("JACK period now 1024 frames, latency 22.33
    // ms"), else "". One normal thread at a time, polling; never the audio callback.
    virtual std::string TakeChange() { return {}; }
};

}  // namespace orvex
