#pragma once
// The output a desktop user expects, in this order:
//  1. PipeWire's own stream, when a PipeWire daemon runs (every current desktop): the stream
//     follows the graph's quantum, whatever it is and whenever it changes, and is timed by the
//     graph's clock.
//  2. A running JACK server (jackd on a studio machine; PipeWire's JACK interface when asked
//     for with --sidetone-output jack): the exact time of every frame, at the server's period.
//  3. The sound card through PortAudio (ALSA's default device, which on a PipeWire desktop is
//     PipeWire again, only through a layer that hides its quantum), asking for a small block.
// Each open chooses again, so a server started later is found at the next build.

#include <cstdint>
#include <memory>

#include "platform/audio/audio_output.h"
#include "platform/audio/audio_output_options.h"

namespace orvex {

// Asks PipeWire and PulseAudio, which serve ALSA's default device on most desktops, for blocks of
// `frames` at `rate` (PIPEWIRE_LATENCY, PULSE_LATENCY_MSEC), unless the operator's environment
// already says. Their own defaults (1024 frames, 25 ms and more) would put that much between
// the key and the ear. Call at program start, before any thread exists: it changes the
// environment.
void AskSoundServersForSmallBlocks(int frames, uint32_t rate);

class ChosenOutput : public AudioOutput {
public:
    explicit ChosenOutput(AudioOutputOptions options);
    ~ChosenOutput() override;

    bool Open(const WaveFormat& format, ToneRenderer& renderer) override;
    void Close() override;
    bool IsOpen() const override { return open_ != nullptr; }
    std::string Describe() const override { return open_ ? open_->Describe() : std::string(); }
    std::string TakeChange() override { return open_ ? open_->TakeChange() : std::string(); }

private:
    AudioOutputOptions options_;
    std::unique_ptr<AudioOutput> pipewire_;
    std::unique_ptr<AudioOutput> jack_;
    std::unique_ptr<AudioOutput> card_;
    AudioOutput* open_ = nullptr;
};

}  // namespace orvex
