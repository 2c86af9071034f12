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
        const RenderBlock block = renderer_->Render(samples_.data() + at, frames);
        if (block.started) switches_.push_back({static_cast<int64_t>(at), true});
        if (block.stopped) switches_.push_back({static_cast<int64_t>(at), false});
        played_.insert(played_.end(), samples_.begin() + static_cast<std::ptrdiff_t>(at),
                       samples_.end());
        ApplyGain(played_.data() + at, frames, block.gain);
        done += frames;
    }
    return done;
}

void CaptureOutput::ClearRecording() {
    samples_.clear();
    played_.clear();
    switches_.clear();
}

}  // namespace orvex
