#include "station/playout/playout_thread.h"

#include <time.h>

#include <array>
#include <cerrno>

#include "platform/realtime/futex_wait.h"
#include "platform/realtime/mono_clock.h"
#include "platform/realtime/realtime.h"
#include "platform/realtime/rt_section.h"

namespace orvex::station {

PlayoutThread::PlayoutThread(PlayoutCore& core, TimingScope& scope, RecordOutput& record,
                             std::vector<KeyOutput*> physical)
    : core_(core), scope_(scope), record_(record), physical_(std::move(physical)) {}

PlayoutThread::~PlayoutThread() { Stop(); }

void PlayoutThread::Start() {
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, &ready] {
        scheduling_ = RequestRealtimeDescribed("keyd-playout", kPlayoutPriority, kStationLadder);
        ready.store(true, std::memory_order_release);
        FutexWake(wake_);  // the starter waits on the same word
        Run();
    });
    while (!ready.load(std::memory_order_acquire)) {
        const std::uint32_t seen = wake_.load(std::memory_order_acquire);
        if (ready.load(std::memory_order_acquire)) break;
        FutexWaitUntil(wake_, seen, MonotonicNs() + 10 * kNsPerMs);
    }
}

void PlayoutThread::Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    FutexWake(wake_);
    thread_.join();
}

