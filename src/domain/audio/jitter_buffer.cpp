#include "domain/audio/jitter_buffer.h"

#include <algorithm>
#include <cstring>

namespace orvex::audio {

JitterBuffer::JitterBuffer(std::int64_t frameNs) noexcept : frameNs_(frameNs) { Reset(frameNs); }

void JitterBuffer::Reset(std::int64_t frameNs) noexcept {
    frameNs_ = frameNs > 0 ? frameNs : 1;
    ClearSlots();
    anySeen_ = false;
    highest_ = 0;
    haveBase_ = false;
    havePreviousWindow_ = false;
    for (int i = 0; i < kPeakBuckets; ++i) {
        bucketMax_[i] = 0;
        bucketIndex_[i] = -1;
    }
    started_ = false;
    next_ = 0;
    concealedRunNs_ = 0;
    delayNs_ = 0;
}

void JitterBuffer::ClearSlots() noexcept {
    for (Slot& s : slots_) s.full = false;
    for (std::int64_t& c : concealed_) c = -1;
}

std::int64_t JitterBuffer::Unwrap(std::uint32_t sequence) const noexcept {
    if (!anySeen_) return sequence;
    const auto delta = static_cast<std::int32_t>(sequence - static_cast<std::uint32_t>(highest_));
    return highest_ + delta;
}

void JitterBuffer::Observe(std::int64_t transitNs, std::int64_t availableNs) noexcept {
    // The base: the lowest transit, which rises only when two whole windows stayed above it (a
    // slower path, or the clocks drifting apart), so it never wanders with the jitter.
    if (!haveBase_ || transitNs < baseNs_) {
        if (!haveBase_) {
            windowStartNs_ = availableNs;
            windowMin_ = transitNs;
        }
        haveBase_ = true;
        baseNs_ = transitNs;
    }
    if (availableNs - windowStartNs_ >= kBaseWindowNs) {
        if (havePreviousWindow_ && previousWindowMin_ > baseNs_ && windowMin_ > baseNs_)
            baseNs_ = std::min(previousWindowMin_, windowMin_);
        previousWindowMin_ = windowMin_;
        havePreviousWindow_ = true;
        windowStartNs_ = availableNs;
        windowMin_ = transitNs;
    } else {
        windowMin_ = std::min(windowMin_, transitNs);
    }
    // The peak: the highest transit of each second, the last kPeakBuckets seconds kept.
    const std::int64_t second = availableNs / kPeakBucketNs;
    const int i = static_cast<int>(((second % kPeakBuckets) + kPeakBuckets) % kPeakBuckets);
    if (bucketIndex_[i] != second) {
        bucketIndex_[i] = second;
        bucketMax_[i] = transitNs;
    } else {
        bucketMax_[i] = std::max(bucketMax_[i], transitNs);
    }
    // Buckets older than the hold no longer count.
    for (int b = 0; b < kPeakBuckets; ++b)
        if (bucketIndex_[b] >= 0 && second - bucketIndex_[b] >= kPeakBuckets) bucketIndex_[b] = -1;
}

std::int64_t JitterBuffer::TargetNs() const noexcept {
    std::int64_t peak = floorNs_;
    if (haveBase_) {
        for (int b = 0; b < kPeakBuckets; ++b)
            if (bucketIndex_[b] >= 0) peak = std::max(peak, bucketMax_[b] - baseNs_);
    }
    // The floor is the player's own block, known exactly: only the spread beyond it is the
    // path's, and only that may grow past what was seen, so only that gets the eighth.
    return peak + (peak - floorNs_) / 8 + kGuardNs;
}

void JitterBuffer::Insert(std::uint32_t sequence, std::int64_t captureNs, std::int64_t availableNs,
                          const std::uint8_t* packet, std::size_t size, bool copy) noexcept {
    if (packet == nullptr || size == 0 || size > kMaxPacket) return;
    const std::int64_t seq = Unwrap(sequence);
    if (started_ && seq < next_) {
        // Its turn has passed. A copy of a frame that played is what every datagram carries; a
        // frame (or copy) that was concealed came too late, and the delay must cover it.
        const bool concealed = concealed_[static_cast<std::size_t>(seq) & (kSlots - 1)] == seq;
        if (!copy) ++counts_.late;
        if (!copy || concealed) Observe(availableNs - captureNs, availableNs);
        return;
    }
    if (started_ && seq >= next_ + kSlots) {
        // The stream jumped further than the buffer reaches (the station restarted its
        // numbering): start again from this frame.
        ClearSlots();
        started_ = false;
    }
    Slot& slot = slots_[static_cast<std::size_t>(seq) & (kSlots - 1)];
    if (slot.full && slot.sequence == seq) {
        if (!copy && slot.copy) {
            slot.copy = false;  // the frame itself overtook its copy: take it as the frame
            ++counts_.received;
            Observe(availableNs - captureNs, availableNs);
        } else if (!copy) {
            ++counts_.duplicates;
        }
        return;
    }
    slot.full = true;
    slot.copy = copy;
    slot.sequence = seq;
    slot.captureNs = captureNs;
    slot.size = static_cast<std::uint16_t>(size);
    std::memcpy(slot.bytes, packet, size);
    if (!anySeen_ || seq > highest_) highest_ = seq;
    anySeen_ = true;
    // A copy brings timing only when its frame's own datagram was missing: then it is as late
    // as the datagram that carried it, and the delay has to cover that to recover the next loss.
    if (!copy) ++counts_.received;
    Observe(availableNs - captureNs, availableNs);
}

JitterBuffer::Slot* JitterBuffer::Oldest() noexcept {
    Slot* best = nullptr;
    for (Slot& s : slots_)
        if (s.full && (best == nullptr || s.sequence < best->sequence)) best = &s;
    return best;
}

bool JitterBuffer::AnyBuffered() const noexcept {
    for (const Slot& s : slots_)
        if (s.full) return true;
    return false;
}

JitterBuffer::Step JitterBuffer::Next(std::int64_t startNs) noexcept {
    Step step;
    if (!started_) {
        Slot* first = Oldest();
        // Frames already a frame behind their turn are no start: take the newest that is not.
        while (first != nullptr && first->captureNs + Offset() < startNs - frameNs_ / 2) {
            const Slot* other = nullptr;
            for (const Slot& s : slots_)
                if (s.full && s.sequence > first->sequence) {
                    other = &s;
                    break;
                }
            if (other == nullptr) break;
            first->full = false;
            first = Oldest();
        }
        if (first == nullptr) return step;  // Idle
        const std::int64_t due = first->captureNs + Offset();
        if (due > startNs) {
            step.kind = Kind::Wait;
            step.waitNs = due - startNs;
            return step;
        }
        started_ = true;
        next_ = first->sequence;
        lastSequence_ = first->sequence;
        lastCaptureNs_ = first->captureNs;
        concealedRunNs_ = 0;
    }

    Slot& slot = slots_[static_cast<std::size_t>(next_) & (kSlots - 1)];
    const bool present = slot.full && slot.sequence == next_;
    const std::int64_t captureNs =
        present ? slot.captureNs : lastCaptureNs_ + (next_ - lastSequence_) * frameNs_;
    const std::int64_t error = startNs - (captureNs + Offset());
    step.sequence = next_;

    if (error < -frameNs_ / 2) {
        ++counts_.stretched;
        step.kind = Kind::Stretch;
        return step;
    }
    if (present) {
        slot.full = false;
        step.kind = Kind::Play;
        step.packet = slot.bytes;
        step.size = slot.size;
        step.mayDrop = error > frameNs_ / 2;
        if (slot.copy) {
            ++counts_.lost;
            ++counts_.recovered;
        }
        lastSequence_ = next_;
        lastCaptureNs_ = slot.captureNs;
        delayNs_ = startNs - slot.captureNs - baseNs_;
        lastTransitNs_ = startNs - slot.captureNs;
        concealedRunNs_ = 0;
        ++next_;
        return step;
    }
    ++counts_.lost;
    ++counts_.concealed;
    concealed_[static_cast<std::size_t>(next_) & (kSlots - 1)] = next_;
    step.kind = Kind::Conceal;
    ++next_;
    concealedRunNs_ += frameNs_;
    if (concealedRunNs_ >= kIdleAfterNs && !AnyBuffered()) {
        // The stream has ended (the station stopped sending): what was concealed since its last
        // frame was no loss.
        const auto run = static_cast<std::uint64_t>(concealedRunNs_ / frameNs_);
        counts_.lost -= run;
        counts_.concealed -= run;
        started_ = false;
    }
    return step;
}

}  // namespace orvex::audio
