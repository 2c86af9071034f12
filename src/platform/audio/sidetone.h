#pragma once
// The sidetone: a sine of the chosen frequency that sounds while the key is down.
//
// Operations, in the order the program uses them:
//   SetToneFormat(S)          the sample rate (default 48000 in the settings)
//   BuildTone(f, seconds, a)  a tone of f Hz lasting at most `seconds` per key-down; opens the
//                             output (releasing the one of an earlier build first)
//   SetToneVolume(v)          0..100, at once, also during a tone
//   ToneOn / ToneOff          key-down / key-up at a step's monotonic time; cheap, and no-ops
//                             when they change nothing
//   ToneClose                 releases the output
//
// The samples are synthesised while they play (see ToneSynth), so a 1800 s tone costs no
// memory. ToneOn and ToneOff may come from another thread than the rest (the engine switches the
// tone on the keying thread), one at a time, but never while BuildTone or ToneClose replaces what
// they switch: the engine stops the switching first. The audio callback only meets the
// operations through ToneRenderer's atomics. No operation throws, and an output that cannot be
// opened leaves the tone silent with everything else working.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio/audio_output.h"
#include "platform/audio/receive_audio_source.h"
#include "platform/audio/tone_renderer.h"
#include "platform/audio/wave_format.h"

namespace orvex {

// The volume as passed to a stereo device: level = (volume * 65535) / 100 truncated toward zero,
// taken as 16 bits, in the low half (left) and the high half (right). 100 gives 0xFFFFFFFF,
// 50 gives 0x7FFF7FFF, 1 gives 0x028F028F, 0 gives 0.
uint32_t ToneVolumeLevel(int volume);

class Sidetone {
public:
    explicit Sidetone(std::unique_ptr<AudioOutput> output);
    ~Sidetone();
    Sidetone(const Sidetone&) = delete;
    Sidetone& operator=(const Sidetone&) = delete;

    // Sets the format record for mono 32-bit PCM at sampleRate; used by the next BuildTone.
    void SetToneFormat(uint32_t sampleRate);

    // Releases the output of an earlier build (a tone sounding stops), then prepares a tone of
    // `frequency` Hz, round(S * seconds) samples long, amplitude 0..1, and opens the output.
    // Returns whether an output is open; false (no device, or no format set) means silence.
    bool BuildTone(int frequency, double seconds, double amplitude);

    // Starts the tone from phase 0, at the sample that stands for `timeNs` (CLOCK_MONOTONIC,
    // the keyer step's time) plus the output's fixed latency; kAtOnce: at the next block. While
    // it is still sounding nothing changes; once it has run to its built length a ToneOn starts
    // it again. No effect without an open output.
    void ToneOn(int64_t timeNs = kAtOnce);
    // Stops the tone at its sample, as ToneOn starts it. No effect when it is silent or without
    // an open output.
    void ToneOff(int64_t timeNs = kAtOnce);

    // The raised-cosine rise and fall of each edge, in ms (0: none, the tone's formula sample
    // for sample). Taken up by the next BuildTone.
    void SetRampMs(double ms) { rampMs_ = ms; }
    double RampMs() const { return rampMs_; }

    // Edges played late (after their sample had gone) and edges dropped on a full ring, over
    // every build so far. Any thread that does not build or close at the same time.
    uint64_t LateEdges() const;
    uint64_t DroppedEdges() const;

    // Volume 0..100 (see ToneVolumeLevel), taken up by the output within one block. Kept across
    // rebuilds.
    void SetToneVolume(int volume);

    // Releases the output. No effect without a built tone.
    void ToneClose();

    // Told after every BuildTone whether an output is open (false: the tone is silent), on the
    // thread that built it, so the operator can be told why nothing sounds. Set it before the
    // first build, or while no thread builds; an empty function removes it.
    void SetOutputObserver(std::function<void(bool open)> observer);

    // Audio mixed into every block of the tone's output (the station's receive audio), from the
    // next BuildTone on; null: none. It must outlive every output this sidetone opens.
    // Null also takes it off the output that plays now (call ToneClose first if the source is
    // about to go: the callback may be inside it).
    void SetReceiveSource(ReceiveAudioSource* source) {
        receiveSource_ = source;
        if (renderer_) renderer_->SetReceiveSource(source);
    }

    const WaveFormat& ToneFormat() const { return format_; }
    uint32_t ToneVolume() const { return volume_; }  // packed, both halves
    bool IsBuilt() const { return renderer_ != nullptr; }
    bool IsSounding() const { return renderer_ && renderer_->Sounding(); }
    int64_t ToneLength() const { return length_; }  // samples of the last build
    AudioOutput& Output() { return *output_; }

private:
    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<ToneRenderer> renderer_;  // non-null exactly while the output is open
    WaveFormat format_;
    uint32_t volume_ = 0xFFFFFFFFu;
    int64_t length_ = 0;
    double rampMs_ = 0.0;
    uint64_t lateBefore_ = 0;  // of renderers already closed
    uint64_t droppedBefore_ = 0;
    std::function<void(bool open)> outputObserver_;
    ReceiveAudioSource* receiveSource_ = nullptr;
};

}  // namespace orvex