bool PlayoutThread::Push(const Arrival& arrival) {
    if (!arrivals_.push(arrival)) {
        lostArrivals_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    FutexWake(wake_);
    return true;
}

void PlayoutThread::Post(PlayoutEvent::Kind kind, std::int64_t atNs, std::uint8_t value,
                         Cause cause) {
    if (!events_.push(PlayoutEvent{kind, atNs, value, cause}))
        lostEvents_.fetch_add(1, std::memory_order_relaxed);
}

void PlayoutThread::Forward(const CoreEvent& e) {
    ScopeBank& bank = scope_.Live();
    switch (e.kind) {
        case CoreEvent::Kind::Switches:
            Post(PlayoutEvent::Kind::Switches, e.atNs, e.value, e.cause);
            break;
        case CoreEvent::Kind::Released:
            if (e.cause == Cause::Watchdog)
                bank.watchdogReleases.fetch_add(1, std::memory_order_relaxed);
            if (e.cause == Cause::KeydownLimit)
                bank.keydownReleases.fetch_add(1, std::memory_order_relaxed);
            if (e.cause == Cause::TuneLimit)
                bank.tuneReleases.fetch_add(1, std::memory_order_relaxed);
            if (e.cause == Cause::OverLimit)
                bank.overReleases.fetch_add(1, std::memory_order_relaxed);
            Post(PlayoutEvent::Kind::Released, e.atNs, e.value, e.cause);
            break;
        case CoreEvent::Kind::OverEnded:
            Post(PlayoutEvent::Kind::OverEnded, e.atNs, e.value, e.cause);
            break;
    }
}

void PlayoutThread::Play(const CoreStep& step) {
    std::array<CoreEvent, PlayoutCore::kMaxEvents> events{};
    const int n = core_.TakeEvents(events.data(), static_cast<int>(events.size()));
    for (int i = 0; i < n; ++i) Forward(events[static_cast<std::size_t>(i)]);
    if (!step.changed || failed_.load(std::memory_order_relaxed)) return;
    Edge edge{step.lines, step.scheduledNs, 0, step.cause};
    for (KeyOutput* out : physical_) {
        if (out->Write(edge)) continue;
        // A line that cannot be written cannot be trusted to follow: release everything and
        // key no more. The event loop ends the program (and a service manager restarts it).
        for (KeyOutput* o : physical_) o->Release();
        failed_.store(true, std::memory_order_release);
        Post(PlayoutEvent::Kind::OutputFailed, MonotonicNs(), 0, step.cause);
        edge.lines = LineState{};
        break;
    }
    edge.actualNs = MonotonicNs();
    scope_.Live().edgeLateness.Add(edge.actualNs - edge.scheduledNs);
    record_.Write(edge);
}

void PlayoutThread::Drain() {
    while (const std::optional<Arrival> next = arrivals_.pop()) {
        const Arrival& a = *next;
        ScopeBank& bank = scope_.Live();
        switch (a.kind) {
            case Arrival::Kind::Byte:
            case Arrival::Kind::Tick: {
                const ArrivalInfo info = a.kind == Arrival::Kind::Tick
                                             ? core_.ArriveTick(a.atNs, a.tick, a.tickNs, a.status)
                                             : core_.Arrive(a.atNs, a.status);
                bank.datagrams.fetch_add(1, std::memory_order_relaxed);
                if (info.late) bank.late.fetch_add(1, std::memory_order_relaxed);
                if (info.early) bank.early.fetch_add(1, std::memory_order_relaxed);
                if (info.dropped) bank.dropped.fetch_add(1, std::memory_order_relaxed);
                if (info.burstStart) bank.bursts.fetch_add(1, std::memory_order_relaxed);
                if (info.lostTicks > 0)
                    bank.lostTicks.fetch_add(static_cast<std::uint64_t>(info.lostTicks),
                                             std::memory_order_relaxed);
                if (info.interArrivalDevNs >= 0) bank.interArrival.Add(info.interArrivalDevNs);
                if (info.stretchedNs > 0) {
                    (info.markStretched ? bank.marksStretched : bank.gapsStretched)
                        .fetch_add(1, std::memory_order_relaxed);
                    bank.stretchedNs.fetch_add(info.stretchedNs, std::memory_order_relaxed);
                    if (info.stretchedNs > bank.stretchMaxNs.load(std::memory_order_relaxed))
                        bank.stretchMaxNs.store(info.stretchedNs, std::memory_order_relaxed);
                }
                const PlayoutSchedule& s = core_.Schedule();
                bank.tickNs.store(s.TickNs(), std::memory_order_relaxed);
                bank.tickLearned.store(s.Settings().tickNs == 0 && s.TickKnown(),
                                       std::memory_order_relaxed);
                // The delay in use, B: what --playout fixes or auto chooses. The schedule's
                // momentary offset (DelayNs) also holds the time owed after a loss, seconds
                // after a stall, and is no delay anything is played behind.
                const std::int64_t delay = s.TargetDelayNs();
                bank.delayNs.store(delay, std::memory_order_relaxed);
                if (delay > bank.delayMaxNs.load(std::memory_order_relaxed))
                    bank.delayMaxNs.store(delay, std::memory_order_relaxed);
                break;
            }
            case Arrival::Kind::Stop:
                // The client's session ends with its stop.
                Play(core_.Release(a.atNs, Cause::Stop));
                scope_.Rotate(a.atNs);
                Post(PlayoutEvent::Kind::SessionEnded, a.atNs, 0, Cause::Stop);
                break;
            case Arrival::Kind::Session:
                Play(core_.Release(a.atNs, Cause::Session));
                core_.NewSession();
                scope_.Rotate(a.atNs);
                Post(PlayoutEvent::Kind::SessionEnded, a.atNs, 0, Cause::Session);
                break;
        }
    }
}

void PlayoutThread::WaitUntil(std::int64_t deadlineNs) {
    const std::uint32_t seen = wake_.load(std::memory_order_acquire);
    if (!arrivals_.empty() || stop_.load(std::memory_order_acquire)) return;
    const std::int64_t now = MonotonicNs();
    if (deadlineNs <= now) return;
    if (deadlineNs - now > kFinalApproachNs) {
        // Until shortly before the deadline an arrival may wake us.
        FutexWaitUntil(wake_, seen,
                       deadlineNs >= kNever / 2 ? kNever : deadlineNs - kFinalApproachNs);
        return;
    }
    SleepUntilNs(deadlineNs);
}

void PlayoutThread::Run() {
    // Real-time from here to the end: a test build counts what this thread allocates or locks.
    rt::Section section;
    while (!stop_.load(std::memory_order_acquire)) {
        Drain();
        Play(core_.Advance(MonotonicNs()));
        WaitUntil(core_.NextDeadlineNs());
    }
    Play(core_.Release(MonotonicNs(), Cause::Shutdown));
    for (KeyOutput* out : physical_) out->Release();
}

}  // namespace orvex::station
