#pragma once
// The meeting point of the thread that switches the sidetone and the audio callback that plays it.
//
//   keying thread                            audio callback (once per block)
//   -------------                            --------------------------------
//   ToneOn(t):  seq += 1                     take the edges whose time t + L falls before the
//               edge {t, seq|on}               block's end; each one switches at its own sample
//               -> edge ring                   inside the block (a late one at once, counted)
//               request := seq|on            on  -> synth back to phase 0, play
//   ToneOff(t): seq += 1                     off -> silence (or the fall of the ramp)
//               edge {t, seq|off}            play until the built length runs out, then
//               request := seq|off             finished := seq of that tone's start
//   volume:     level := V
//
// Every edge carries the monotonic time (CLOCK_MONOTONIC, ns) of the keyer step that made it.
// The output tells the callback, per block, which monotonic time its first sample stands for;
// the edge then sounds at its time plus the output's fixed latency L, at that exact sample, so a
// mark keyed as n ticks sounds as n ticks whatever the block size. An edge without a time
// (kAtOnce) plays at the next sample the callback renders, as does every edge while the output
// gives no clock.
//
// The edges travel through a fixed lock-free ring. When it is full the edge is counted and
// dropped, never waited for; `request` still holds the latest switch, and once the callback has
// emptied the ring and finds it behind that switch it plays it at once, so a dropped key-up
// cannot leave the tone stuck on. Edge keys (seq << 1 | on) only grow, so an edge the
// callback has already caught up with that way is skipped.
//
// The control side decides on its own whether a ToneOn changes anything: while its last tone is
// on and the callback has not reported that tone finished, a second ToneOn is a no-op (the tone
// goes on from where it is).
//
// The callback only loads and stores atomics, pops the ring and steps its own synth: no locks,
// no allocation, no logging.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/audio/tone_synth.h"
#include "platform/realtime/mono_clock.h"
#include "platform/realtime/spsc_ring.h"

namespace orvex {

// The time of an edge that has none: play it at once.
inline constexpr int64_t kAtOnce = std::numeric_limits<int64_t>::min();

// Which moment a block stands for: its first sample sounds at `firstSampleNs` (monotonic), and
// each further sample `nsPerSample` later.
struct BlockClock {
    int64_t firstSampleNs = 0;
    double nsPerSample = 0.0;
};

// What one rendered block carried besides its samples.
struct RenderBlock {
    double gain = 1.0;      // volume level / 65535 in force for the whole block
    bool started = false;   // the block's first sample began a tone (phase 0)
    bool stopped = false;   // the block's first sample ended a tone
    bool switched = false;  // the block played at least one edge
};

// Told of every edge the callback plays, with its sample offset inside the block (the capture
// output records them; a device's callback passes none).
class EdgeObserver {
public:
    virtual void OnEdge(std::size_t offset, bool on) noexcept = 0;

protected:
    ~EdgeObserver() = default;
};

class ToneRenderer {
public:
    // `rampSamples`: length of the raised-cosine rise and fall (0: switched at full amplitude,
    // the tone's formula sample for sample).
    explicit ToneRenderer(const ToneSynth& synth, uint16_t level = 0xFFFF,
                          int64_t rampSamples = 0) noexcept;

    ToneRenderer(const ToneRenderer&) = delete;
    ToneRenderer& operator=(const ToneRenderer&) = delete;

    // --- control side: one thread at a time (the one that owns the sidetone) ---

    // Starts the tone from phase 0 at `timeNs` + latency unless it is still sounding. True when
    // it started one.
    bool RequestOn(int64_t timeNs = kAtOnce) noexcept;
    // Silences the tone at `timeNs` + latency unless it is already off. True when it changed
    // anything.
    bool RequestOff(int64_t timeNs = kAtOnce) noexcept;
    // The volume level (0 silent, 0xFFFF full), taken up at the next block.
    void SetLevel(uint16_t level) noexcept { level_.store(level, std::memory_order_relaxed); }
    uint16_t Level() const noexcept {
        return static_cast<uint16_t>(level_.load(std::memory_order_relaxed));
    }
    // On, and not yet reported run out by the callback.
    bool Sounding() const noexcept;

