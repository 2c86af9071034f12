#include "platform/audio/chosen_output.h"

#include <cstdio>
#include <cstdlib>

#include "platform/audio/jack_output.h"
#include "platform/audio/pipewire_output.h"
#include "platform/audio/portaudio_output.h"

namespace orvex {

void AskSoundServersForSmallBlocks(int frames, uint32_t rate) {
    if (frames <= 0 || rate == 0) return;
    char value[64];
    std::snprintf(value, sizeof value, "%d/%u", frames, rate);
    setenv("PIPEWIRE_LATENCY", value, 0);
    // Rounded up to whole milliseconds: 64 frames at 48000 Hz last 1.33 ms and give 2.
    const int ms = static_cast<int>((static_cast<int64_t>(frames) * 1000 + rate - 1) / rate);
    std::snprintf(value, sizeof value, "%d", ms < 1 ? 1 : ms);
    setenv("PULSE_LATENCY_MSEC", value, 0);
}

ChosenOutput::ChosenOutput(AudioOutputOptions options)
    : options_(std::move(options)),
#if defined(ORVEX_HAVE_PIPEWIRE)
      pipewire_(std::make_unique<PipeWireOutput>(options_)),
#endif
      jack_(std::make_unique<JackOutput>(options_)),
      card_(std::make_unique<PortAudioOutput>(options_)) {
}

ChosenOutput::~ChosenOutput() { Close(); }

bool ChosenOutput::Open(const WaveFormat& format, ToneRenderer& renderer) {
    Close();
    const bool automatic = options_.device.empty();
    const bool tryPipeWire = automatic || options_.device == "pipewire";
    const bool tryJack = automatic || options_.device == "jack";
    const bool tryCard = options_.device != "jack" && options_.device != "pipewire";
    if (tryPipeWire && pipewire_ && pipewire_->Open(format, renderer)) {
        open_ = pipewire_.get();
        return true;
    }
    if (tryJack && jack_->Open(format, renderer)) {
        open_ = jack_.get();
        return true;
    }
    if (tryCard && card_->Open(format, renderer)) {
        open_ = card_.get();
        return true;
    }
    return false;
}

void ChosenOutput::Close() {
    if (!open_) return;
    open_->Close();
    open_ = nullptr;
}

}  // namespace orvex
