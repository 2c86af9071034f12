#include "platform/audio/sidetone.h"

#include "platform/audio/tone_synth.h"

namespace orvex {

uint32_t ToneVolumeLevel(int volume) {
    // 64-bit product: the truncation to 16 bits is the rule, an overflow in the multiply is not.
    const auto level = static_cast<uint16_t>((static_cast<int64_t>(volume) * 65535) / 100);
    return static_cast<uint32_t>(level) << 16 | level;
}

Sidetone::Sidetone(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}

Sidetone::~Sidetone() { ToneClose(); }

void Sidetone::SetToneFormat(uint32_t sampleRate) { format_ = MakeToneFormat(sampleRate); }

bool Sidetone::BuildTone(int frequency, double seconds, double amplitude) {
    // The old output must have stopped pulling before its renderer goes away.
    ToneClose();
    const ToneSynth synth(format_.nSamplesPerSec, frequency, seconds, amplitude);
    length_ = synth.Length();
    const int64_t ramp = ToneLengthFor(format_.nSamplesPerSec, rampMs_ / 1000.0);
    auto renderer =
        std::make_unique<ToneRenderer>(synth, static_cast<uint16_t>(volume_ & 0xFFFF), ramp);
    renderer->SetReceiveSource(receiveSource_);
    const bool open = output_->Open(format_, *renderer);
    if (open) renderer_ = std::move(renderer);
    if (outputObserver_) outputObserver_(open);
    return open;
}

void Sidetone::SetOutputObserver(std::function<void(bool open)> observer) {
    outputObserver_ = std::move(observer);
}

void Sidetone::ToneOn(int64_t timeNs) {
    if (renderer_) renderer_->RequestOn(timeNs);
}

void Sidetone::ToneOff(int64_t timeNs) {
    if (renderer_) renderer_->RequestOff(timeNs);
}

uint64_t Sidetone::LateEdges() const {
    return lateBefore_ + (renderer_ ? renderer_->LateEdges() : 0);
}

uint64_t Sidetone::DroppedEdges() const {
    return droppedBefore_ + (renderer_ ? renderer_->DroppedEdges() : 0);
}

void Sidetone::SetToneVolume(int volume) {
    volume_ = ToneVolumeLevel(volume);
    // A mono output follows the left (low) level; both halves are always equal.
    if (renderer_) renderer_->SetLevel(static_cast<uint16_t>(volume_ & 0xFFFF));
}

void Sidetone::ToneClose() {
    if (!renderer_) return;
    output_->Close();
    lateBefore_ += renderer_->LateEdges();
    droppedBefore_ += renderer_->DroppedEdges();
    renderer_.reset();
}

}  // namespace orvex
