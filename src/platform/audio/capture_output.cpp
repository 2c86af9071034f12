/*
 * Records what a ToneRenderer produces, with the caller of Pull in the place of a device callback.
 * Open stores the renderer, Pull renders blocks into samples_ and puts a copy with the gain
 * applied into played_, and OnEdge notes the switches while a block renders. Both buffers grow in
 * step, so one position indexes either. A recording outlives Close and a later Open;
 * ClearRecording empties it.
 */
#include "platform/audio/capture_output.h"

#include <algorithm>

#include "platform/audio/sample_convert.h"

namespace orvex {

bool CaptureOutput::Open(const WaveFormat& format, ToneRenderer& renderer) {
    const std::lock_guard lock(mutex_);
    if (openFails_) return false;
    if (renderer_) ++openedWhileOpen_;
    renderer_ = &renderer;
    format_ = format;
    if (clocked_) renderer.SetLatencyNs(latencyNs_);
    pulled_ = 0;
    // Samples kept from an earlier open lie before this open's pulled sample 0: with 480 recorded,
    // the start is -480, so position 480 maps to originNs_.
    recordingStart_ = -static_cast<int64_t>(samples_.size());
    ++opens_;
    return true;
}

void CaptureOutput::Close() {
    const std::lock_guard lock(mutex_);
    if (!renderer_) return;
    renderer_ = nullptr;
    ++closes_;
}

bool CaptureOutput::IsOpen() const {
    const std::lock_guard lock(mutex_);
    return renderer_ != nullptr;
}

std::size_t CaptureOutput::Pull(std::size_t n, std::size_t blockSize) {
    const std::lock_guard lock(mutex_);
    if (!renderer_) return 0;
    if (blockSize == 0) blockSize = std::max<std::size_t>(n, 1);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t frames = std::min(blockSize, n - done);
        const std::size_t at = samples_.size();
        samples_.resize(at + frames);
        BlockClock clock;
        if (clocked_ && format_.nSamplesPerSec > 0) {
            clock.nsPerSample = 1e9 / format_.nSamplesPerSec;
            clock.firstSampleNs =
                originNs_ + static_cast<int64_t>(static_cast<double>(pulled_) * clock.nsPerSample);
        }
        // Set before Render, because OnEdge adds its offset to this to get a position in the whole
        // recording.
        blockAt_ = at;
        const RenderBlock block =
            renderer_->Render(samples_.data() + at, frames, clocked_ ? &clock : nullptr, this);
        pulled_ += static_cast<int64_t>(frames);
        played_.insert(played_.end(), samples_.begin() + static_cast<std::ptrdiff_t>(at),
                       samples_.end());
        ApplyGain(played_.data() + at, frames, block.gain);
        done += frames;
    }
    return done;
}

// Takes no lock: it runs inside Render, while Pull holds the non-recursive mutex_.
void CaptureOutput::OnEdge(std::size_t offset, bool on) noexcept {
    // Several switches on one sample leave the last in force, as a device would play it.
    const auto position = static_cast<int64_t>(blockAt_ + offset);
    if (!switches_.empty() && switches_.back().position == position) switches_.pop_back();
    switches_.push_back({position, on});
}

void CaptureOutput::UseClock(int64_t originNs, int64_t latencyNs) {
    const std::lock_guard lock(mutex_);
    clocked_ = true;
    originNs_ = originNs;
    latencyNs_ = latencyNs;
    if (renderer_) renderer_->SetLatencyNs(latencyNs);
}

int64_t CaptureOutput::TimeOfPosition(int64_t position) const {
    const std::lock_guard lock(mutex_);
    if (format_.nSamplesPerSec == 0) return originNs_;
    return originNs_ + static_cast<int64_t>(static_cast<double>(position + recordingStart_) * 1e9 /
                                            format_.nSamplesPerSec);
}

void CaptureOutput::ClearRecording() {
    // Must precede the clear, as it needs the old size: after 480 samples pulled since the open,
    // the start moves from 0 to 480 and TimeOfPosition stays on the same clock.
    recordingStart_ += static_cast<int64_t>(samples_.size());
    samples_.clear();
    played_.clear();
    switches_.clear();
}

}  // namespace orvex