    int64_t Length() const noexcept { return length_; }

    // The time from an edge's step to its sample. Set by the output before its stream starts;
    // while it runs only FollowLatency changes it, at a moment that moves no mark.
    void SetLatencyNs(int64_t latencyNs) noexcept {
        latencyNs_.store(latencyNs, std::memory_order_relaxed);
    }
    int64_t LatencyNs() const noexcept { return latencyNs_.load(std::memory_order_relaxed); }

    // Edges that came after their sample had gone (played at once), and edges dropped because
    // the ring was full. Any thread.
    uint64_t LateEdges() const noexcept { return late_.load(std::memory_order_relaxed); }
    uint64_t DroppedEdges() const noexcept { return dropped_.load(std::memory_order_relaxed); }

    static constexpr std::size_t kEdgeCapacity = 64;

    // --- audio side: the callback (or a capture pulling samples) ---

    // Writes `frames` samples of the formula (silence while off or past the built length) to
    // `out`, each edge at its sample when `clock` is given; the volume is not applied here, the
    // returned gain says what to apply.
    RenderBlock Render(int32_t* out, std::size_t frames, const BlockClock* clock = nullptr,
                       EdgeObserver* observer = nullptr) noexcept;

    // No tone sounding (the fall of a ramp counts as sounding): a step of the output's time
    // base here moves no mark, only the silence around it.
    bool Quiet() const noexcept { return !playing_; }

    // The output's period changed: the latency it needs is now `wantedNs`, for a block whose
    // first sample stands for `blockStartNs`. A longer one is taken at once (the edges would
    // otherwise come too late for their samples; one mark or gap grows by the difference). A
    // shorter one waits until the tone is off and no edge is waiting, so that no edge lands
    // before the one it follows (one gap, longer than the old period, shrinks by the
    // difference). True when it took `wantedNs`.
    bool FollowLatency(int64_t wantedNs, int64_t blockStartNs) noexcept;

private:
    static constexpr uint64_t kOnBit = 1;
    struct Edge {
        int64_t timeNs;
        uint64_t key;  // seq << 1 | on
    };

    bool Push(int64_t timeNs) noexcept;
    void Apply(uint64_t key) noexcept;
    void Play(int32_t* out, std::size_t n) noexcept;

    // Shared. request_ = key of the latest switch; finished_ = seq of the start of the last
    // tone that ran to its built length.
    SpscRing<Edge, kEdgeCapacity> edges_;
    std::atomic<uint64_t> request_{0};
    std::atomic<uint64_t> finished_{0};
    std::atomic<uint32_t> level_;
    std::atomic<int64_t> latencyNs_{0};
    std::atomic<uint64_t> late_{0};
    std::atomic<uint64_t> dropped_{0};
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    static_assert(std::atomic<int64_t>::is_always_lock_free);
    static_assert(std::atomic<uint32_t>::is_always_lock_free);

    const int64_t length_;
    const int64_t ramp_;

    // Control side only.
    uint64_t seq_ = 0;
    uint64_t onSeq_ = 0;  // seq of the last start
    bool on_ = false;

    // Audio side only.
    ToneSynth synth_;
    uint64_t applied_ = 0;  // key of the last edge played
    uint64_t toneSeq_ = 0;  // seq of the start of the tone playing
    Edge held_{};           // popped, waiting for its block
    bool holding_ = false;
    bool playing_ = false;
    bool falling_ = false;
    int64_t envelope_ = 0;  // position in the rise (or, falling, in the fall)
    // The moment the last edge played stands for (long ago until one has).
    int64_t lastEdgeNs_ = std::numeric_limits<int64_t>::min() / 2;
};

}  // namespace orvex
