#include "domain/keyer/paddle_keyer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvex {
namespace {

// Distinct lengths so that a count taken from the wrong countdown shows.
constexpr int N = 3;  // DotLength
constexpr int M = 4;  // DotSpaceLn
constexpr int D = 9;  // DashLength
constexpr int S = 5;  // DashSpaceLn
constexpr KeyTiming kTiming{N, D, M, S};

constexpr int kDotIO = 3;
constexpr int kDashIO = 2;

// Which contacts are closed during a stretch of steps.
enum Paddle { kNone, kDot, kDash, kBoth };

struct Stretch {
    int steps;
    Paddle paddle;
};

// The J2 byte with the given contacts closed (active low; the other input pins read high).
std::uint8_t J2For(Paddle p, int dotBit = kDotIO, int dashBit = kDashIO) {
    std::uint8_t port = 0x0F;
    if (p == kDot || p == kBoth) port &= static_cast<std::uint8_t>(~(1u << dotBit));
    if (p == kDash || p == kBoth) port &= static_cast<std::uint8_t>(~(1u << dashBit));
    return port;
}

// Steps a keyer through a contact script and records the key of every step.
class KeyerDriver {
public:
    explicit KeyerDriver(int mode) {
        in_.Mode = mode;
        in_.Timing = kTiming;
    }

    KeyerInputs& inputs() { return in_; }
    PaddleKeyer& keyer() { return keyer_; }
    const std::vector<int>& keys() const { return keys_; }

    KeyerDriver& Run(std::initializer_list<Stretch> script) {
        for (const Stretch& s : script) RunPort(s.steps, J2For(s.paddle));
        return *this;
    }

    KeyerDriver& RunPort(int steps, std::uint8_t j2) {
        for (int i = 0; i < steps; ++i) {
            in_.RxPortJ2 = j2;
            keys_.push_back(keyer_.Step(in_).Key);
        }
        return *this;
    }

    // The keys as run lengths: "U1 D3 U6" is one step up, three down, six up.
    std::string Runs() const { return RunsOf(keys_); }

    static std::string RunsOf(const std::vector<int>& keys) {
        std::string out;
        for (std::size_t i = 0; i < keys.size();) {
            std::size_t j = i;
            while (j < keys.size() && keys[j] == keys[i]) ++j;
            if (!out.empty()) out += ' ';
            out += (keys[i] ? 'D' : 'U') + std::to_string(j - i);
            i = j;
        }
        return out;
    }

private:
    KeyerInputs in_;
    PaddleKeyer keyer_;
    std::vector<int> keys_;
};

std::string Up(int n) { return "U" + std::to_string(n); }

// ---------------------------------------------------------------------------------------------
// Contacts

TEST(ReadContactTest, BitsOutsideTheByteReadOpen) {
    for (int bit : {8, 9, 31, 32, -1, -8, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ReadContact(0x00, bit), 1) << "bit " << bit;
    }
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(ReadContact(static_cast<std::uint8_t>(~(1u << bit)), bit), 0) << bit;
        EXPECT_EQ(ReadContact(static_cast<std::uint8_t>(1u << bit), bit), 1) << bit;
    }
}

TEST(PaddleKeyerContactsTest, BadBitNumbersKeyNothingInAnyMode) {
    for (int mode : {kModeThrough, kModeBugKey, kModeElectronic}) {
        for (int bit : {8, -1}) {
            KeyerDriver d(mode);
            d.inputs().DotIO = bit;
            d.inputs().DashIO = bit;
            d.inputs().StereoPlugSw = true;
            d.RunPort(40, 0x00);  // every pin of the byte closed
            EXPECT_EQ(d.Runs(), "U40") << "mode " << mode << " bit " << bit;
            EXPECT_EQ(d.keyer().Dot, 1);
            EXPECT_EQ(d.keyer().Dash, 1);
        }
    }
}

