#include "platform/codec/opus_codec.h"

#include <opus/opus.h>

#include <algorithm>

namespace orvex {

namespace {
constexpr int kRate = 48000;

bool ValidFrame(int samples) {
    return samples == 120 || samples == 240 || samples == 480 || samples == 960;
}
}  // namespace

int OpusSettings::BitrateFor(int frameSamples) {
    if (frameSamples <= 120) return 64000;
    if (frameSamples <= 240) return 48000;
    if (frameSamples <= 480) return 32000;
    return 24000;
}

OpusFrameEncoder::~OpusFrameEncoder() {
    if (encoder_) opus_encoder_destroy(encoder_);
}

bool OpusFrameEncoder::Open(const OpusSettings& settings) {
    if (encoder_) opus_encoder_destroy(encoder_);
    encoder_ = nullptr;
    if (!ValidFrame(settings.frameSamples) || settings.bitrate < 6000 || settings.bitrate > 128000)
        return false;
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(kRate, 1, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
    if (error != OPUS_OK || enc == nullptr) return false;
    // A constant bit rate keeps every packet of a frame length about the same size, so the
    // path's queues (and with them the delay) do not change with the signal.
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(settings.bitrate));
    opus_encoder_ctl(enc, OPUS_SET_VBR(0));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(std::clamp(settings.complexity, 0, 10)));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(std::clamp(settings.lossPercent, 0, 100)));
    opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
    // No discontinuous transmission: a rig's receiver is never silent, and a gap in the frames
    // would read as loss at the far end.
    opus_encoder_ctl(enc, OPUS_SET_DTX(0));
    encoder_ = enc;
    settings_ = settings;
    return true;
}

std::size_t OpusFrameEncoder::Encode(const float* pcm, std::uint8_t* out,
                                     std::size_t capacity) noexcept {
    if (!encoder_ || capacity == 0) return 0;
    const opus_int32 cap = static_cast<opus_int32>(std::min<std::size_t>(capacity, 1275));
    const opus_int32 n = opus_encode_float(encoder_, pcm, settings_.frameSamples, out, cap);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void OpusFrameEncoder::Reset() noexcept {
    if (encoder_) opus_encoder_ctl(encoder_, OPUS_RESET_STATE);
}

OpusFrameDecoder::~OpusFrameDecoder() {
    if (decoder_) opus_decoder_destroy(decoder_);
}

bool OpusFrameDecoder::RateSupported(int rate) {
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

bool OpusFrameDecoder::Open(int frameSamples, int rate) {
    if (decoder_) opus_decoder_destroy(decoder_);
    decoder_ = nullptr;
    if (!ValidFrame(frameSamples) || !RateSupported(rate)) return false;
    int error = 0;
    OpusDecoder* dec = opus_decoder_create(rate, 1, &error);
    if (error != OPUS_OK || dec == nullptr) return false;
    decoder_ = dec;
    rate_ = rate;
    frameSamples_ = frameSamples * rate / kRate;
    return true;
}

void OpusFrameDecoder::SetFrameSamples(int frameSamples) noexcept {
    if (ValidFrame(frameSamples)) frameSamples_ = frameSamples * rate_ / kRate;
}

bool OpusFrameDecoder::Decode(const std::uint8_t* packet, std::size_t size, float* out) noexcept {
    if (!decoder_) return false;
    const int n =
        opus_decode_float(decoder_, packet, static_cast<opus_int32>(size), out, frameSamples_, 0);
    if (n == frameSamples_) return true;
    std::fill(out, out + frameSamples_, 0.0f);
    return false;
}

bool OpusFrameDecoder::Conceal(float* out) noexcept {
    if (!decoder_) return false;
    const int n = opus_decode_float(decoder_, nullptr, 0, out, frameSamples_, 0);
    if (n == frameSamples_) return true;
    std::fill(out, out + frameSamples_, 0.0f);
    return false;
}

}  // namespace orvex
