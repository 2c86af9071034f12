#include "platform/audio/frame_schedule.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace orvex {

BlockClock FrameSchedule::Cycle(int64_t nowNs, uint32_t serverFrame, uint32_t frames,
                                bool quiet) noexcept {
    const auto toNs = [this](int64_t n) {
        return static_cast<int64_t>(static_cast<double>(n) * nsPerSample_);
    };
    if (!anchored_) {
        anchored_ = true;
        anchorNs_ = nowNs;
        anchorFrame_ = serverFrame;
        windowEarliest_ = std::numeric_limits<int64_t>::max();
        windowFrames_ = 0;
    } else if (serverFrame != lastFrame_ + lastFrames_) {
        // Frames the cycle skipped: as many as the time that passed when the server was only
        // late; many more (or fewer) when its driver changed.
        const auto skipped =
            static_cast<int64_t>(static_cast<int32_t>(serverFrame - (lastFrame_ + lastFrames_)));
        const int64_t counted = anchorNs_ + toNs(static_cast<int32_t>(serverFrame - anchorFrame_));
        if (std::llabs(nowNs - counted) > kJumpNs) {
            anchorNs_ = lastPlannedNs_ + toNs(lastFrames_);
            anchorFrame_ = serverFrame;
            windowEarliest_ = std::numeric_limits<int64_t>::max();
            windowFrames_ = 0;
            reanchorPending_ = true;
            ++jumps_;
        } else if (skipped > 0) {
            ++skips_;
        }
    }
    // The 32-bit count wraps after a day at 48 kHz: the difference is taken modulo 2^32, and the
    // anchor frame moves on once half the range is behind it.
    auto since = static_cast<int64_t>(static_cast<int32_t>(serverFrame - anchorFrame_));
    if (since > (int64_t{1} << 30)) {
        anchorNs_ += toNs(since);
        anchorFrame_ = serverFrame;
        since = 0;
    }
    int64_t planned = anchorNs_ + toNs(since);
    if (times_ == Times::GraphClock && !reanchorPending_ && std::llabs(nowNs - planned) > kJumpNs) {
        reanchorPending_ = true;
        ++jumps_;
    }
    if (reanchorPending_ && quiet) {
        // After a driver change, in a silence: anchored anew on this wake-up, and free to step
        // back once more to an earlier one until the next edge sounds.
        reanchorPending_ = false;
        anchorNs_ = nowNs;
        anchorFrame_ = serverFrame;
        since = 0;
        planned = nowNs;
        edgePlayed_ = false;
        windowEarliest_ = std::numeric_limits<int64_t>::max();
        windowFrames_ = 0;
    }
    if (nowNs < planned && since < kSettleFrames && !edgePlayed_ && !reanchorPending_) {
        anchorNs_ -= planned - nowNs;
        planned = nowNs;
    }
    if (!reanchorPending_) {
        windowEarliest_ = std::min(windowEarliest_, nowNs - planned);
        windowFrames_ += frames;
    }
    const double windowNs = static_cast<double>(windowFrames_) * nsPerSample_;
    if (windowNs >= static_cast<double>(kSlewWindowNs)) {
        const auto limit = static_cast<int64_t>(windowNs * kMaxSlewPpm * 1e-6);
        // Earlier as soon as a cycle woke early (an edge must never lose its margin); later
        // only past the dead band: a healthy server keeps its schedule and its latency.
        const int64_t off = windowEarliest_;
        if (off < 0) anchorNs_ += std::max(off, -limit);
        if (off > kDeadBandNs) anchorNs_ += std::min(off - kDeadBandNs, limit);
        windowEarliest_ = std::numeric_limits<int64_t>::max();
        windowFrames_ = 0;
    }
    lastFrame_ = serverFrame;
    lastFrames_ = frames;
    lastPlannedNs_ = anchorNs_ + toNs(since);
    return BlockClock{lastPlannedNs_, nsPerSample_};
}

}  // namespace orvex
