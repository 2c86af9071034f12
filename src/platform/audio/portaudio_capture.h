#pragma once
// A sound card's input by name through PortAudio (ALSA on Linux), mono at 48 kHz, for the
// station's receive audio when no JACK server runs. The device is the input whose name is the
// one given, or contains it ("USB Audio CODEC" finds "USB Audio CODEC: Audio (hw:1,0)"). Its
// callback hands each block on with the monotonic time of its first sample, taken from the
// stream's capture time where the host gives one. A device that stops (unplugged) ends the
// stream: Gone() turns true, and the owner opens it again later.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio/capture_input.h"

namespace orvex {

class PortAudioCapture : public CaptureInput {
public:
    explicit PortAudioCapture(std::string device);
    ~PortAudioCapture() override;
    PortAudioCapture(const PortAudioCapture&) = delete;
    PortAudioCapture& operator=(const PortAudioCapture&) = delete;

    bool Open(CaptureSink& sink, std::string* error) override;
    void Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    bool Gone() const override;
    std::string Describe() const override { return description_; }

    struct CallbackContext {
        CaptureSink* sink = nullptr;
        double nsPerSample = 0;
        void* stream = nullptr;
        std::atomic<bool>* gone = nullptr;
    };

private:
    std::string device_;
    void* stream_ = nullptr;  // PaStream*
    bool initialised_ = false;
    CallbackContext context_;
    std::atomic<bool> gone_{false};
    std::string description_;
};

}  // namespace orvex
