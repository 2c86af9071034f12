#pragma once
// Real-time priority for orvex-keyd's two timing threads, asked for the way Orvex asks for its
// own, and described in one line for the report. One place, so that the station end follows
// Orvex when its way of asking changes.

#include <string>

namespace orvex::keyd {

// The playout thread writes the lines; the receive thread stamps arrivals. Playout first: an
// arrival stamped late costs a little playout margin, an edge played late is heard.
inline constexpr int kPlayoutPriority = 45;
inline constexpr int kReceivePriority = 43;

// Asks real-time scheduling at `priority` for the calling thread. True when granted.
bool RequestRealtime(int priority);

// The calling thread's scheduling as text: "SCHED_FIFO/45" or "SCHED_OTHER (normal priority)".
std::string DescribeScheduling();

}  // namespace orvex::keyd
