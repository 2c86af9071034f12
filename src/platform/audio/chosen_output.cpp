#include "platform/audio/chosen_output.h"

#include "platform/audio/jack_output.h"
#include "platform/audio/portaudio_output.h"

namespace orvex {

ChosenOutput::ChosenOutput(AudioOutputOptions options)
    : options_(std::move(options)),
      jack_(std::make_unique<JackOutput>(options_)),
      card_(std::make_unique<PortAudioOutput>(options_)) {}

ChosenOutput::~ChosenOutput() { Close(); }

bool ChosenOutput::Open(const WaveFormat& format, ToneRenderer& renderer) {
    Close();
    const bool tryJack = options_.device.empty() || options_.device == "jack";
    const bool tryCard = options_.device != "jack";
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
