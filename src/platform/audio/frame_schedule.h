#pragma once
// Which monotonic moment each frame of an audio server stands for, from the server's frame count
// and the times its cycles woke up.
//
// Frame f (the server's count) stands for anchor + (f - anchor frame) / S. The anchor follows the
// cycles' wake-up times, slowly: once per window it moves toward the earliest wake-up of that
// window (the one least delayed by the scheduler), when that is off by more than kDeadBandNs, by
// at most kMaxSlewPpm of the window's time. That follows a sound card's clock, which differs
// from the monotonic one by some ppm, while a healthy server's schedule stays exactly as it is
// (a constant latency) and no single late or early cycle moves a mark by more than a fraction of
// a sample.
//
// The server's frame count, not one of our own: a cycle in which a starved client is not run
// still plays its frames. (The server's own time estimate would serve as well on a healthy
// server, but one starved of CPU reports cycle times that jump back and forth by whole periods.)
//
// In the first moments the anchor may step back at once: the first wake-up may have been late,
// and edges planned on it would have less than their margin. It steps only until the first edge
// has sounded. A step between a mark's two edges would lengthen that mark by the whole step;
// after the first edge the schedule only slews.
//
// A driver change (PipeWire moving a node from its idle dummy driver to a sound card's, a JACK
// server switching drivers) makes the frame count jump by far more than the time that passed.
// The count is then no guide to the time: the schedule carries its own stream on as if the
// count had not jumped (each block follows the last one, so no mark changes length), and once
// no tone is sounding it anchors again on the cycle's wake-up, as at the start. That step falls
// in a silence, before the first edge of the next mark.
//
// Pure: every time is handed in; the audio callback calls it once per cycle.

#include <cstdint>

#include "platform/audio/tone_renderer.h"

namespace orvex {

class FrameSchedule {
public:
    static constexpr int64_t kSlewWindowNs = 50'000'000;
    static constexpr double kMaxSlewPpm = 100.0;
    static constexpr int64_t kDeadBandNs = 1'000'000;
    static constexpr int64_t kSettleFrames = 24000;  // half a second at 48 kHz
    // A jump in the frame count after which the cycle wakes more than this off the time the
    // count says is a driver change (a starved cycle skips as many frames as time passed).
    static constexpr int64_t kJumpNs = 4'000'000;

    // How the cycles' times come: the wake-ups of the callback (late by whatever the scheduler
    // adds), or the graph clock's own estimate of each block's first sample (PipeWire's, smooth
    // to microseconds). From the graph clock, a block that lands more than kJumpNs off the
    // schedule has jumped (a driver or quantum change moved the stream) and the schedule
    // re-anchors on it in the next silence, as after a jump of the frame count.
    enum class Times { WakeUps, GraphClock };

    FrameSchedule() = default;
    explicit FrameSchedule(double nsPerSample, Times times = Times::WakeUps) noexcept
        : nsPerSample_(nsPerSample), times_(times) {}

    // One cycle of `frames` frames, the first of them the server's frame `serverFrame`, whose
    // callback ran at `nowNs`: the moment its first frame stands for. `quiet`: no tone is
    // sounding (the renderer's Quiet()), so the time base may step.
    BlockClock Cycle(int64_t nowNs, uint32_t serverFrame, uint32_t frames,
                     bool quiet = false) noexcept;
    // Driver changes seen (frame count jumps), and cycles the server played without running
    // this callback (the count moved on by the time that passed), for the statistics.
    uint32_t Jumps() const noexcept { return jumps_; }
    uint32_t Skips() const noexcept { return skips_; }
    // An edge sounded in the cycle just scheduled: from here on the schedule only slews.
    void EdgePlayed() noexcept { edgePlayed_ = true; }

private:
    double nsPerSample_ = 0.0;
    Times times_ = Times::WakeUps;
    bool anchored_ = false;
    bool edgePlayed_ = false;
    int64_t anchorNs_ = 0;
    uint32_t anchorFrame_ = 0;
    int64_t windowEarliest_ = 0;
    int64_t windowFrames_ = 0;
    // The last cycle, to tell a jump of the count from a cycle that simply followed.
    uint32_t lastFrame_ = 0;
    uint32_t lastFrames_ = 0;
    int64_t lastPlannedNs_ = 0;
    bool reanchorPending_ = false;
    uint32_t jumps_ = 0;
    uint32_t skips_ = 0;
};

}  // namespace orvex
