#pragma once
// The sidetone into a running JACK server (jackd, or PipeWire's JACK interface): one output
// port, connected to the server's first two playback ports. The callback places its block by
// the server's frame count and times the frames from the cycles' wake-ups, so every edge lands on
// its sample and the latency is one period plus a small margin, whatever the period.
//
// Open() never starts a server: with none running it returns false and the caller tries the
// sound card. A server at another rate than the tone's is refused the same way (the tone's
// formula is tied to its rate; the sound card path resamples).

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio/audio_output.h"
#include "platform/audio/audio_output_options.h"
#include "platform/audio/frame_schedule.h"

namespace orvex {

class JackOutput : public AudioOutput {
public:
    explicit JackOutput(AudioOutputOptions options = {});
    ~JackOutput() override;
    JackOutput(const JackOutput&) = delete;
    JackOutput& operator=(const JackOutput&) = delete;

    bool Open(const WaveFormat& format, ToneRenderer& renderer) override;
    void Close() override;
    bool IsOpen() const override { return client_ != nullptr; }
    std::string Describe() const override { return description_; }

    // The client's full port name ("orvex:sidetone"), for a test that records it.
    std::string PortName() const { return portName_; }
    uint32_t PeriodFrames() const { return period_; }
    int64_t LatencyNs() const { return latencyNs_; }

    // Called by JACK on its process thread.
    struct CallbackContext {
        void* client = nullptr;  // jack_client_t*
        void* port = nullptr;    // jack_port_t*
        ToneRenderer* renderer = nullptr;
        std::uint32_t rate = 0;
        // Process thread only: which moment each cycle's first frame stands for.
        FrameSchedule schedule;
    };

private:
    AudioOutputOptions options_;
    void* client_ = nullptr;  // jack_client_t*, kept out of the header
    CallbackContext context_;
    std::string description_;
    std::string portName_;
    uint32_t period_ = 0;
    int64_t latencyNs_ = 0;
};

}  // namespace orvex
