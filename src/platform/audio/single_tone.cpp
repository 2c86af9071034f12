#include "platform/audio/single_tone.h"

#include "platform/audio/portaudio_output.h"

namespace orvex {

Sidetone& SingleTone() {
    static Sidetone tone(std::make_unique<PortAudioOutput>());
    return tone;
}

void SetToneFormat(uint32_t sampleRate) { SingleTone().SetToneFormat(sampleRate); }
bool BuildTone(int frequency, double seconds, double amplitude) {
    return SingleTone().BuildTone(frequency, seconds, amplitude);
}
void ToneOn() { SingleTone().ToneOn(); }
void ToneOff() { SingleTone().ToneOff(); }
void SetToneVolume(int volume) { SingleTone().SetToneVolume(volume); }
void ToneClose() { SingleTone().ToneClose(); }

}  // namespace orvex
