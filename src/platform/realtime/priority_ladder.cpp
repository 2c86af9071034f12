/*
 * Caps a requested priority by counting the ladder rungs above it.
 */
#include "platform/realtime/priority_ladder.h"

#include <algorithm>

namespace orvex {

int FitPriority(int requested, int ceiling, PriorityLadder ladder) {
    if (ceiling < 1) return 0;
    const auto rungsAbove = std::count_if(ladder.begin(), ladder.end(),
                                          [requested](int rung) { return rung > requested; });
    const int bound = ceiling - static_cast<int>(rungsAbove);
    // Ceiling 2, requested 36: two rungs above give bound 0, raised to 1.
    return std::max(1, std::min(requested, bound));
}

}  // namespace orvex
