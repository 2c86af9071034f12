#pragma once
// The tick: a thread that calls a procedure every `period` milliseconds on absolute
// CLOCK_MONOTONIC deadlines (each deadline is the previous one plus the period, so the rate does
// not drift with the time the procedure takes), with timer slack lowered to 1 ns and SCHED_FIFO
// asked for (and silently done without when refused).
//
// Start/Stop follow the link's tick rules:
//   - at most one tick thread is alive at any time;
//   - Stop() only clears the enable flag; the thread ends by itself at its next deadline, at most
//     one period later, without calling the procedure again;
//   - Start() while a stopped thread is still alive just sets the flag again, and that thread
//     goes on (no second thread, no gap).
// After Stop() returns the procedure is not running and will not run again until Start(). The
// tick itself takes no lock around the call (a normal thread holding one would hold up the
// tick): it marks the call with an atomic flag, and Stop() clears the enable flag and then
// waits for a call in progress to end. The two flags are written and read in one total order,
// so either the tick sees the stop before it calls, or Stop() sees the call and waits for it.
//
// Falling behind: when the procedure or the scheduler makes the thread miss deadlines, the
// deadline that is due runs at once and every deadline missed by more than a whole period is
// skipped; the phase is kept. So a stall costs ticks instead of bursting them, which the board
// would answer with a burst of reports that the keyer would step back to back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace orvex {

class TickTimer {
public:
    using Proc = std::function<void()>;

    // `proc` runs on the tick thread, once per period while enabled. The thread is named
    // `threadName` (at most 15 characters) and asks for real-time priority.
    explicit TickTimer(Proc proc, const char* threadName = "orvex-tick");
    // Stops and waits for the thread to end.
    ~TickTimer();
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    // Enables the tick; starts a thread with `periodMs` (at least 1) unless one is alive. Blocks
    // for at most one running call of the procedure. Call from one thread (the link's).
    void Start(int periodMs);
    // Disables the tick. Blocks for at most one running call of the procedure; returns at once
    // otherwise. Any thread but the tick thread itself.
    void Stop();
    // Stop(), then blocks until the thread has ended (at most one period).
    void StopAndJoin();

    bool Enabled() const { return enabled_.load(); }
    // Tick threads alive now (0 or 1), and procedure calls so far: for tests and diagnostics.
    int LiveTimers() const { return live_.load(); }
    std::uint64_t Ticks() const { return ticks_.load(); }

    // Next deadline after the one at `previousNs` when the procedure returned at `nowNs` (see
    // "Falling behind" above).
    static std::int64_t NextDeadline(std::int64_t previousNs, std::int64_t nowNs,
                                     std::int64_t periodNs);

private:
    void Run(std::int64_t periodNs);

    Proc proc_;
    const char* threadName_;
    std::mutex mutex_;  // the alive flag: taken by Start() and by the thread's exit, never per tick
    std::atomic<bool> enabled_{false};
    std::atomic<bool> inProc_{false};
    bool alive_ = false;
    std::atomic<int> live_{0};
    std::atomic<std::uint64_t> ticks_{0};
    std::thread thread_;
};

}  // namespace orvex
