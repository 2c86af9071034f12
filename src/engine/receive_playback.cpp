#include "engine/receive_playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/realtime/rt_section.h"

namespace orvex {

namespace {
constexpr int kRates[5] = {48000, 24000, 16000, 12000, 8000};
// A frame this much quieter than the signal's running level (or below -50 dBFS) may be left out
// to shrink the delay: nobody hears a gap in a pause.
constexpr float kQuietShare = 0.3f;
constexpr float kQuietFloor = 0.003f;
constexpr std::int64_t kMuteLeadNs = 5'000'000;  // start muting a little before the echo
// What the decoder's output lags the station's input by: the encoder's look-ahead in the
// restricted low-delay mode.
constexpr std::int64_t kCodecLookAheadNs = 2'500'000;
}  // namespace

ReceivePlayback::ReceivePlayback() {
    for (int i = 0; i < 5; ++i) {
        decoders_[i] = std::make_unique<OpusFrameDecoder>();
        if (!decoders_[i]->Open(240, kRates[i])) decoders_[i].reset();
    }
}

ReceivePlayback::~ReceivePlayback() = default;

void ReceivePlayback::SetSettings(const ReceiveSettings& s) noexcept {
    enabled_.store(s.enabled, std::memory_order_relaxed);
    volume_.store(std::clamp(s.volume, 0, 100), std::memory_order_relaxed);
    mute_.store(s.muteWhileKeying, std::memory_order_relaxed);
    hangNs_.store(static_cast<std::int64_t>(std::max(0, s.hangMs)) * 1'000'000,
                  std::memory_order_relaxed);
}

bool ReceivePlayback::Deliver(const link::AudioFrame& f, std::int64_t arrivalNs) noexcept {
    if (!link::ValidFrameSamples(f.frameSamples) || f.packetSize > link::kMaxAudioPacket ||
        f.previousSize > link::kMaxAudioPacket)
        return false;
    Packet p;
    p.sequence = f.sequence;
    // Microseconds since the station's boot fit in 62 bits for millennia; anything larger is
    // not a time and is folded in, since only differences matter.
    p.captureNs = static_cast<std::int64_t>(f.captureMicros & ((1ull << 52) - 1)) * 1000;
    p.arrivalNs = arrivalNs;
    p.frameSamples = static_cast<std::uint16_t>(f.frameSamples);
    p.size = static_cast<std::uint16_t>(f.packetSize);
    std::memcpy(p.bytes, f.packet, f.packetSize);
    p.previousSize = f.previous != nullptr ? static_cast<std::uint16_t>(f.previousSize) : 0;
    if (p.previousSize != 0) std::memcpy(p.previous, f.previous, p.previousSize);
    delivered_.fetch_add(1, std::memory_order_relaxed);
    if (ring_.push(p)) return true;
    ringFull_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void ReceivePlayback::KeyEdge(bool down, std::int64_t timeNs) noexcept {
    (down ? downNs_ : upNs_).store(timeNs, std::memory_order_release);
}

ReceiveStats ReceivePlayback::Stats() const noexcept {
    ReceiveStats s;
    s.playing = playing_.load(std::memory_order_relaxed);
    s.delayNs = delayNs_.load(std::memory_order_relaxed);
    s.transitNs = transitNs_.load(std::memory_order_relaxed);
    s.counts.late = late_.load(std::memory_order_relaxed);
    s.counts.lost = lost_.load(std::memory_order_relaxed);
    s.counts.recovered = recovered_.load(std::memory_order_relaxed);
    s.counts.concealed = concealed_.load(std::memory_order_relaxed);
    s.counts.received = received_.load(std::memory_order_relaxed);
    s.counts.stretched = stretched_.load(std::memory_order_relaxed);
    s.counts.dropped = dropped_.load(std::memory_order_relaxed);
    s.delivered = delivered_.load(std::memory_order_relaxed);
    s.ringFull = ringFull_.load(std::memory_order_relaxed);
    s.rateRefused = rateRefused_.load(std::memory_order_relaxed);
    return s;
}

OpusFrameDecoder* ReceivePlayback::DecoderFor(std::uint32_t rate) noexcept {
    for (int i = 0; i < 5; ++i)
        if (kRates[i] == static_cast<int>(rate) && decoders_[i]) return decoders_[i].get();
    return nullptr;
}

void ReceivePlayback::Drain(std::int64_t availableNs) noexcept {
    while (std::optional<Packet> p = ring_.pop()) {
        if (p->frameSamples != frameSamples_) {
            // Another frame length: a new stream (the station was restarted with another).
            frameSamples_ = p->frameSamples;
            buffer_.Reset(static_cast<std::int64_t>(frameSamples_) * 1'000'000'000 /
                          link::kAudioRate);
            for (auto& d : decoders_)
                if (d) d->SetFrameSamples(frameSamples_);
            pcmAt_ = pcmLength_ = 0;
            silenceUntilNs_ = 0;
        }
        // A frame can sound from this block on at the earliest, whatever moment it came in.
        const std::int64_t available = std::max(availableNs, p->arrivalNs);
        buffer_.Insert(p->sequence, p->captureNs, available, p->bytes, p->size, false);
        if (p->previousSize != 0)
            buffer_.Insert(p->sequence - 1, p->captureNs - buffer_.FrameNs(), available,
                           p->previous, p->previousSize, true);
    }
}

bool ReceivePlayback::Muted(std::int64_t sampleNs) const noexcept {
    if (!mute_.load(std::memory_order_relaxed)) return false;
    const std::int64_t down = downNs_.load(std::memory_order_acquire);
    if (down == INT64_MIN) return false;
    const std::int64_t up = upNs_.load(std::memory_order_acquire);
    // The echo of a key edge is heard one round trip and the station's playout after it, plus
    // this end's cushion, plus what the audio itself spends before it can travel: the station
    // stamps a frame with its first sample, so the frame's length is in its transit's base but
    // not in the cushion, and the decoder's output lags by the codec's look-ahead.
    const std::int64_t shift = returnNs_.load(std::memory_order_relaxed) + buffer_.DelayNs() +
                               buffer_.FrameNs() + kCodecLookAheadNs;
    const std::int64_t hang = hangNs_.load(std::memory_order_relaxed);
    const bool afterDown = sampleNs >= down + shift - kMuteLeadNs;
    const bool inHang = up != INT64_MIN && sampleNs < up + shift + hang;
    if (up >= down) return afterDown && inHang;  // the key is up: until the hang has passed
    return afterDown || inHang;                  // down: from its echo on (or the last hang)
}

void ReceivePlayback::NextFrame(std::int64_t startNs) noexcept {
    pcmAt_ = 0;
    pcmLength_ = 0;
    // A quiet frame that may be dropped is followed by the next at the same sample; a few at
    // most per boundary, so that the delay falls gently.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const audio::JitterBuffer::Step step = buffer_.Next(startNs);
        const int n = decoder_->FrameSamples();
        switch (step.kind) {
            case audio::JitterBuffer::Kind::Idle:
                playing_.store(false, std::memory_order_relaxed);
                silenceUntilNs_ = INT64_MAX;  // nothing until the next block
                return;
            case audio::JitterBuffer::Kind::Wait:
                silenceUntilNs_ = startNs + step.waitNs;
                return;
            case audio::JitterBuffer::Kind::Play: {
                decoder_->Decode(step.packet, step.size, pcm_);
                float sum = 0;
                for (int i = 0; i < n; ++i) sum += pcm_[i] * pcm_[i];
                const float rms = std::sqrt(sum / static_cast<float>(n));
                const bool quiet = rms < kQuietFloor || rms < kQuietShare * level_;
                level_ += (rms - level_) * 0.02f;
                if (step.mayDrop && quiet) {
                    buffer_.Drop();
                    continue;
                }
                lastQuiet_ = quiet;
                break;
            }
            case audio::JitterBuffer::Kind::Conceal:
                decoder_->Conceal(pcm_);
                break;
            case audio::JitterBuffer::Kind::Stretch:
                // The delay grows by one frame: silence after a pause, else the decoder's own
                // continuation, so it is never a click.
                if (lastQuiet_)
                    std::fill(pcm_, pcm_ + n, 0.0f);
                else
                    decoder_->Conceal(pcm_);
                break;
        }
        playing_.store(true, std::memory_order_relaxed);
        pcmLength_ = n;
        return;
    }
    // Every attempt dropped a quiet frame: play silence for one frame at this sample.
    std::fill(pcm_, pcm_ + decoder_->FrameSamples(), 0.0f);
    pcmLength_ = decoder_->FrameSamples();
}

void ReceivePlayback::Publish() noexcept {
    const audio::JitterCounts& c = buffer_.Counts();
    delayNs_.store(buffer_.DelayNs(), std::memory_order_relaxed);
    transitNs_.store(buffer_.LastTransitNs(), std::memory_order_relaxed);
    late_.store(c.late, std::memory_order_relaxed);
    lost_.store(c.lost, std::memory_order_relaxed);
    recovered_.store(c.recovered, std::memory_order_relaxed);
    concealed_.store(c.concealed, std::memory_order_relaxed);
    received_.store(c.received, std::memory_order_relaxed);
    stretched_.store(c.stretched, std::memory_order_relaxed);
    dropped_.store(c.dropped, std::memory_order_relaxed);
}

void ReceivePlayback::MixInto(float* out, std::size_t frames, const BlockClock& clock,
                              std::uint32_t rate) noexcept {
    // Real-time: the output's callback.
    rt::Section section;
    if (rate != rate_) {
        rate_ = rate;
        decoder_ = DecoderFor(rate);
        rateRefused_.store(decoder_ == nullptr, std::memory_order_relaxed);
        pcmAt_ = pcmLength_ = 0;
    }
    const double ns = clock.nsPerSample > 0 ? clock.nsPerSample : 1e9 / std::max(1u, rate);
    // A frame that comes in just after a callback waits one block: the cushion covers that.
    buffer_.SetFloorNs(static_cast<std::int64_t>(static_cast<double>(frames) * ns));
    Drain(clock.firstSampleNs);
    if (decoder_ == nullptr || frameSamples_ == 0 || !enabled_.load(std::memory_order_relaxed)) {
        Publish();
        return;
    }
    const float volume = static_cast<float>(volume_.load(std::memory_order_relaxed)) / 100.0f;
    // About 2 ms from one gain to another: a mute that starts or ends does not click.
    const float alpha = 1.0f - std::exp(-1.0f / (0.002f * static_cast<float>(rate)));
    if (silenceUntilNs_ == INT64_MAX) silenceUntilNs_ = 0;  // a new block asks again
    std::size_t i = 0;
    while (i < frames) {
        const std::int64_t t =
            clock.firstSampleNs + static_cast<std::int64_t>(static_cast<double>(i) * ns);
        if (pcmAt_ >= pcmLength_) {
            if (t < silenceUntilNs_) {
                const auto skip = static_cast<std::size_t>(
                    std::ceil(static_cast<double>(silenceUntilNs_ - t) / ns));
                i += std::max<std::size_t>(1, std::min(skip, frames - i));
                continue;
            }
            NextFrame(t);
            if (pcmLength_ == 0) {
                if (silenceUntilNs_ == INT64_MAX) break;  // idle: the rest of the block is silent
                continue;
            }
        }
        const std::size_t n = std::min(frames - i, static_cast<std::size_t>(pcmLength_ - pcmAt_));
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t s = t + static_cast<std::int64_t>(static_cast<double>(k) * ns);
            const float target = Muted(s) ? 0.0f : volume;
            gain_ += (target - gain_) * alpha;
            out[i + k] += pcm_[pcmAt_ + static_cast<int>(k)] * gain_;
        }
        pcmAt_ += static_cast<int>(n);
        i += n;
    }
    Publish();
}

}  // namespace orvex
