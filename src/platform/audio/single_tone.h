#pragma once
// The program's one sidetone: a process-wide instance that plays on the output chosen from the
// settings. Used from one thread only (the engine thread). Tests and tools that want their own
// output build a Sidetone of their own instead.

#include "platform/audio/audio_output_options.h"
#include "platform/audio/sidetone.h"

namespace orvex {

// How the process-wide sidetone plays (output device, block, rise and fall). Takes effect only
// before the first SingleTone() call: the program sets it from its settings at start.
void SetSingleToneOptions(const AudioOutputOptions& options, double rampMs);

// The process-wide sidetone, created on first use with the output chosen from those options.
Sidetone& SingleTone();

}  // namespace orvex
