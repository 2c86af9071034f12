#pragma once
// The meeting point of the thread that switches the sidetone and the audio callback that plays it.
//
//   control thread                         audio callback (once per block)
//   --------------                         --------------------------------
//   ToneOn:  generation += 1               request changed since the last block?
//            request := generation|on        on  -> synth back to phase 0, play
//   ToneOff: request := generation|off       off -> silence
//   volume:  level := L                    play until the built length runs out, then
//                                            finished := generation of that tone
//
// The control side decides on its own whether a ToneOn changes anything: while its last tone is
// on and the callback has not reported that tone finished, a second ToneOn is a no-op (the tone
// goes on from where it is). A generation counter rather than a flag lets the callback see an
// off-on pair that happened between two blocks as the fresh start it is.
//
// The callback only loads and stores atomics and steps its own synth: no locks, no allocation,
// no logging. A switch takes effect at the next block boundary.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/audio/tone_synth.h"

namespace orvex {

// What one rendered block carried besides its samples.
struct RenderBlock {
    double gain = 1.0;     // volume level / 65535 in force for the whole block
    bool started = false;  // a ToneOn was taken up at the block's first sample (phase 0)
    bool stopped = false;  // a ToneOff was taken up at the block's first sample
};

class ToneRenderer {
public:
    explicit ToneRenderer(const ToneSynth& synth, uint16_t level = 0xFFFF) noexcept;

    ToneRenderer(const ToneRenderer&) = delete;
    ToneRenderer& operator=(const ToneRenderer&) = delete;

    // --- control side: one thread only (the one that owns the sidetone) ---

    // Starts the tone from phase 0 unless it is still sounding. True when it started one.
    bool RequestOn() noexcept;
    // Silences the tone unless it is already off. True when it changed anything.
    bool RequestOff() noexcept;
    // The volume level (0 silent, 0xFFFF full), taken up at the next block.
    void SetLevel(uint16_t level) noexcept { level_.store(level, std::memory_order_relaxed); }
    uint16_t Level() const noexcept {
        return static_cast<uint16_t>(level_.load(std::memory_order_relaxed));
    }
    // On, and not yet reported run out by the callback.
    bool Sounding() const noexcept;

    int64_t Length() const noexcept { return length_; }

    // --- audio side: the callback (or a capture pulling samples) ---

    // Writes `frames` samples of the formula (silence while off or past the built length) to
    // `out`; the volume is not applied here, the returned gain says what to apply.
    RenderBlock Render(int32_t* out, std::size_t frames) noexcept;

private:
    static constexpr uint64_t kOnBit = 1;

    // Shared. request_ = generation << 1 | on; finished_ = generation of the last tone that ran
    // to its built length.
    std::atomic<uint64_t> request_{0};
    std::atomic<uint64_t> finished_{0};
    std::atomic<uint32_t> level_;
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    static_assert(std::atomic<uint32_t>::is_always_lock_free);

    const int64_t length_;

    // Control side only.
    uint64_t generation_ = 0;
    bool on_ = false;

    // Audio side only.
    ToneSynth synth_;
    uint64_t seen_ = 0;
    bool playing_ = false;
};

}  // namespace orvex
