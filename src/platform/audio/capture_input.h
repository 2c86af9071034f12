#pragma once
// A sound input the station records its receive audio from: a JACK port (jack_capture.h) or a
// sound card's input by name through PortAudio (portaudio_capture.h). Opened, watched and closed
// by one normal-priority thread (orvex-keyd's event loop); the blocks go to a CaptureSink on the
// input's own real-time thread, 48 kHz mono, each with the monotonic time of its first sample.

#include <cstdint>
#include <string>

#include "platform/audio/capture_sink.h"

namespace orvex {

class CaptureInput {
public:
    virtual ~CaptureInput() = default;
    // False with `error` set when the input cannot be used now (not there, busy, another rate).
    virtual bool Open(CaptureSink& sink, std::string* error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The input stopped under the open stream (its server or device went away).
    virtual bool Gone() const = 0;
    // What it records from, for the terminal ("orvex-keyd:rx, 128 frames a cycle").
    virtual std::string Describe() const = 0;
};

}  // namespace orvex
