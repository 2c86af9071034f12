#include "platform/audio/single_tone.h"

#include "platform/audio/chosen_output.h"

namespace orvex {
namespace {

AudioOutputOptions& Options() {
    static AudioOutputOptions options;
    return options;
}

double& RampMs() {
    static double ms = 0.0;
    return ms;
}

}  // namespace

void SetSingleToneOptions(const AudioOutputOptions& options, double rampMs) {
    Options() = options;
    RampMs() = rampMs;
}

Sidetone& SingleTone() {
    static Sidetone tone(std::make_unique<ChosenOutput>(Options()));
    // A static initialiser runs once, so the stored ramp is applied on the first call only.
    [[maybe_unused]] static const bool rampSet = (tone.SetRampMs(RampMs()), true);
    return tone;
}

}  // namespace orvex
