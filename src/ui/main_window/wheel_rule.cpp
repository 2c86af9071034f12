/*
 * Computes list and slider steps without state; only the notch counter carries a remainder between
 * calls.
 */
#include "ui/main_window/wheel_rule.h"

#include <algorithm>

namespace orvex {

int WheelListIndex(int index, int count, int step) {
    // Widened so the sum cannot overflow int.
    const long long next = static_cast<long long>(index) + step;
    if (next < 0 || next >= count) return -1;
    return static_cast<int>(next);
}

int WheelSliderPosition(int position, int minimum, int maximum, int step) {
    const long long next = static_cast<long long>(position) + step;
    // std::clamp requires minimum <= maximum.
    return static_cast<int>(std::clamp<long long>(next, minimum, maximum));
}

int WheelNotches::add(int delta) {
    if ((delta > 0 && rest_ < 0) || (delta < 0 && rest_ > 0)) rest_ = 0;
    rest_ += delta;
    // Division truncates toward zero, so -150 gives -1 and leaves -30.
    const int notches = rest_ / kWheelNotch;
    rest_ -= notches * kWheelNotch;
    return notches;
}

}  // namespace orvex
