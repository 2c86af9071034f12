#pragma once
// The real-time priorities of Orvex's hot threads, and how they are fitted under a lower ceiling.
//
// Each thread on the key's way to the air ranks a little below the one before it, so the tick is
// never delayed by the work it causes, and all of them above any normal thread: a repainting
// window or a compiler cannot push an element off its tick.
//
// A user who is not root rarely gets these numbers: RLIMIT_RTPRIO or RealtimeKit's
// MaxRealtimePriority (20 by default) caps them. Clamping each one to the ceiling on its own
// would put the tick and the read thread on the same priority, and then the read thread could
// hold the tick up. So the ladder is packed under the ceiling instead, in order: the top rung
// gets the ceiling, the next one the ceiling minus one, and so on. With a ceiling of 20 the
// tick gets 20 and the read thread 19. A ceiling above the ladder changes nothing.

#include <array>
#include <span>

namespace orvex {

inline constexpr int kTickPriority = 40;
inline constexpr int kReadPriority = 38;

// Highest first. A priority between two rungs fits like the rung below it. A program with
// other hot threads (orvex-keyd) passes its own ladder, so that its threads keep their order too.
using PriorityLadder = std::span<const int>;
inline constexpr std::array<int, 2> kPriorityLadder = {kTickPriority, kReadPriority};

// orvex-keyd's two timing threads, on a ladder of their own. The playout thread writes the
// lines; the receive thread stamps arrivals. Playout first: an arrival stamped late costs a
// little playout margin, an edge played late is heard. Under RealtimeKit's 20 they get 20 and
// 19, never a tie.
inline constexpr int kPlayoutPriority = 45;
inline constexpr int kReceivePriority = 43;
inline constexpr std::array<int, 2> kStationLadder = {kPlayoutPriority, kReceivePriority};

// The priority to ask for instead of `requested` when at most `ceiling` is allowed: `requested`
// itself when that is at most the ceiling less one per ladder rung above `requested`, else that
// bound; never below 1 (the lowest real-time priority). The result never decreases as
// `requested` grows, so the threads keep their order; rungs stay distinct while the ceiling is at
// least the number of rungs. Returns 0 when the ceiling allows no real-time priority at all.
int FitPriority(int requested, int ceiling, PriorityLadder ladder = kPriorityLadder);

}  // namespace orvex
