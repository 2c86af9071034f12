#pragma once
// The program's one sidetone, as free operations on a process-wide instance that plays on the
// default sound card. Call them from one thread only (the engine thread). Tests and tools that
// want their own output build a Sidetone of their own instead.

#include <cstdint>

#include "platform/audio/audio_output_options.h"
#include "platform/audio/sidetone.h"

namespace orvex {

// How the process-wide sidetone plays (output device, block, rise and fall). Takes effect only
// before the first SingleTone() call: the program sets it from its settings at start.
void SetSingleToneOptions(const AudioOutputOptions& options, double rampMs);

// The process-wide sidetone, created on first use with the output chosen from those options.
Sidetone& SingleTone();

void SetToneFormat(uint32_t sampleRate);
bool BuildTone(int frequency, double seconds, double amplitude);
void ToneOn(int64_t timeNs = kAtOnce);
void ToneOff(int64_t timeNs = kAtOnce);
void SetToneVolume(int volume);
void ToneClose();

}  // namespace orvex
