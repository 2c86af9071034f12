#pragma once
// The sidetone as a stream of PipeWire's own (libpipewire), the first choice on a desktop that
// runs PipeWire. Open() and Close() come from the thread that builds the tone; the stream's
// process callback runs on PipeWire's real-time data thread.
//
// The stream asks for a small node.latency (a request: the graph's quantum stays what the
// operator's other programs and settings make it) and lets the session manager link it to the
// default sink. Each cycle takes its timing from the stream itself (pw_stream_get_time_n): the
// graph clock's tick count and the monotonic time of the cycle's start, and the delay to the
// device. The ticks play the part of JACK's frame count in a FrameSchedule, so every edge lands
// on its sample; the latency is the quantum of the cycle plus the margin and follows every
// change of quantum (ToneRenderer::FollowLatency), and a jump of the ticks when the graph moves
// the stream to another driver (an idle sink starts on the dummy driver) re-anchors in a silence.
//
// Open() returns false at once when no PipeWire daemon's socket exists, and after a short wait
// when the stream does not start (no sink): the next output is tried then. Built where
// libpipewire is (ORVEX_HAVE_PIPEWIRE); ChosenOutput leaves it out otherwise.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio/audio_output.h"
#include "platform/audio/audio_output_options.h"
#include "platform/audio/frame_schedule.h"
#include "platform/audio/period_watch.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

namespace orvex {

// Whether a PipeWire daemon's socket is there for this user ($PIPEWIRE_REMOTE, else
// pipewire-0, in $PIPEWIRE_RUNTIME_DIR or $XDG_RUNTIME_DIR). Cheap; connects to nothing.
bool PipeWireSocketPresent();

class PipeWireOutput : public AudioOutput {
public:
    explicit PipeWireOutput(AudioOutputOptions options = {});
    ~PipeWireOutput() override;
    PipeWireOutput(const PipeWireOutput&) = delete;
    PipeWireOutput& operator=(const PipeWireOutput&) = delete;

    bool Open(const WaveFormat& format, ToneRenderer& renderer) override;
    void Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    std::string Describe() const override { return description_; }
    std::string TakeChange() override { return context_.watch.TakeChange("PipeWire quantum"); }

    // The stream's node id (for a test that records it), the quantum and latency of the latest
    // cycle, the delay to the device, and the driver changes followed.
    uint32_t NodeId() const { return nodeId_; }
    uint32_t PeriodFrames() const { return context_.watch.Period(); }
    int64_t LatencyNs() const { return context_.watch.LatencyNs(); }
    int64_t DeviceDelayNs() const { return context_.delayNs.load(std::memory_order_relaxed); }
    uint32_t Jumps() const { return context_.jumps.load(std::memory_order_relaxed); }
    // Cycles the graph played without running the callback (starved of CPU): silence.
    uint32_t Skips() const { return context_.skips.load(std::memory_order_relaxed); }
    int64_t LargestDeviationNs() const {
        return context_.deviation.load(std::memory_order_relaxed);
    }

    // Shared with the stream's callbacks.
    struct CallbackContext {
        pw_stream* stream = nullptr;
        ToneRenderer* renderer = nullptr;
        uint32_t rate = 0;
        double nsPerSample = 0.0;
        int64_t marginNs = 0;
        // Data thread only.
        FrameSchedule schedule;
        uint64_t cycleTicks = 0;   // the graph cycle of the latest block
        uint64_t cycleFrames = 0;  // frames given in it
        int64_t cycleNowNs = 0;    // its start on the graph's clock
        int64_t lastStartNs = 0;
        uint32_t lastFrames = 0;
        uint64_t written = 0;  // frames given since the start
        // Written by the data thread (or, for the state, the loop's), read by any.
        PeriodWatch watch;
        std::atomic<int64_t> delayNs{0};
        std::atomic<uint32_t> jumps{0};
        std::atomic<uint32_t> skips{0};
        std::atomic<int64_t> deviation{0};  // largest |graph clock - schedule| seen
        std::atomic<int> state{0};          // enum pw_stream_state
    };

private:
    void Release();

    AudioOutputOptions options_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* pwContext_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    void* listener_ = nullptr;  // spa_hook, kept out of the header
    CallbackContext context_;
    std::string description_;
    uint32_t nodeId_ = 0;
};

}  // namespace orvex
