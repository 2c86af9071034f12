#pragma once
// The mouse-wheel rule of the main window, as plain arithmetic.
//
// The operator adjusts the timing lists, the frequency list and the two sliders by turning the
// wheel over them. A list steps one entry per notch and runs off its ends into "no entry
// selected" (an empty box), from where the next step up selects the first entry again; a slider
// stops at its ends.

namespace orvex {

// One wheel notch as Qt reports it (QWheelEvent::angleDelta, eighths of a degree).
inline constexpr int kWheelNotch = 120;

// The list index after one step of `step` (+1 up, -1 down) from `index` in a list of `count`
// entries: -1 (nothing selected) when it leaves 0 .. count-1. From -1, +1 gives 0.
int WheelListIndex(int index, int count, int step);

// The slider position after one step, kept within minimum .. maximum.
int WheelSliderPosition(int position, int minimum, int maximum, int step);

// Turns wheel deltas into whole notches. High-resolution wheels and touchpads report fractions
// of a notch; they are summed so that one notch's worth of turning is one step, never more.
class WheelNotches {
public:
    // Adds `delta` (positive: away from the operator, "up") and returns the whole notches it
    // completes, positive up, negative down. A change of direction drops the unfinished part.
    int add(int delta);

private:
    int rest_ = 0;
};

}  // namespace orvex