TEST(PaddleKeyerContactsTest, OnlyTheConfiguredPinsAreRead) {
    PaddleKeyer k;
    k.ReadContacts(0b1111'0101, 1, 3, false);  // pins 1 and 3 low, the rest high
    EXPECT_EQ(k.Dot, 0);
    EXPECT_EQ(k.Dash, 0);
    k.ReadContacts(0b0000'1010, 1, 3, false);  // only those two high
    EXPECT_EQ(k.Dot, 1);
    EXPECT_EQ(k.Dash, 1);
    k.ReadContacts(0b1111'0111, 1, 3, true);  // pin 3 low: with reverse it is the dot
    EXPECT_EQ(k.Dot, 0);
    EXPECT_EQ(k.Dash, 1);
}

// ---------------------------------------------------------------------------------------------
// Through mode

TEST(ThroughModeTest, KeyFollowsContacts) {
    const struct {
        bool stereo;
        bool reverse;
        Paddle closed;  // which pins are closed: kDot = pin DotIO, kDash = pin DashIO
        int key;
    } cases[] = {
        {false, false, kNone, 0}, {false, false, kDot, 1}, {false, false, kDash, 0},
        {false, false, kBoth, 1}, {true, false, kNone, 0}, {true, false, kDot, 1},
        {true, false, kDash, 1},  {true, false, kBoth, 1}, {false, true, kDot, 0},
        {false, true, kDash, 1},  {true, true, kDot, 1},   {true, true, kDash, 1},
    };
    for (const auto& c : cases) {
        KeyerDriver d(kModeThrough);
        d.inputs().StereoPlugSw = c.stereo;
        d.inputs().ReverseSw = c.reverse;
        d.Run({{3, c.closed}});
        EXPECT_EQ(d.Runs(), (c.key ? "D3" : "U3"))
            << "stereo " << c.stereo << " reverse " << c.reverse << " closed " << c.closed;
    }
}

TEST(ThroughModeTest, FollowsTheContactOnTheSameStep) {
    KeyerDriver d(kModeThrough);
    d.Run({{2, kNone}, {1, kDot}, {3, kNone}, {4, kDot}, {1, kDash}});
    EXPECT_EQ(d.Runs(), "U2 D1 U3 D4 U1");
}

// ---------------------------------------------------------------------------------------------
// Scripted timing, all modes

struct ScriptCase {
    const char* name;
    int mode;
    std::vector<Stretch> script;
    std::string expected;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class KeyerScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(KeyerScriptTest, RunLengths) {
    const ScriptCase& c = GetParam();
    KeyerDriver d(c.mode);
    for (const Stretch& s : c.script) d.Run({s});
    EXPECT_EQ(d.Runs(), c.expected);
}

// With N = 3, M = 4, D = 9, S = 5.
const ScriptCase kScriptCases[] = {
    // Bug key.
    {"BugDotHeld", kModeBugKey, {{24, kDot}}, "U1 D3 U6 D3 U6 D3 U2"},
    {"BugBothHeldGiveDots", kModeBugKey, {{24, kBoth}}, "U1 D3 U6 D3 U6 D3 U2"},
    // A one-step tap gives the whole dot; the dash held from the next step is not read until
    // the dot's gap and its clearing step (M + 1 up) are over.
    {"BugDotTappedThenDash", kModeBugKey, {{1, kDot}, {11, kDash}}, "U1 D3 U5 D3"},
    {"BugDotTappedThenDotHeld", kModeBugKey, {{1, kDot}, {12, kDot}}, "U1 D3 U6 D3"},
    {"BugDotTappedAlone", kModeBugKey, {{1, kDot}, {20, kNone}}, "U1 D3 U17"},
    {"BugDashHandKeyed",
     kModeBugKey,
     {{2, kNone}, {4, kDash}, {2, kNone}, {1, kDash}, {3, kNone}},
     "U2 D4 U2 D1 U3"},
    // Dot contact closed while the dash is held: the dot has priority; its key-down waits for
    // the dash guard (M + 2 up).
    {"BugDotTakesOverFromDash", kModeBugKey, {{3, kDash}, {10, kBoth}}, "D3 U6 D3 U1"},
    // Electronic keyer.
    {"EleDotHeld", kModeElectronic, {{24, kDot}}, "U1 D3 U6 D3 U6 D3 U2"},
    {"EleDashHeld", kModeElectronic, {{30, kDash}}, "U1 D9 U7 D9 U4"},
    {"EleSqueezeDotFirst", kModeElectronic, {{40, kBoth}}, "U1 D3 U5 D9 U6 D3 U5 D8"},
    {"EleDashThenSqueeze", kModeElectronic, {{1, kDash}, {29, kBoth}}, "U1 D9 U6 D3 U5 D6"},
    // Releasing both during a dash: the dot armed while its paddle was held still follows.
    {"EleReleaseDuringDash", kModeElectronic, {{12, kBoth}, {28, kNone}}, "U1 D3 U5 D9 U6 D3 U13"},
    {"EleReleaseDuringDashGap",
     kModeElectronic,
     {{20, kBoth}, {20, kNone}},
     "U1 D3 U5 D9 U6 D3 U13"},
    // Dot released before the dash phase began: the dash plays, no dot after it.
    {"EleDotReleasedBeforeDash", kModeElectronic, {{9, kBoth}, {31, kNone}}, "U1 D3 U5 D9 U22"},
    // A dash phase does not read the dash paddle: the dash is played once, then the phases
    // alternate, and the held dash is re-armed by the next dot phase.
    {"EleDashReleasedDuringDash", kModeElectronic, {{5, kDash}, {25, kNone}}, "U1 D9 U20"},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyerScriptTest, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Bug key

// A dot pressed k steps after a hand-keyed dash was released first waits out the rest of the
// dash guard (M from the release), then one step to begin the dot phase and one to clear the
// guard: max(M, k) + 2 steps up from the release to the dot's key-down.
TEST(BugKeyTest, DotAfterDashWaitsOutTheGuard) {
    for (int k : {0, 1, 2, 3, 4, 5, 6, 10}) {
        const int up = std::max(M, k) + 2;
        KeyerDriver d(kModeBugKey);
        d.Run({{3, kDash}, {k, kNone}, {up - k + N, kDot}, {1, kNone}});
        EXPECT_EQ(d.Runs(), "D3 " + Up(up) + " D3 U1") << "k = " << k;
    }
}

// Each held step of the dash reloads the guard, so a long dash waits the same as a short one.
TEST(BugKeyTest, GuardCountsFromTheRelease) {
    KeyerDriver d(kModeBugKey);
    d.Run({{20, kDash}, {0, kNone}, {M + 2 + N, kDot}});
    EXPECT_EQ(d.Runs(), "D20 " + Up(M + 2) + " D3");
}

// Only a dot phase clears the guard flag: long after a hand-keyed dash DashOn is still set,
// and once a dot has cleared it the dots run at their usual rhythm.
TEST(BugKeyTest, DashOnStaysUntilADotClearsIt) {
    KeyerDriver d(kModeBugKey);
    d.Run({{2, kDash}, {50, kNone}});
    EXPECT_TRUE(d.keyer().DashOn);
    EXPECT_EQ(d.keyer().DashSpLen, 0);
    d.Run({{2 + N + M + 2 + N, kDot}});
    EXPECT_FALSE(d.keyer().DashOn);
    EXPECT_EQ(d.Runs(), "D2 U52 D3 U6 D3");
}

// ---------------------------------------------------------------------------------------------
// Electronic keyer

// A single-step touch of the dash paddle anywhere in the dot phase (key-down, gap, or the
// phase's last step) arms a full dash after the dot. Step 0 is the idle step of the press.
TEST(ElectronicKeyerTest, DashMemoryFromAnyStepOfTheDot) {
    const int lastDotPhaseStep = N + M + 1;
    for (int touch = 1; touch <= lastDotPhaseStep; ++touch) {
        KeyerDriver d(kModeElectronic);
        d.Run({{1, kDot}, {touch - 1, kNone}, {1, kDash}, {30 - touch, kNone}});
        EXPECT_EQ(d.Runs(), "U1 D3 U5 D9 U13") << "touch at step " << touch;
    }
    // The step after the dot phase belongs to the (unarmed) dash phase, which does not read
    // the dash paddle.
    KeyerDriver d(kModeElectronic);
    d.Run({{1, kDot}, {lastDotPhaseStep, kNone}, {1, kDash}, {20, kNone}});
    EXPECT_EQ(d.Runs(), "U1 D3 U26");
}

TEST(ElectronicKeyerTest, DotMemoryFromAnyStepOfTheDash) {
    const int lastDashPhaseStep = D + S + 1;
    for (int touch = 1; touch <= lastDashPhaseStep; ++touch) {
        KeyerDriver d(kModeElectronic);
        d.Run({{1, kDash}, {touch - 1, kNone}, {1, kDot}, {30 - touch, kNone}});
        EXPECT_EQ(d.Runs(), "U1 D9 U6 D3 U12") << "touch at step " << touch;
    }
}

// After silence the phases alternate every step, key up; from the script below the dot phase
// runs on even steps from 10 on, the dash phase on odd steps from 9 on. A press starts its
// element one step later when the phase running at the press reads that paddle (the other
// one's phase), two steps later otherwise.
TEST(ElectronicKeyerTest, PressDuringUnarmedAlternation) {
    const struct {
        int pressStep;
        Paddle paddle;
        int held;
        int firstDownStep;
        int downLength;
    } cases[] = {
        {20, kDash, 1, 21, D},  // dot phase arms the dash: next step
        {20, kDot, 2, 22, N},   // dot phase ignores the dot; the dash phase arms it
        {21, kDot, 1, 22, N},   // dash phase arms the dot: next step
        {21, kDash, 2, 23, D},  // dash phase ignores the dash; the dot phase arms it
        {20, kDot, 1, -1, 0},   // a one-step dot press on a dot-phase step is not seen
        {21, kDash, 1, -1, 0},  // likewise a dash press on a dash-phase step
        {200, kDash, 1, 201, D},
    };
    for (const auto& c : cases) {
        KeyerDriver d(kModeElectronic);
        d.Run({{1, kDot}, {c.pressStep - 1, kNone}, {c.held, c.paddle}, {30, kNone}});
        const std::vector<int>& keys = d.keys();
        // The first dot of the script keys steps 1 to N; look after it.
        const auto from = keys.begin() + N + 1;
        const auto down = std::find(from, keys.end(), 1);
        if (c.firstDownStep < 0) {
            EXPECT_EQ(down, keys.end()) << "press at " << c.pressStep;
            continue;
        }
        ASSERT_NE(down, keys.end()) << "press at " << c.pressStep;
        EXPECT_EQ(down - keys.begin(), c.firstDownStep) << "press at " << c.pressStep;
        const auto up = std::find(down, keys.end(), 0);
        EXPECT_EQ(up - down, c.downLength) << "press at " << c.pressStep;
    }
}

TEST(ElectronicKeyerTest, NeverReturnsToIdle) {
    KeyerDriver d(kModeElectronic);
    d.Run({{1, kDot}, {1000, kNone}});
    EXPECT_NE(d.keyer().DotOn, d.keyer().DashOn);  // exactly one phase, alternating
    const bool dotOn = d.keyer().DotOn;
    d.Run({{1, kNone}});
    EXPECT_NE(d.keyer().DotOn, dotOn);
}

// ---------------------------------------------------------------------------------------------
// Reverse, mode indexes, state across modes, change reports

// With reverse, the pin DashIO plays the dot contact and DotIO the dash: the same keys as the
// swapped pins give without reverse, in every mode.
TEST(ReverseTest, SwapsTheContactsInEveryMode) {
    const struct {
        int mode;
        Paddle physical;  // pins closed: kDot = pin DotIO, kDash = pin DashIO
        std::string expected;
    } cases[] = {
        // clang-format off
        {kModeThrough,    kDash, "D10"},
        {kModeThrough,    kDot,  "U10"},
        {kModeBugKey,     kDash, "U1 D3 U6"},  // dots
        {kModeBugKey,     kDot,  "D10"},       // hand-keyed dash
        {kModeElectronic, kDash, "U1 D3 U6"},  // dots
        {kModeElectronic, kDot,  "U1 D9"},     // dash
        // clang-format on
    };
    for (const auto& c : cases) {
        KeyerDriver d(c.mode);
        d.inputs().ReverseSw = true;
        d.Run({{10, c.physical}});
        EXPECT_EQ(d.Runs(), c.expected) << "mode " << c.mode << " pins " << c.physical;
    }
}

TEST(ModeIndexTest, IndexesOutsideTheListKeyNothing) {
    for (int mode : {-1, 3, 100}) {
        KeyerDriver d(mode);
        d.inputs().StereoPlugSw = true;
        d.Run({{5, kDot}, {5, kDash}, {20, kBoth}});
        EXPECT_EQ(d.Runs(), "U30") << "mode " << mode;
        EXPECT_FALSE(d.keyer().DotOn);
        EXPECT_FALSE(d.keyer().DashOn);
    }
}

// Through mode and unknown modes leave the automatic modes' countdowns alone, so an element
// interrupted by a mode change goes on where it stopped.
TEST(ModeIndexTest, StateSurvivesAModeChange) {
    KeyerDriver d(kModeElectronic);
    d.Run({{2, kDot}});  // idle step, then the first key-down step: two key-down steps remain
    EXPECT_EQ(d.keyer().DotLen, N - 1);
    d.inputs().Mode = kModeThrough;
    d.Run({{5, kNone}});
    d.inputs().Mode = 7;
    d.Run({{5, kNone}});
    EXPECT_EQ(d.keyer().DotLen, N - 1);
    EXPECT_TRUE(d.keyer().DotOn);
    d.inputs().Mode = kModeElectronic;
    d.Run({{N - 1 + M + 1, kNone}});
    EXPECT_EQ(d.Runs(), "U1 D1 U10 D2 U5");
}

TEST(StepReportTest, ChangedOnlyOnATransition) {
    PaddleKeyer k;
    KeyerInputs in;
    in.Mode = kModeThrough;
    const struct {
        Paddle paddle;
        int key;
        bool changed;
    } steps[] = {
        {kNone, 0, false}, {kDot, 1, true},   {kDot, 1, false},
        {kNone, 0, true},  {kNone, 0, false}, {kDot, 1, true},
    };
    for (const auto& s : steps) {
        in.RxPortJ2 = J2For(s.paddle);
        const KeyerStep r = k.Step(in);
        EXPECT_EQ(r.Key, s.key);
        EXPECT_EQ(r.Changed, s.changed);
        EXPECT_EQ(k.BfKey, s.key);
    }
}

// The timing in effect at a step is used when an element is loaded: a change takes effect
// from the next element, the one running keeps its length.
TEST(StepReportTest, NewTimingFromTheNextElement) {
    KeyerDriver d(kModeBugKey);
    d.Run({{2, kDot}});
    d.inputs().Timing = KeyTiming{1, D, 2, S};
    d.Run({{(N - 1) + (M + 2) + 1 + (2 + 2) + 1, kDot}});
    EXPECT_EQ(d.Runs(), "U1 D3 U6 D1 U4 D1");
}

}  // namespace
}  // namespace orvex
