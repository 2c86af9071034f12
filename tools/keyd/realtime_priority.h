#pragma once
// Real-time priority for orvex-keyd's two timing threads, asked for the way Orvex asks for its
// own (the kernel, then RealtimeKit; platform/realtime), and described in one line for the
// report. One place, so that the station end follows Orvex when that way changes.

#include <array>
#include <string>

namespace orvex::keyd {

// The playout thread writes the lines; the receive thread stamps arrivals. Playout first: an
// arrival stamped late costs a little playout margin, an edge played late is heard.
inline constexpr int kPlayoutPriority = 45;
inline constexpr int kReceivePriority = 43;
// Fitted under a lower ceiling (RealtimeKit's 20) on their own ladder: 20 and 19, never a tie.
inline constexpr std::array<int, 2> kKeydLadder = {kPlayoutPriority, kReceivePriority};

// Names the calling thread, asks real-time scheduling at `priority` and returns what was
// granted, as "keyd-playout: SCHED_FIFO 45 (kernel)". Call it once, at the thread's start.
std::string RequestRealtimeFor(const char* threadName, int priority);

}  // namespace orvex::keyd
