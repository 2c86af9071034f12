#pragma once
// The sound card: a PortAudio callback stream on the default output device, mono, at the tone's
// sample rate and the device's low output latency. The stream runs from Open() to Close(),
// playing silence while the key is up, so a key-down is heard within one device block.
//
// Samples go out as 32-bit integers when the device takes them at the tone's rate, otherwise as
// 32-bit float (the same values scaled to [-1, 1)). The volume is applied as a gain in the
// callback. With no device, or when PortAudio cannot start, Open() returns false and the tone is
// simply silent.
//
// PortAudio stays initialised from the first successful open to destruction, so a rebuild
// (frequency change) does not rescan every device. When no output device was found it is
// released again, so that a card plugged in later is found at the next open.

#include "platform/audio/audio_output.h"

namespace orvex {

class PortAudioOutput : public AudioOutput {
public:
    enum class DeviceFormat { None, Int32, Float32 };

    PortAudioOutput() = default;
    ~PortAudioOutput() override;
    PortAudioOutput(const PortAudioOutput&) = delete;
    PortAudioOutput& operator=(const PortAudioOutput&) = delete;

    bool Open(const WaveFormat& format, ToneRenderer& renderer) override;
    void Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }

    // The sample format of the open stream (None when closed).
    DeviceFormat Format() const { return deviceFormat_; }

    // Called by PortAudio on its audio thread.
    struct CallbackContext {
        ToneRenderer* renderer = nullptr;
        bool isFloat = false;
    };

private:
    bool EnsureInitialised();
    void Terminate();

    bool initialised_ = false;
    void* stream_ = nullptr;  // PaStream*, kept out of the header
    DeviceFormat deviceFormat_ = DeviceFormat::None;
    CallbackContext context_;
};

}  // namespace orvex
