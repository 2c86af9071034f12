#pragma once
// The playout thread: the real-time loop around PlayoutCore.
//
//   loop: take the arrivals the receive thread handed over (a fixed ring)
//         Advance(now) and write any line change to every output, the physical ones first
//         wait for the core's next deadline, or for the next arrival
//
// The wait is split in two. Until shortly before the deadline the thread sleeps on a futex with
// an absolute deadline, so an arrival (a late byte, a new burst) wakes it at once; the last
// kFinalApproachNs before a deadline are slept with clock_nanosleep(TIMER_ABSTIME), so every
// edge is played from an absolute deadline whatever woke the thread before. Nothing on this
// path allocates, locks, logs or touches a file: reports go to the event loop through fixed
// rings.
//
// Every way out releases the lines: Stop(), a failed write (which also stops keying for good
// and tells the event loop), and the destructor.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/realtime/spsc_ring.h"
#include "station/lines/key_output.h"
#include "station/lines/record_output.h"
#include "station/playout/playout_core.h"
#include "station/playout/timing_scope.h"

namespace orvex::station {

struct Arrival {
    enum class Kind : std::uint8_t { Byte, Stop, Session, Tick };
    Kind kind = Kind::Byte;
    std::int64_t atNs = 0;
    std::uint8_t status = 0;
    // Kind Tick: a tick of the extended stream, its number and the client's tick.
    std::uint64_t tick = 0;
    std::int64_t tickNs = 0;
};

struct PlayoutEvent {
    enum class Kind : std::uint8_t { Switches, Released, OverEnded, SessionEnded, OutputFailed };
    Kind kind = Kind::Switches;
    std::int64_t atNs = 0;
    std::uint8_t value = 0;
    Cause cause = Cause::Stream;
};

class PlayoutThread {
public:
    static constexpr std::int64_t kFinalApproachNs = 300 * kNsPerUs;

    // `physical` are written before `record`; none of them is owned.
    PlayoutThread(PlayoutCore& core, TimingScope& scope, RecordOutput& record,
                  std::vector<KeyOutput*> physical);
    ~PlayoutThread();

    // Starts the thread; it asks for real-time priority itself.
    void Start();
    // Releases the lines and ends the thread. Idempotent.
    void Stop();

    // Receive thread side. False when the ring is full (the arrival is lost and counted).
    bool Push(const Arrival& arrival);

    // Event loop side.
    std::optional<PlayoutEvent> TakeEvent() { return events_.pop(); }
    // The thread's scheduling, once Start() has returned.
    const std::string& Scheduling() const { return scheduling_; }
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    std::uint64_t LostArrivals() const { return lostArrivals_.load(std::memory_order_relaxed); }

private:
    void Run();
    void Drain();
    void Play(const CoreStep& step);
    void Forward(const CoreEvent& e);
    void Post(PlayoutEvent::Kind kind, std::int64_t atNs, std::uint8_t value, Cause cause);
    void WaitUntil(std::int64_t deadlineNs);

    PlayoutCore& core_;
    TimingScope& scope_;
    RecordOutput& record_;
    std::vector<KeyOutput*> physical_;

    SpscRing<Arrival, 4096> arrivals_;
    SpscRing<PlayoutEvent, 1024> events_;
    std::atomic<std::uint32_t> wake_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> lostArrivals_{0};
    std::atomic<std::uint64_t> lostEvents_{0};
    std::string scheduling_;
    std::thread thread_;
};

}  // namespace orvex::station
