#include "domain/keyer/key_timing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace orvex {
namespace {

struct TimingCase {
    const char* name;
    KeyTimingSettings settings;
    KeyTiming expected;  // DotLength, DashLength, DotSpaceLn, DashSpaceLn
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class CalcKeyTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(CalcKeyTimingTest, Lengths) {
    const TimingCase& c = GetParam();
    const KeyTiming t = CalcKeyTiming(c.settings);
    EXPECT_EQ(t.DotLength, c.expected.DotLength);
    EXPECT_EQ(t.DashLength, c.expected.DashLength);
    EXPECT_EQ(t.DotSpaceLn, c.expected.DotSpaceLn);
    EXPECT_EQ(t.DashSpaceLn, c.expected.DashSpaceLn);
}

// Lengths written as {DotLength, DashLength, DotSpaceLn, DashSpaceLn}.
const TimingCase kTimingCases[] = {
    {"Defaults", {50, 5, "1.0", "3.0", "1.0"}, {10, 30, 10, 10}},
    // u = 5: 0.7 in single precision is just below 0.7, so 5a is just below 3.5 and 5(2 - a)
    // just above 6.5. In double, 5a would be a tie going to 4.
    {"WeightTieDecidedBySinglePrecision", {50, 10, "0.7", "3.0", "1.0"}, {3, 15, 7, 5}},
    // u = 3: 4.5 and 1.5 are true ties, going to the even neighbours 4 and 2.
    {"WeightTiesGoToEven", {39, 10, "1.5", "3.0", "1.0"}, {4, 9, 2, 3}},
    {"DashGapTiesGoToEven", {50, 10, "1.0", "3.0", "0.5"}, {5, 15, 5, 2}},
    {"DashGapTieUpToEven", {50, 10, "1.0", "3.0", "1.5"}, {5, 15, 5, 8}},
    {"RatioTieDown", {30, 10, "1.0", "3.5", "1.0"}, {3, 10, 3, 3}},
    {"RatioTieUp", {50, 10, "1.0", "3.5", "1.0"}, {5, 18, 5, 5}},
    {"LongestSettings", {100, 1, "1.5", "4.6", "1.5"}, {150, 460, 50, 150}},
    {"SpeedTruncatedToWholeTicks", {49, 5, "1.0", "3.0", "1.0"}, {9, 27, 9, 9}},
    {"NotNumbersGiveDefaults", {50, 5, "abc", "x3", ""}, {10, 30, 10, 10}},
    {"CommaIsNoDecimalSeparator", {50, 5, "1,5", "4,6", "0,5"}, {10, 30, 10, 10}},
    {"NonFiniteGivesDefaults", {50, 5, "nan", "inf", "1e999"}, {10, 30, 10, 10}},
    // A tick of 0 or less would divide by zero: the default tick of 5 ms is used instead.
    {"ZeroTickUsesDefaultTick", {50, 0, "1.0", "3.0", "1.0"}, {10, 30, 10, 10}},
    {"NegativeTickUsesDefaultTick", {50, -3, "1.0", "3.0", "1.0"}, {10, 30, 10, 10}},
    {"TickLongerThanUnitGivesZero", {30, 40, "1.0", "3.0", "1.0"}, {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CalcKeyTimingTest, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharsPerMinuteTextTest, NearestWithTiesToEven) {
    const struct {
        int speed;
        const char* text;
    } cases[] = {
        // clang-format off
        {50, "120字/分"},
        {96, "62字/分"},   // 62.5 goes to the even neighbour
        {32, "188字/分"},  // 187.5 likewise
        {30, "200字/分"},
        {70, "86字/分"},   // 85.71...
        {100, "60字/分"},
        {0, "0字/分"},     // no rate rather than a division by zero
        // clang-format on
        {-5, "0字/分"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharsPerMinuteText(c.speed), QString::fromUtf8(c.text)) << "speed " << c.speed;
    }
}

TEST(RoundHalfEvenTest, TiesAndLimits) {
    const struct {
        double x;
        int expected;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {2.4999999, 2},
        {2.5000001, 3},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {-2.6, -3},
        {1e300, INT_MAX},
        {-1e300, INT_MIN},
        {std::numeric_limits<double>::infinity(), INT_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.expected) << c.x;
}

}  // namespace
}  // namespace orvex
