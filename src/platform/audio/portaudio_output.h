#pragma once
// The sound card: a PortAudio callback stream on the default output device (or the one named),
// mono, at the tone's sample rate, asking for the small block of the options. The stream runs
// from Open() to Close(), playing silence while the key is up, so the first element after a
// silence is never cut.
//
// The callback is told when its block will reach the converter (outputBufferDacTime, in the
// stream's clock): that, read against the monotonic clock and then carried on by counting
// samples, tells the renderer which moment each block stands for, so every edge lands on its own
// sample. The latency is what the stream says it buffers, plus one block, plus the margin.
//
// Samples go out as 32-bit integers when the device takes them at the tone's rate, otherwise as
// 32-bit float (the same values scaled to [-1, 1)). The volume is applied as a gain in the
// callback. With no device, or when PortAudio cannot start, Open() returns false and the tone is
// simply silent.
//
// PortAudio stays initialised from the first successful open to destruction, so a rebuild
// (frequency change) does not rescan every device. When no output device was found it is
// released again, so that a card plugged in later is found at the next open.

#include <string>

#include "platform/audio/audio_output.h"
#include "platform/audio/audio_output_options.h"

namespace orvex {

class PortAudioOutput : public AudioOutput {
public:
    enum class DeviceFormat { None, Int32, Float32 };

    explicit PortAudioOutput(AudioOutputOptions options = {}) : options_(std::move(options)) {}
    ~PortAudioOutput() override;
    PortAudioOutput(const PortAudioOutput&) = delete;
    PortAudioOutput& operator=(const PortAudioOutput&) = delete;

    bool Open(const WaveFormat& format, ToneRenderer& renderer) override;
    void Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    std::string Describe() const override { return description_; }

    // The sample format of the open stream (None when closed).
    DeviceFormat Format() const { return deviceFormat_; }

    // Called by PortAudio on its audio thread.
    struct CallbackContext {
        ToneRenderer* renderer = nullptr;
        bool isFloat = false;
        double nsPerSample = 0.0;
        // Callback only: the monotonic time of the sample `frames` samples into the stream.
        bool anchored = false;
        int64_t anchorNs = 0;
        int64_t frames = 0;
    };

private:
    bool EnsureInitialised();
    void Terminate();

    AudioOutputOptions options_;
    std::string description_;
    bool initialised_ = false;
    void* stream_ = nullptr;  // PaStream*, kept out of the header
    DeviceFormat deviceFormat_ = DeviceFormat::None;
    CallbackContext context_;
};

}  // namespace orvex
