#pragma once
// How the operator wants the sidetone played: which output, and how small a block to ask for.

#include <string>

namespace orvex {

struct AudioOutputOptions {
    // "" (automatic): PipeWire when its daemon runs, else a running JACK server, else the
    // default sound device. "pipewire": PipeWire only. "jack": JACK only (PipeWire's JACK
    // interface included). "default": the default sound device. Anything else: the sound device
    // of that name (as PortAudio lists it), else the default one.
    std::string device;
    // The block size asked of the sound device and PipeWire's node latency, in frames.
    // PipeWire's quantum and JACK's period are the graph's own and are followed as they are.
    int latencyFrames = 64;
    // Time kept beyond one block for the keying thread's own delays: an edge must reach the
    // callback before the block that holds its sample is rendered.
    double marginMs = 1.0;
    // The JACK server's name (empty: $JACK_DEFAULT_SERVER, else "default"), and whether the
    // port is connected to the server's playback ports at once (a test records it instead).
    std::string jackServer;
    bool jackConnect = true;
};

}  // namespace orvex
