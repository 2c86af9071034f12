#pragma once
// Real-time scheduling for the threads a key state passes through on its way to the air:
// the tick (writes the port report), the board's read thread (takes the answer in) and the
// engine thread (steps the keyer and sends the datagram). Each ranks a little below the one
// before it, so the tick is never delayed by the work it causes, and all of them above any
// normal thread: a repainting window or a compiler cannot push an element off its tick.

namespace orvex {

inline constexpr int kTickPriority = 40;
inline constexpr int kReadPriority = 38;
inline constexpr int kEnginePriority = 36;

// Asks SCHED_FIFO at `priority` for the calling thread and lowers its timer slack to 1 ns.
// Without CAP_SYS_NICE or an rtprio limit the request is refused; the thread then simply runs
// at normal priority. Returns whether real-time scheduling was granted.
bool RequestRealtimePriority(int priority);

}  // namespace orvex
