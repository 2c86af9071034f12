#pragma once
// The output a desktop user expects: a running JACK server first (it, or PipeWire's JACK
// interface, is what a musician's desktop runs for low latency, and it tells the callback the
// exact time of every frame), else the sound card through PortAudio (ALSA, and PipeWire or
// PulseAudio behind ALSA's default device), asking for a small block. Each open chooses again,
// so a JACK server started later is found at the next build.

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

private:
    AudioOutputOptions options_;
    std::unique_ptr<AudioOutput> jack_;
    std::unique_ptr<AudioOutput> card_;
    AudioOutput* open_ = nullptr;
};

}  // namespace orvex
