#pragma once
// The receive audio's jitter buffer: which frame to play next, and when, for the playback that
// the sidetone's output callback runs. Pure: frames and times are handed in (monotonic ns), so
// tests step it frame by frame with no thread and no clock.
//
// Frame k was captured at c_k (the station's clock, in ns) and is playable from a_k (ours). The
// transit a_k - c_k holds the clocks' offset and the path's delay; its lowest value, the base B,
// is what no frame beats. Frame k is due to start sounding at
//
//     D_k = c_k + B + J,    J = P + (P - F)/8 + guard,
//
// with P the highest transit above the base over the last ten seconds (held, so one late frame
// keeps the delay up for ten seconds, then it falls with the next second's peak), and never less
// than the floor F the player sets (SetFloorNs). The floor is the player's own block, which it
// knows exactly; the eighth covers a path's jitter growing beyond what was seen, and the guard
// the scheduling noise of both ends. A guard of 0.25 ms was tried: it took 0.75 ms off a clean
// path, but on a loaded machine late wake-ups then stretched the cushion a frame now and then
// while the operator listened, so the guard stays at 1 ms. The player
// plays frames back to back; at each frame boundary T it compares T with the due time of the
// frame it wants:
//
//   T earlier than D by more than half a frame   the delay must grow (a frame came late): one
//                                                frame is stretched at once (Stretch), never
//                                                waiting for a silence;
//   T later than D by more than half a frame     the delay may shrink: the frame is played with
//                                                mayDrop, and the player drops it if it is quiet,
//                                                so the delay falls only where nobody hears it.
//
// A frame that is missing at its turn is lost: played from the copy the next frame's datagram
// carried when that came in time (recovered), else concealed. A frame that comes after its turn
// is counted late and dropped. After kIdleAfterNs of concealment with nothing buffered the stream
// is taken as ended (and that concealment was no loss); the next frame starts it again at its
// own due time, to the sample.
//
// Fixed storage (kSlots frames of at most kMaxPacket bytes); nothing allocates.

#include <cstddef>
#include <cstdint>

namespace orvex::audio {

struct JitterCounts {
    std::uint64_t received = 0;    // frames taken in (first copies)
    std::uint64_t duplicates = 0;  // a frame already held, or an old copy
    std::uint64_t late = 0;        // frames that came after their turn
    std::uint64_t lost = 0;        // frames missing at their turn: recovered + concealed
    std::uint64_t recovered = 0;   // of those, played from the copy the next datagram carried
    std::uint64_t concealed = 0;   // of those, filled by the decoder's concealment
    std::uint64_t stretched = 0;   // frames inserted because the delay had to grow
    std::uint64_t dropped = 0;     // quiet frames left out because the delay could shrink
};

class JitterBuffer {
public:
    static constexpr int kSlots = 128;
    static constexpr std::size_t kMaxPacket = 320;
    static constexpr std::int64_t kGuardNs = 1'000'000;
    static constexpr std::int64_t kPeakBucketNs = 1'000'000'000;
    static constexpr int kPeakBuckets = 10;
    static constexpr std::int64_t kBaseWindowNs = 2'000'000'000;
    static constexpr std::int64_t kIdleAfterNs = 200'000'000;

    enum class Kind : std::uint8_t {
        Idle,     // nothing to play: silence
        Wait,     // the first frame starts `waitNs` from T: silence until then
        Play,     // decode `packet`
        Conceal,  // the frame is missing: the decoder's concealment
        Stretch,  // one frame more before the wanted one (concealment, or silence after quiet)
    };

    struct Step {
        Kind kind = Kind::Idle;
        std::int64_t sequence = 0;
        const std::uint8_t* packet = nullptr;
        std::size_t size = 0;
        std::int64_t waitNs = 0;
        bool mayDrop = false;  // Play: the delay is more than half a frame above its target
    };

    // `frameNs`: the length of one frame.
    explicit JitterBuffer(std::int64_t frameNs) noexcept;

    // The least lateness the cushion covers from the start: what the player knows it adds
    // itself (a frame can sound only from the next block its callback renders, so a frame's
    // availability moves by up to one block). Without it the first blocks would conceal frames
    // that were merely a block late, and stretch the delay for ten seconds.
    void SetFloorNs(std::int64_t ns) noexcept { floorNs_ = ns > 0 ? ns : 0; }

    // Forgets every frame and the stream's timing (a new stream, another frame length); the
    // counts go on.
    void Reset(std::int64_t frameNs) noexcept;

    // A frame playable from `availableNs`; `copy` when it came as the copy carried by the next
    // frame's datagram. Packets longer than kMaxPacket are ignored.
    void Insert(std::uint32_t sequence, std::int64_t captureNs, std::int64_t availableNs,
                const std::uint8_t* packet, std::size_t size, bool copy) noexcept;

    // What to play for the frame whose first sample sounds at `startNs`. The packet of a Play
    // step stays valid until the next Insert or Next.
    Step Next(std::int64_t startNs) noexcept;

    // The Play step just returned had mayDrop and its frame was quiet: it is left out.
    void Drop() noexcept { ++counts_.dropped; }

    bool Playing() const noexcept { return started_; }
    // The cushion in use: how long after its due time without any jitter (c + B) the last frame
    // played started.
    std::int64_t DelayNs() const noexcept { return delayNs_; }
    // The start of the last frame played less its capture time: the whole way from capture to
    // sound, the clocks' offset included (so meaningful only where both clocks are one).
    std::int64_t LastTransitNs() const noexcept { return lastTransitNs_; }
    // The cushion it aims at: J.
    std::int64_t TargetNs() const noexcept;
    std::int64_t FrameNs() const noexcept { return frameNs_; }
    const JitterCounts& Counts() const noexcept { return counts_; }

private:
    struct Slot {
        bool full = false;
        bool copy = false;
        std::int64_t sequence = 0;
        std::int64_t captureNs = 0;
        std::uint16_t size = 0;
        std::uint8_t bytes[kMaxPacket] = {};
    };

    std::int64_t Unwrap(std::uint32_t sequence) const noexcept;
    void Observe(std::int64_t transitNs, std::int64_t availableNs) noexcept;
    std::int64_t Offset() const noexcept { return baseNs_ + TargetNs(); }
    Slot* Oldest() noexcept;
    bool AnyBuffered() const noexcept;
    void ClearSlots() noexcept;

    std::int64_t frameNs_;
    Slot slots_[kSlots];
    std::int64_t concealed_[kSlots] = {};  // sequence concealed in each place, -1 none
    JitterCounts counts_;

    bool anySeen_ = false;
    std::int64_t highest_ = 0;  // unwrapped sequence of the newest frame taken

    // Transit statistics.
    bool haveBase_ = false;
    std::int64_t baseNs_ = 0;
    std::int64_t windowStartNs_ = 0;
    std::int64_t windowMin_ = 0;
    std::int64_t previousWindowMin_ = 0;
    bool havePreviousWindow_ = false;
    std::int64_t bucketMax_[kPeakBuckets] = {};
    std::int64_t bucketIndex_[kPeakBuckets] = {};  // which second each bucket holds; -1 empty

    // Playout.
    bool started_ = false;
    std::int64_t next_ = 0;  // sequence wanted next
    std::int64_t lastSequence_ = 0;
    std::int64_t lastCaptureNs_ = 0;
    std::int64_t concealedRunNs_ = 0;
    std::int64_t delayNs_ = 0;
    std::int64_t lastTransitNs_ = 0;
    std::int64_t floorNs_ = 0;
};

}  // namespace orvex::audio
