#pragma once
// The sidetone into a running JACK server (jackd, or PipeWire's JACK interface): one output
// port, connected to the server's first two playback ports. The callback places its block by
// the server's frame count and times the frames from the cycles' wake-ups, so every edge lands on
// its sample and the latency is one period plus a small margin, whatever the period.
//
// The period is the one the cycles run with, not the one asked for: PipeWire's JACK interface
// answers jack_get_buffer_size with the client's own request until the first cycle, and changes
// the period whenever the graph's quantum changes. Open() waits for the first cycle to name the
// period in use; each cycle follows the period it is given (ToneRenderer::FollowLatency), and
// a jump of the frame count (a driver change) re-anchors the schedule in a silence.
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
#include "platform/audio/period_watch.h"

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
    std::string TakeChange() override { return context_.watch.TakeChange("JACK period"); }

    // The client's full port name ("orvex:sidetone"), for a test that records it.
    std::string PortName() const { return portName_; }
    // The period and latency of the latest cycle (at Open(): of the first one).
    uint32_t PeriodFrames() const { return context_.watch.Period(); }
    int64_t LatencyNs() const { return context_.watch.LatencyNs(); }
    // Frame count jumps (driver changes) the schedule has followed.
    uint32_t Jumps() const { return context_.jumps.load(std::memory_order_relaxed); }
    // Cycles the server played without running the callback (starved of CPU): silence.
    uint32_t Skips() const { return context_.skips.load(std::memory_order_relaxed); }

    // Called by JACK on its process thread.
    struct CallbackContext {
        void* client = nullptr;  // jack_client_t*
        void* port = nullptr;    // jack_port_t*
        ToneRenderer* renderer = nullptr;
        double nsPerSample = 0.0;
        int64_t marginNs = 0;
        // Process thread only: which moment each cycle's first frame stands for.
        FrameSchedule schedule;
        // Written by the process thread, read by any.
        PeriodWatch watch;
        std::atomic<uint32_t> jumps{0};
        std::atomic<uint32_t> skips{0};
        // The server's buffer-size notice (its thread, not the process one).
        std::atomic<uint32_t> serverPeriod{0};
    };

private:
    AudioOutputOptions options_;
    void* client_ = nullptr;  // jack_client_t*, kept out of the header
    CallbackContext context_;
    std::string description_;
    std::string portName_;
};

}  // namespace orvex
