#include "platform/audio/tone_renderer.h"

namespace orvex {

ToneRenderer::ToneRenderer(const ToneSynth& synth, uint16_t level) noexcept
    : level_(level), length_(synth.Length()), synth_(synth) {}

bool ToneRenderer::Sounding() const noexcept {
    return on_ && finished_.load(std::memory_order_acquire) != generation_;
}

bool ToneRenderer::RequestOn() noexcept {
    if (Sounding()) return false;
    ++generation_;
    on_ = true;
    request_.store(generation_ << 1 | kOnBit, std::memory_order_release);
    return true;
}

bool ToneRenderer::RequestOff() noexcept {
    if (!on_) return false;
    on_ = false;
    request_.store(generation_ << 1, std::memory_order_release);
    return true;
}

RenderBlock ToneRenderer::Render(int32_t* out, std::size_t frames) noexcept {
    RenderBlock block;
    const uint64_t request = request_.load(std::memory_order_acquire);
    if (request != seen_) {
        seen_ = request;
        if (request & kOnBit) {
            synth_.Restart();
            playing_ = true;
            block.started = true;
        } else {
            playing_ = false;
            block.stopped = true;
        }
    }
    block.gain = static_cast<double>(level_.load(std::memory_order_relaxed)) / 65535.0;

    if (!playing_) {
        for (std::size_t k = 0; k < frames; ++k) out[k] = 0;
        return block;
    }
    for (std::size_t k = 0; k < frames; ++k) out[k] = synth_.Next();  // 0 past the length
    if (synth_.Finished()) {
        playing_ = false;
        finished_.store(seen_ >> 1, std::memory_order_release);
    }
    return block;
}

}  // namespace orvex
