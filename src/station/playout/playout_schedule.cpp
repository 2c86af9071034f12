#include "station/playout/playout_schedule.h"

#include <algorithm>

#include "domain/link/byte_link.h"

namespace orvex::station {

PlayoutSchedule::PlayoutSchedule(const PlayoutSettings& settings) : settings_(settings) {}

void PlayoutSchedule::NewSession() {
    learner_.Reset();
    runNow_ = 0;
    runPeak_ = 0;
    runAtNs_ = 0;
    roseAtNs_ = -1;
    tickMode_ = false;
    sessionKeyed_ = false;
    firstOverEnded_ = false;
    Clear();
    peakNs_ = 0;
    peakAtNs_ = 0;
    peakFallFromNs_ = 0;
    peakMeasured_ = false;
    lastArrivalNs_ = 0;
}

void PlayoutSchedule::Clear() {
    head_ = tail_;
    inBurst_ = false;
    lastStatus_ = 0;
}

std::int64_t PlayoutSchedule::TickNs() const {
    if (tickMode_) return burstTickNs_;
    return settings_.tickNs > 0 ? settings_.tickNs : learner_.TickNs();
}

std::int64_t PlayoutSchedule::TargetDelayNs() const {
    if (!settings_.adaptive) return settings_.fixedNs;
    // Nothing measured yet: the design's stream starts at the ceiling and comes down in its
    // silences; the extended stream starts at the floor, since it moves freely until the first
    // key-down and a late tick there costs at most the element it changes (TickDue).
    if (!peakMeasured_) return tickMode_ ? settings_.floorNs : settings_.ceilingNs;
    // A new client's first over keeps room for a short burst that nothing has shown yet.
    const int run = tickMode_ && !firstOverEnded_ ? std::max(runPeak_, kStartRunTicks) : runPeak_;
    const std::int64_t runs = run * burstTickNs_;
    return std::clamp(peakNs_ + peakNs_ / 8 + runs + kGuardNs, settings_.floorNs,
                      settings_.ceilingNs);
}

void PlayoutSchedule::ResetLossWindow() {
    lossParts_ = {};
    lossPartsClosed_ = 0;
    lossPart_ = 0;
    owedNs_ = 0;
}

std::int64_t PlayoutSchedule::FirstKeyDownDueNs() const {
    for (std::uint64_t i = head_; i != tail_; ++i) {
        const QueuedByte& q = queue_[i % kCapacity];
        if (link::KeyDown(q.status)) return q.dueNs;
    }
    return kNever;
}

void PlayoutSchedule::PostponeLast(std::int64_t deltaNs) {
    if (deltaNs <= 0 || Empty()) return;
    slot0Ns_ += deltaNs;
    lastDueNs_ += deltaNs;
    queue_[(tail_ - 1) % kCapacity].dueNs += deltaNs;
}

std::int64_t PlayoutSchedule::AddToBase(std::int64_t o, std::int64_t nowNs) {
    const std::int64_t id = nowNs / kBlockNs;
    Block& b = blocks_[static_cast<std::size_t>(id % kBlocks)];
    if (b.id != id) {
        b.id = id;
        b.low = o;
    } else {
        b.low = std::min(b.low, o);
    }
    std::int64_t base = kNever;
    for (const Block& block : blocks_) {
        if (block.id >= 0 && block.id > id - kBlocks) base = std::min(base, block.low);
    }
    // The lowest value of the whole burst, taking the last two seconds' only in a silence
    // between overs (a drift of the clocks, a path that changed): a base that followed the
    // window within an over would move S with the jitter and swallow lost bytes.
    burstLowNs_ = std::min(burstLowNs_, o);
    if (gapBytes_ * burstTickNs_ >= kFallAfterNs) burstLowNs_ = base;
    baseNs_ = burstLowNs_;
    return base;
}

void PlayoutSchedule::Rebase(std::int64_t low, std::int64_t nowNs) {
    for (Block& b : blocks_) b = Block{};
    ResetLossWindow();
    burstLowNs_ = low;
    AddToBase(low, nowNs);
}

int PlayoutSchedule::LossCheck(std::int64_t o, std::int64_t nowNs, std::int64_t tick) {
    LossPart& part = lossParts_[static_cast<std::size_t>(lossPart_)];
    if (part.bytes == 0) {
        part.low = o;
        part.startNs = nowNs;
    } else {
        part.low = std::min(part.low, o);
    }
    // Bytes released together after a stall are no evidence: a part must span real time too.
    if (++part.bytes < kLossWindow / kLossParts || nowNs - part.startNs < kLossSpanNs / kLossParts)
        return 0;
    const bool full = ++lossPartsClosed_ >= kLossParts;
    std::int64_t low = kNever;
    std::int64_t since = nowNs;
    for (const LossPart& p : lossParts_) {
        low = std::min(low, p.low);
        since = std::min(since, p.startNs);
    }
    lossPart_ = (lossPart_ + 1) % kLossParts;
    lossParts_[static_cast<std::size_t>(lossPart_)].bytes = 0;  // the oldest part starts again
    if (!full) return 0;
    // The base is the lowest value of the burst, so the lowest of a window of jitter alone lies
    // above it by a fraction of a tick, and a lost byte lifts it by a whole tick more.
    const std::int64_t rise = low - baseNs_;
    const int lost =
        static_cast<int>(std::min<std::int64_t>((rise + tick / 8) / tick, kLossWindow));
    if (lost <= 0) return 0;
    for (LossPart& p : lossParts_) p.low -= lost * tick;
    // A peak reached since the loss measured the lost ticks, not the network.
    if (peakAtNs_ >= since) peakNs_ = std::max<std::int64_t>(peakNs_ - lost * tick, 0);
    return lost;
}

void PlayoutSchedule::HoldPeak(std::int64_t x, std::int64_t nowNs) {
    x = std::max<std::int64_t>(x, 0);
    peakMeasured_ = true;
    // A value near the peak renews its hold: a jitter that keeps reaching the same height keeps
    // the delay still, rather than letting it fall and be pushed up again edge after edge.
    if (x >= peakNs_ - peakNs_ / 10) {
        peakNs_ = std::max(peakNs_, x);
        peakAtNs_ = nowNs;
        peakFallFromNs_ = nowNs + kPeakHoldNs;
        return;
    }
    if (nowNs <= peakFallFromNs_) return;
    const std::int64_t dt = nowNs - std::max(peakAtNs_, peakFallFromNs_);
    peakAtNs_ = nowNs;
    if (dt >= kPeakFallNs) {
        peakNs_ = x;
    } else if (dt > 0) {
        peakNs_ -=
            static_cast<std::int64_t>(static_cast<double>(peakNs_) * static_cast<double>(dt) /
                                      static_cast<double>(kPeakFallNs));
        peakNs_ = std::max(peakNs_, x);
    }
}

void PlayoutSchedule::StartBurst(std::int64_t nowNs) {
    const bool learning = settings_.tickNs == 0 && !learner_.Locked();
    if (learning) {
        learner_.StartStream();
        learner_.Add(nowNs);
    }
    inBurst_ = true;
    index_ = 0;
    burstTickNs_ = TickNs();
    Rebase(nowNs, nowNs);
    // A client whose jitter has not been measured yet starts at the ceiling: the delay then
    // falls in its silences, where nobody hears it, instead of rising edge by edge while the
    // first jitter peaks show up.
    slot0Ns_ = nowNs + TargetDelayNs();
}

ArrivalInfo PlayoutSchedule::ArriveTick(std::int64_t nowNs, std::uint64_t tick, std::int64_t tickNs,
                                        std::uint8_t status) {
    ArrivalInfo info;
    if (tail_ - head_ >= kCapacity) {
        info.dropped = true;
        lastArrivalNs_ = nowNs;
        return info;
    }
    const bool newBurst = !inBurst_ || !tickMode_ || tick <= lastTick_ || tickNs != burstTickNs_ ||
                          nowNs - lastArrivalNs_ > std::max(kMinBurstGapNs, 2 * TargetDelayNs());
    std::int64_t due = 0;
    if (newBurst) {
        tickMode_ = true;
        inBurst_ = true;
        burstOriginTick_ = tick;
        index_ = 0;
        burstTickNs_ = tickNs;
        runNow_ = 0;
        Rebase(nowNs, nowNs);
        slot0Ns_ = nowNs + TargetDelayNs();
        info.burstStart = true;
        due = slot0Ns_;
    } else {
        // Only ticks no datagram carried are missing between two handed-on ticks.
        info.lostTicks = static_cast<int>(std::min<std::uint64_t>(tick - lastTick_ - 1, INT32_MAX));
        index_ = static_cast<std::int64_t>(tick - burstOriginTick_);
        const std::int64_t o = nowNs - index_ * burstTickNs_;
        info.early = o < baseNs_ - kNsPerMs / 2;
        // Ticks that came with the same datagram as the one before are a run it brought beyond
        // its own (lost or overtaken datagrams'); the longest lately is held in B.
        runNow_ = (nowNs == lastArrivalNs_ && tick == lastTick_ + 1) ? runNow_ + 1 : 0;
        if (runNow_ >= runPeak_ || nowNs - runAtNs_ > kRunHoldNs) {
            runPeak_ = runNow_;
            runAtNs_ = nowNs;
        }
        AddToBase(o, nowNs);
        if (tick == lastTick_ + 1 && nowNs != lastArrivalNs_) {
            const std::int64_t interval = nowNs - lastArrivalNs_;
            info.interArrivalDevNs =
                interval > burstTickNs_ ? interval - burstTickNs_ : burstTickNs_ - interval;
        }
        HoldPeak(o - baseNs_, nowNs);
        due = TickDue(nowNs, status, info);
    }
    if (status & 0x01) sessionKeyed_ = true;
    lastTick_ = tick;
    return Queue(info, due, nowNs, status);
}

ArrivalInfo PlayoutSchedule::Queue(ArrivalInfo info, std::int64_t due, std::int64_t nowNs,
                                   std::uint8_t status) {
    if (PlaysOnArrival()) {
        due = nowNs;
        info.late = false;
    }
    info.dueNs = due;
    queue_[tail_ % kCapacity] = QueuedByte{due, status};
    ++tail_;
    lastDueNs_ = due;
    lastArrivalNs_ = nowNs;
    lastStatus_ = status;
    gapBytes_ = link::KeyDown(status) ? 0 : gapBytes_ + 1;
    return info;
}

ArrivalInfo PlayoutSchedule::Arrive(std::int64_t nowNs, std::uint8_t status) {
    ArrivalInfo info;
    if (tickMode_) {
        // Back to the design's stream: its own burst, counted in bytes.
        tickMode_ = false;
        inBurst_ = false;
    }
    if (tail_ - head_ >= kCapacity) {
        info.dropped = true;
        lastArrivalNs_ = nowNs;
        return info;
    }
    const bool newBurst =
        !inBurst_ || nowNs - lastArrivalNs_ > std::max(kMinBurstGapNs, 2 * TargetDelayNs());
    std::int64_t due = 0;
    if (newBurst) {
        StartBurst(nowNs);
        info.burstStart = true;
        due = slot0Ns_;
    } else {
        const bool learning = settings_.tickNs == 0 && !learner_.Locked();
        ++index_;
        std::int64_t o = 0;
        if (learning) {
            learner_.Add(nowNs);
            const std::int64_t tick = learner_.TickNs();
            if (tick != burstTickNs_) {
                // A better tick: count the burst's slots in it from here on, on the learner's
                // own envelope, which saw every byte of the burst.
                burstTickNs_ = tick;
                Rebase(learner_.EnvelopeNs(), nowNs);
            }
            o = nowNs - index_ * burstTickNs_;
            info.early = o < baseNs_ - kNsPerMs / 2;
            AddToBase(o, nowNs);
        } else {
            if (burstTickNs_ != TickNs()) {
                // The tick was locked in this burst: from now on count in it.
                burstTickNs_ = TickNs();
                Rebase(learner_.EnvelopeNs(), nowNs);
            }
            o = nowNs - index_ * burstTickNs_;
            info.early = o < baseNs_ - kNsPerMs / 2;
            const int lost = LossCheck(o, nowNs, burstTickNs_);
            if (lost > 0) {
                // Count the bytes as lost and move the slots on without moving this due time:
                // S falls by as much now and is given the ticks back in a gap (AdaptedDue).
                index_ += lost;
                o -= lost * burstTickNs_;
                slot0Ns_ -= lost * burstTickNs_;
                owedNs_ += lost * burstTickNs_;
                info.lostTicks = lost;
                // B holds the longest run of lost bytes lately, so that the next run as long,
                // not found before its bytes are due, costs no late byte.
                runPeak_ = std::max(runPeak_, lost);
                runAtNs_ = nowNs;
            } else if (nowNs - runAtNs_ > kRunHoldNs) {
                runPeak_ = 0;
            }
            AddToBase(o, nowNs);
        }
        const std::int64_t interval = nowNs - lastArrivalNs_;
        info.interArrivalDevNs =
            interval > burstTickNs_ ? interval - burstTickNs_ : burstTickNs_ - interval;
        // While the tick is still being learned the slots are provisional and x means little:
        // the jitter is only measured on the real cadence.
        if (TickKnown()) HoldPeak(o - baseNs_, nowNs);

        due = AdaptedDue(nowNs, info);
    }
    return Queue(info, due, nowNs, status);
}

std::int64_t PlayoutSchedule::TickDue(std::int64_t nowNs, std::uint8_t status, ArrivalInfo& info) {
    const bool down = status & 0x01;
    const bool wasDown = lastStatus_ & 0x01;
    if (!wasDown) {
        // In a gap. Between overs (a second of silence) and before the session's first key-down
        // nobody hears a move: S follows the target, rising at once and falling half a tick per
        // tick. Inside an over it stays.
        const bool silence = gapBytes_ * burstTickNs_ >= kFallAfterNs;
        if (silence && sessionKeyed_) firstOverEnded_ = true;
        const bool free = silence || !sessionKeyed_;
        const std::int64_t target = baseNs_ + TargetDelayNs();
        if (free && target > slot0Ns_) {
            slot0Ns_ = target;
            roseAtNs_ = nowNs;
        } else if (free && target < slot0Ns_) {
            slot0Ns_ = std::max(target, slot0Ns_ - burstTickNs_ / kFallDivisor);
        }
    }
    std::int64_t due = slot0Ns_ + index_ * burstTickNs_;
    info.late = due < nowNs;
    if (info.late && down != wasDown && !PlaysOnArrival()) {
        // A change of the key after its time: the element before it is that much longer
        // already. Move S by the lateness here, so the element after it keeps its length.
        const std::int64_t shift = nowNs - due;
        slot0Ns_ += shift;
        due = nowNs;
        info.stretchedNs = shift;
        info.markStretched = !down;
    }
    // A late tick that keeps the key is played at once: the line does not change.
    return std::max({due, lastDueNs_, nowNs});
}

std::int64_t PlayoutSchedule::AdaptedDue(std::int64_t nowNs, ArrivalInfo& info) {
    const std::int64_t target = baseNs_ + TargetDelayNs();
    if (!link::KeyDown(lastStatus_)) {
        // In a gap. Rise at once when the peak came near the delay in use (and on through the
        // ticks the same datagram brought: the run it brought counts in the target), else only
        // in a silence of kFallAfterNs or more, between overs, where nobody hears it; fall only
        // there too: inside an over the delay never shrinks a gap. The ticks of lost bytes are
        // given back when the delay must rise anyway, else in the silence, so that the loss costs
        // no gap where the margin allows.
        const bool silence = gapBytes_ * burstTickNs_ >= kFallAfterNs;
        auto near = [&] {
            return !settings_.adaptive || !peakMeasured_ ||
                   peakNs_ + kGuardNs / 2 > slot0Ns_ - baseNs_ || roseAtNs_ == nowNs;
        };
        if (owedNs_ > 0 && (silence || near())) {
            slot0Ns_ += owedNs_;
            owedNs_ = 0;
        }
        if (target > slot0Ns_ && (silence || near())) {
            slot0Ns_ = target;
            roseAtNs_ = nowNs;
        } else if (target < slot0Ns_ && silence) {
            slot0Ns_ = std::max(target, slot0Ns_ - burstTickNs_ / kFallDivisor);
        }
    }
    const std::int64_t due = slot0Ns_ + index_ * burstTickNs_;
    info.late = due < nowNs;
    // Never two bytes at one instant: late bytes that arrive bunched are played half a tick
    // apart, so a late element comes out shortened instead of vanishing, and the schedule catches
    // up at twice the cadence.
    return std::max({due, lastDueNs_ + burstTickNs_ / 2, nowNs});
}

}  // namespace orvex::station
