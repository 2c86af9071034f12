#include "domain/keyer/key_timing.h"

#include <QLocale>
#include <cfloat>
#include <climits>
#include <cmath>

namespace orvex {

int RoundHalfEven(double x) {
    if (std::isnan(x)) return 0;
    if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
    // Within the int range x - floor(x) is exact, so the tie test below sees a true half.
    const double below = std::floor(x);
    const double fraction = x - below;
    double result = below;
    if (fraction > 0.5) {
        result = below + 1.0;
    } else if (fraction == 0.5) {
        result = std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
    }
    return static_cast<int>(result);
}

double ParseDecimal(QStringView text, double fallback) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return fallback;
    return value;
}

namespace {

// A weight or gap in the single precision the lengths are computed with. A number too large
// for a float is no weight at all and reads like any other non-number.
float ParseSingle(QStringView text) {
    const double value = ParseDecimal(text, 1.0);
    if (std::fabs(value) > static_cast<double>(FLT_MAX)) return 1.0f;
    return static_cast<float>(value);
}

}  // namespace

KeyTimingChoice ParseKeyTimingChoice(int speed, QStringView dotSpace, QStringView ratio,
                                     QStringView dashSpace) {
    KeyTimingChoice choice;
    choice.Speed = speed;
    choice.DotSpace = ParseSingle(dotSpace);
    choice.Ratio = ParseDecimal(ratio, 3.0);
    choice.DashSpace = ParseSingle(dashSpace);
    return choice;
}

KeyTiming CalcKeyTiming(const KeyTimingChoice& choice, int inTimer) {
    const double a = choice.DotSpace;
    const double b = choice.DashSpace;
    const double r = choice.Ratio;
    if (inTimer <= 0) inTimer = kFallbackInTimer;
    const double u = choice.Speed / inTimer;  // whole ticks, truncated

    KeyTiming timing;
    timing.DotLength = RoundHalfEven(u * a);
    timing.DotSpaceLn = RoundHalfEven(u * (2.0 - a));
    timing.DashLength = RoundHalfEven(r * u);
    timing.DashSpaceLn = RoundHalfEven(u * b);
    return timing;
}

KeyTiming CalcKeyTiming(const KeyTimingSettings& settings) {
    return CalcKeyTiming(
        ParseKeyTimingChoice(settings.Speed, settings.DotSpace, settings.Ratio, settings.DashSpace),
        settings.InTimer);
}

QString CharsPerMinuteText(int speed) {
    // 60 / speed * 100 in this order: speeds 32 and 96 land exactly on a half, which goes to
    // the even neighbour (188, 62). The speed bar never reaches 0; should a position of 0 or
    // less come in, there is no rate to show rather than a division by zero.
    const int perMinute = speed > 0 ? RoundHalfEven(60.0 / speed * 100.0) : 0;
    return QString::number(perMinute) + QStringLiteral("字/分");
}

}  // namespace orvex
