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
// A sound server behind ALSA's default device (PipeWire, PulseAudio) may run a period far
// larger than the block asked for: a PipeWire graph at a quantum of 1024, or a virtual machine's
// floor of 1024. A stream whose buffer holds less than one such period stalls: the callback
// runs no more, the edge ring fills and the tone is silent. The stream is watched for that,
// from Open() and then by a watch thread of its own: when the callback delivers less than half
// the frames the clock says, the stream is opened again with a block four times as large (up
// to 4096 frames), the latency grows with it, and TakeChange() says so. Edges keyed meanwhile
// wait in the ring and come late, counted, never dropped while the ring has room.
//
// PortAudio stays initialised from the first successful open to destruction, so a rebuild
// (frequency change) does not rescan every device. When no output device was found it is
// released again, so that a card plugged in later is found at the next open.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/audio_output.h"
#include "platform/audio/audio_output_options.h"
#include "platform/audio/period_watch.h"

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
    bool IsOpen() const override { return open_.load(std::memory_order_acquire); }
    std::string Describe() const override {
        const std::lock_guard lock(mutex_);
        return description_;
    }
    std::string TakeChange() override { return watch_.TakeChange("sound device block"); }

    // The block of the stream now open (the one asked for, or a larger one it followed).
    uint32_t BlockFrames() const { return watch_.Period(); }
    int64_t LatencyNs() const { return watch_.LatencyNs(); }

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
        // Frames delivered so far, read by the stall watch.
        std::atomic<int64_t> delivered{0};
    };

private:
    bool EnsureInitialised();
    void Terminate();
    // Opens and starts the stream with blocks of `block` frames; under mutex_.
    bool StartStream(unsigned long block);
    void StopStream();
    // Whether the callback delivered at least half the frames the clock says over `ns`.
    bool Flowing(int64_t ns);
    void Watch();

    AudioOutputOptions options_;
    std::string description_;
    bool initialised_ = false;
    void* stream_ = nullptr;  // PaStream*, kept out of the header
    DeviceFormat deviceFormat_ = DeviceFormat::None;
    CallbackContext context_;
    // What StartStream needs again when the watch reopens the stream.
    int device_ = -1;
    uint32_t rate_ = 0;
    ToneRenderer* renderer_ = nullptr;
    PeriodWatch watch_;
    // The stream and description are replaced by the watch thread too.
    mutable std::mutex mutex_;
    std::thread watcher_;
    std::condition_variable wake_;
    bool stopWatch_ = false;
    std::atomic<bool> open_{false};
};

}  // namespace orvex
