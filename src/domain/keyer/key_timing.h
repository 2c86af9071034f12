#pragma once
// Element lengths of the paddle keyer, in whole ticks of the USB-IO link.
//
// The operator sets the speed as the dot unit in milliseconds, the dot weight, the dash ratio
// and the gap after a dash; the keyer counts in ticks. These functions turn the settings into
// the four lengths the keyer and the text sender count down, and into the characters-per-minute
// text shown beside the speed bar. They are pure: the engine reads the controls and the tick and
// hands the values in.

#include <QString>
#include <QStringView>

namespace orvex {

// The four element lengths, in ticks. The text sender copies them too.
struct KeyTiming {
    int DotLength = 0;    // key-down length of a dot
    int DashLength = 0;   // key-down length of a dash
    int DotSpaceLn = 0;   // key-up gap after a dot
    int DashSpaceLn = 0;  // key-up gap after a dash

    friend bool operator==(const KeyTiming&, const KeyTiming&) = default;
};

// The settings the lengths are computed from, as the main window shows them.
struct KeyTimingSettings {
    int Speed = 50;     // position of the speed bar: the dot unit in milliseconds (30 to 100)
    int InTimer = 5;    // tick period of the USB-IO link in milliseconds (1 to 10)
    QString DotSpace;   // dot weight a, as listed ("0.5" to "1.5"); 1.0 when not a number
    QString Ratio;      // dash ratio r, as listed ("3.0" to "4.6"); 3.0 when not a number
    QString DashSpace;  // dash gap b, as listed ("0.5" to "1.5"); 1.0 when not a number
};

// The same settings read as numbers, the tick left out: what the main window hands the engine,
// which knows the tick. The weights are single precision, as the lengths are computed with.
struct KeyTimingChoice {
    int Speed = 50;
    float DotSpace = 1.0f;   // a
    double Ratio = 3.0;      // r
    float DashSpace = 1.0f;  // b

    friend bool operator==(const KeyTimingChoice&, const KeyTimingChoice&) = default;
};

// Reads the three list texts (see KeyTimingSettings for what a text that is no number gives).
KeyTimingChoice ParseKeyTimingChoice(int speed, QStringView dotSpace, QStringView ratio,
                                     QStringView dashSpace);

// The tick used when the one given is 0 or less: the default tick, as the USB-IO settings
// reader does for such a value. It keeps the dot unit a division by a positive number.
inline constexpr int kFallbackInTimer = 5;

// Computes the four lengths. With u = Speed / InTimer (whole ticks, truncated):
//   DotLength = nearest(u * a), DotSpaceLn = nearest(u * (2 - a)),
//   DashLength = nearest(r * u), DashSpaceLn = nearest(u * b).
// a and b are rounded to single precision before use (the weight lists hold numbers such as
// 0.7, and the tie decisions depend on that rounding: u = 5, a = "0.7" gives 3 and 7); r stays
// double. The products are formed in double. Never fails; a length may be 0.
KeyTiming CalcKeyTiming(const KeyTimingSettings& settings);
KeyTiming CalcKeyTiming(const KeyTimingChoice& choice, int inTimer);

// The caption beside the speed bar: nearest(60 / speed * 100) followed by "字/分", e.g.
// "120字/分" for speed 50. Independent of the tick. A speed of 0 or less shows "0字/分".
QString CharsPerMinuteText(int speed);

// Nearest integer, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Independent of the floating-point rounding mode. NaN gives 0; values beyond the int range
// saturate at its ends.
int RoundHalfEven(double x);

// A list text read as a decimal number ("1.5", " 0.7 ", "1e0"); fallback when it is empty, not
// a number, or not finite. Always the C locale: the lists hold "." as decimal separator
// whatever the desktop's language.
double ParseDecimal(QStringView text, double fallback);

}  // namespace orvex
