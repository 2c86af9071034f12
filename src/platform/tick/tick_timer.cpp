#include "platform/tick/tick_timer.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <ctime>

#include "platform/realtime/mono_clock.h"
#include "platform/realtime/realtime.h"
#include "platform/realtime/rt_section.h"

namespace orvex {

namespace {
// The timer the calling thread runs, if it is a tick thread: Stop() from inside the procedure
// must not wait for the procedure to end.
thread_local const TickTimer* runningTimer = nullptr;

void RequestRealtimeFor(const char* threadName, int priority) {
    ReportGrantOnce(threadName, RequestRealtime(threadName, priority));
}

}  // namespace

TickTimer::TickTimer(Proc proc, const char* threadName)
    : proc_(std::move(proc)), threadName_(threadName) {}

TickTimer::~TickTimer() { StopAndJoin(); }

std::int64_t TickTimer::NextDeadline(std::int64_t previousNs, std::int64_t nowNs,
                                     std::int64_t periodNs) {
    const std::int64_t next = previousNs + periodNs;
    if (nowNs < next) return next;
    return next + (nowNs - next) / periodNs * periodNs;
}

void TickTimer::Start(int periodMs) {
    {
        std::lock_guard lock(mutex_);
        enabled_.store(true);
        if (alive_) return;  // the living timer goes on
        alive_ = true;
        live_.fetch_add(1);
    }
    // The old thread, if any, has cleared alive_ and is on its way out: wait for it so that two
    // threads never overlap.
    if (thread_.joinable()) thread_.join();
    const std::int64_t periodNs = std::int64_t{periodMs < 1 ? 1 : periodMs} * kNsPerMs;
    thread_ = std::thread([this, periodNs] { Run(periodNs); });
}

void TickTimer::Stop() {
    enabled_.store(false);
    if (runningTimer == this) return;
    // A call in progress ends within one write; the tick never waits for this thread.
    while (inProc_.load()) sched_yield();
}

void TickTimer::StopAndJoin() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

void TickTimer::Run(std::int64_t periodNs) {
    // A middle real-time priority: above every normal thread, below the kernel's own IRQ
    // threads. Refused without CAP_SYS_NICE or an rtprio limit: the tick then runs normally.
    runningTimer = this;
    RequestRealtimeFor(threadName_, kTickPriority);

    std::int64_t deadline = MonotonicNs() + periodNs;
    for (;;) {
        SleepUntilNs(deadline);
        inProc_.store(true);
        if (!enabled_.load()) {
            inProc_.store(false);
            std::lock_guard lock(mutex_);
            // A Start() may have enabled the tick again between the check and the lock: this
            // thread is still the live one and goes on.
            if (enabled_.load()) {
                deadline = NextDeadline(deadline, MonotonicNs(), periodNs);
                continue;
            }
            alive_ = false;
            // Counted out under the lock so that a Start() racing with this exit never sees
            // two live timers; nothing runs on this thread any more.
            live_.fetch_sub(1);
            return;
        }
        {
            rt::Section section;
            proc_();
        }
        ticks_.fetch_add(1);
        inProc_.store(false);
        deadline = NextDeadline(deadline, MonotonicNs(), periodNs);
    }
}

}  // namespace orvex
