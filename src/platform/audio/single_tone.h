#pragma once
// The program's one sidetone, as free operations on a process-wide instance that plays on the
// default sound card. Call them from one thread only (the engine thread). Tests and tools that
// want their own output build a Sidetone of their own instead.

#include <cstdint>

#include "platform/audio/sidetone.h"

namespace orvex {

// The process-wide sidetone, created with the PortAudio output on first use.
Sidetone& SingleTone();

void SetToneFormat(uint32_t sampleRate);
bool BuildTone(int frequency, double seconds, double amplitude);
void ToneOn();
void ToneOff();
void SetToneVolume(int volume);
void ToneClose();

}  // namespace orvex
