#include "platform/audio/tone_renderer.h"

#include <cmath>
#include <numbers>

namespace orvex {

ToneRenderer::ToneRenderer(const ToneSynth& synth, uint16_t level, int64_t rampSamples) noexcept
    : level_(level),
      length_(synth.Length()),
      ramp_(rampSamples > 0 ? rampSamples : 0),
      synth_(synth) {}

// A tone that has run to its built length counts as silent although on_ stays true, so RequestOn()
// can start it again without a RequestOff() between.
bool ToneRenderer::Sounding() const noexcept {
    return on_ && finished_.load(std::memory_order_acquire) != onSeq_;
}

bool ToneRenderer::Push(int64_t timeNs) noexcept {
    ++seq_;
    // The number sits above the on bit, so a later key is larger and Render() can compare keys to
    // tell what it has already played.
    const uint64_t key = seq_ << 1 | (on_ ? kOnBit : 0);
    // The edge first, then the request: a callback that sees the request finds the edge too.
    if (!edges_.push(Edge{timeNs, key})) dropped_.fetch_add(1, std::memory_order_relaxed);
    request_.store(key, std::memory_order_release);
    // True even when the ring was full: request_ still carries the latest switch for Render() to
    // catch up with.
    return true;
}

bool ToneRenderer::RequestOn(int64_t timeNs) noexcept {
    if (Sounding()) return false;
    on_ = true;
    onSeq_ = seq_ + 1;
    return Push(timeNs);
}

bool ToneRenderer::RequestOff(int64_t timeNs) noexcept {
    if (!on_) return false;
    on_ = false;
    return Push(timeNs);
}

void ToneRenderer::Apply(uint64_t key) noexcept {
    applied_ = key;
    if (key & kOnBit) {
        synth_.Restart();
        playing_ = true;
        falling_ = false;
        envelope_ = 0;
        return;
    }
    // With a ramp of 100 samples and the rise at 30, the fall starts at 70, where both curves
    // stand at about 0.21.
    if (ramp_ > 0 && playing_ && !falling_) {
        // Fall from wherever the rise has got to: the fall's level at R - r equals the rise's
        // level at r.
        envelope_ = envelope_ < ramp_ ? ramp_ - envelope_ : 0;
        falling_ = true;
        return;
    }
    playing_ = false;
    falling_ = false;
}

void ToneRenderer::Play(int32_t* out, std::size_t n) noexcept {
    std::size_t k = 0;
    for (; k < n && playing_; ++k) {
        int32_t v = synth_.Next();  // 0 past the built length
        if (ramp_ > 0 && (falling_ || envelope_ < ramp_)) {
            const double x =
                std::numbers::pi * static_cast<double>(envelope_) / static_cast<double>(ramp_);
            const double level = falling_ ? 0.5 * (1.0 + std::cos(x)) : 0.5 * (1.0 - std::cos(x));
            v = SampleFromDouble(static_cast<double>(v) * level);
            ++envelope_;
            if (falling_ && envelope_ >= ramp_) {
                playing_ = false;
                falling_ = false;
            }
        }
        out[k] = v;
        if (synth_.Finished()) {
            playing_ = false;
            falling_ = false;
            // Storing the tone's number instead of a flag keeps the end of an older tone from
            // marking a newer one as finished.
            finished_.store(toneSeq_, std::memory_order_release);
        }
    }
    for (; k < n; ++k) out[k] = 0;
}

RenderBlock ToneRenderer::Render(int32_t* out, std::size_t frames, const BlockClock* clock,
                                 EdgeObserver* observer) noexcept {
    RenderBlock block;
    // Loaded before the ring is emptied: every edge up to this request was pushed before it.
    const uint64_t request = request_.load(std::memory_order_acquire);
    const int64_t latency = latencyNs_.load(std::memory_order_relaxed);
    block.gain = static_cast<double>(level_.load(std::memory_order_relaxed)) / 65535.0;

    std::size_t pos = 0;
    const auto take = [&](uint64_t key, std::size_t at) {
        Play(out + pos, at - pos);
        pos = at;
        if (key & kOnBit) toneSeq_ = key >> 1;
        Apply(key);
        const bool on = (key & kOnBit) != 0;
        block.switched = true;
        if (clock && clock->nsPerSample > 0.0)
            lastEdgeNs_ = clock->firstSampleNs +
                          static_cast<int64_t>(static_cast<double>(at) * clock->nsPerSample);
        if (observer) observer->OnEdge(at, on);
        if (at == 0) {
            block.started = on;
            block.stopped = !on;
        }
    };
    for (;;) {
        if (!holding_) {
            const std::optional<Edge> e = edges_.pop();
            if (!e) break;
            held_ = *e;
            holding_ = true;
        }
        if (held_.key <= applied_) {  // already caught up with after a full ring
            holding_ = false;
            continue;
        }
        std::size_t at = pos;
        if (clock && held_.timeNs != kAtOnce && clock->nsPerSample > 0.0) {
            const double offset =
                static_cast<double>(held_.timeNs + latency - clock->firstSampleNs) /
                clock->nsPerSample;
            const double sample = std::floor(offset + 0.5);
            if (sample >= static_cast<double>(frames)) break;  // a later block's
            if (sample < 0.0) {
                late_.fetch_add(1, std::memory_order_relaxed);
            } else if (sample > static_cast<double>(pos)) {
                at = static_cast<std::size_t>(sample);
            }
        }
        holding_ = false;
        take(held_.key, at);
    }
    // The ring is empty yet the latest switch was never played: its edge was dropped.
    if (!holding_ && request > applied_) take(request, pos);
    Play(out + pos, frames - pos);
    return block;
}

bool ToneRenderer::FollowLatency(int64_t wantedNs, int64_t blockStartNs) noexcept {
    const int64_t current = latencyNs_.load(std::memory_order_relaxed);
    if (wantedNs == current) return false;
    // Shorter: only with the tone off and no edge waiting. The next edge is then keyed after
    // this block started, so with the new latency it still lands after the last one played
    // (which is before this block) and not before this block: the gap between them shrinks by
    // the difference, and stays longer than the new period.
    if (wantedNs < current &&
        (playing_ || holding_ || !edges_.empty() || lastEdgeNs_ >= blockStartNs))
        return false;
    latencyNs_.store(wantedNs, std::memory_order_relaxed);
    return true;
}

}  // namespace orvex
