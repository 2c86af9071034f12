// The text sender stepped tick by tick. Keying is written as a run-length list of what each
// tick gave: "3d 4u" is three ticks key down then four key up, "1n" a tick that ended early
// with no output at all. The list ends at the tick that hands back to the keyer.

#include "domain/sender/text_sender.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace orvex {
namespace {

char Symbol(const TickResult& r) {
    if (r.outcome == TickOutcome::NoOutput) return 'n';
    return r.SendData ? 'd' : 'u';
}

// Ticks until the sender hands back and returns the run-length list. With maxTicks, stops
// after that many ticks instead (a run that should have handed back by then says so).
std::string RunKey(TextSender& s, int maxTicks = 100000, bool expectHandBack = true) {
    std::string out;
    char last = 0;
    int run = 0;
    auto flush = [&] {
        if (!run) return;
        if (!out.empty()) out += ' ';
        out += std::to_string(run) + last;
    };
    for (int t = 0; t < maxTicks; ++t) {
        const TickResult r = s.Tick();
        if (r.outcome == TickOutcome::HandBack) {
            flush();
            return out;
        }
        const char c = Symbol(r);
        if (c != last) {
            flush();
            last = c;
            run = 0;
        }
        ++run;
    }
    flush();
    return expectHandBack ? out + " (no hand-back)" : out;
}

// Ticks n times and returns the run-length list of those ticks only.
std::string Step(TextSender& s, int n) { return RunKey(s, n, false); }

// The element strings of the characters as the sender takes them, in order.
std::vector<std::string> TakenCodes(TextSender& s) {
    std::vector<std::string> codes;
    for (int t = 0; t < 100000; ++t) {
        const TickResult r = s.Tick();
        if (r.outcome == TickOutcome::HandBack) break;
        if (r.dropped && r.outcome == TickOutcome::Keyed && s.state().CharOn) {
            codes.push_back(s.state().Morse.toString().toStdString());
        }
    }
    return codes;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// d = 3, s = 3, D = 9, S = 3, CharSpace "4" (C = 9), WordSpace "7" (W = 18).
SenderLengths Example() { return MakeSenderLengths(3, 9, 3, 3, "4", "7"); }

TEST(MakeSenderLengths, GapsFromTheBoxTexts) {
    const struct {
        const char* charSpace;
        const char* wordSpace;
        int C, W;
    } cases[] = {
        {"4", "7", 9, 18},
        {"3", "5", 6, 12},
        {"", "x", 9, 18},
        {"4.5", "7a", 9, 18},
        {" 2 ", "1", 3, 0},
        {"0", "-2", -3, -9},
        {"2147483647", "-2147483648", INT_MAX, INT_MIN},
    };
    for (const auto& c : cases) {
        const SenderLengths l = MakeSenderLengths(3, 9, 2, 4, c.charSpace, c.wordSpace);
        EXPECT_EQ(l.DotLength, 3);
        EXPECT_EQ(l.DashLength, 9);
        EXPECT_EQ(l.DotSpaceLn, 2);
        EXPECT_EQ(l.DashSpaceLn, 4);
        EXPECT_EQ(l.CharSpaceLn, c.C) << c.charSpace;
        EXPECT_EQ(l.WordSpaceLn, c.W) << c.wordSpace;
    }
}

TEST(TextSender, WorkedExample) {
    const struct {
        const char16_t* text;
        std::string key;
    } cases[] = {
        {u"A", "3d 4u 9d 13u"},
        {u"E E", "3d 31u 3d 13u"},
        {u"#HH", "1n " + Repeat("3d 4u ", 7) + "3d 13u"},
    };
    for (const auto& c : cases) {
        TextSender s;
        ASSERT_TRUE(s.Queue(c.text, Example()));
        EXPECT_EQ(RunKey(s), c.key) << QString::fromUtf16(c.text).toStdString();
        EXPECT_TRUE(s.remaining().isEmpty());
    }
}

// One row per line of the timing table, with lengths chosen so each term is visible.
TEST(TextSender, TimingTable) {
    const struct {
        const char* what;
        const char16_t* text;
        int d, D, s, S;
        const char* charSpace;
        const char* wordSpace;
        std::string key;
    } cases[] = {
        {"dot, then s + C + 1", u"E", 2, 7, 3, 5, "3", "7", "2d 8u"},
        {"dash, then S + C + 1", u"T", 2, 7, 3, 5, "3", "7", "7d 10u"},
        {"gaps inside a character", u"K", 2, 7, 3, 5, "3", "7", "7d 6u 2d 4u 7d 10u"},
        {"C = 0 leaves s + 1", u"EE", 2, 7, 3, 5, "1", "7", "2d 4u 2d 4u"},
        {"C < 0 leaves s + 1", u"TE", 2, 7, 3, 5, "0", "7", "7d 6u 2d 4u"},
        {"space adds W", u"E E", 2, 7, 3, 5, "3", "4", "2d 14u 2d 8u"},
        {"W = 0 is still one tick", u"E E", 2, 7, 3, 5, "3", "1", "2d 9u 2d 8u"},
        {"W < 0 is still one tick", u"E  E", 2, 7, 3, 5, "3", "0", "2d 10u 2d 8u"},
        {"no code: one tick, no output", u"E;E", 2, 7, 3, 5, "3", "7", "2d 8u 1n 2d 8u"},
        {"^ and #: one tick each", u"E^#EE", 2, 7, 3, 5, "3", "7", "2d 8u 2n 2d 4u 2d 8u"},
        {"# drops only the next gap", u"#TEE", 2, 7, 3, 5, "3", "7", "1n 7d 6u 2d 8u 2d 8u"},
    };
    for (const auto& c : cases) {
        TextSender s;
        ASSERT_TRUE(
            s.Queue(c.text, MakeSenderLengths(c.d, c.D, c.s, c.S, c.charSpace, c.wordSpace)));
        EXPECT_EQ(RunKey(s), c.key) << c.what;
    }
}

TEST(TextSender, DotSpaceZeroRunsElementsTogether) {
    // The tick on which a dot ends keeps the key down and runs into the next dot; after the
    // last element that tick is already up when C >= 1.
    TextSender s;
    s.Queue(u"IE", MakeSenderLengths(3, 9, 0, 0, "4", "7"));
    EXPECT_EQ(RunKey(s), "7d 10u 3d 10u");
    // With C <= 0 as well, nothing ever lifts the key between characters.
    TextSender t;
    t.Queue(u"EE", MakeSenderLengths(3, 9, 0, 0, "1", "7"));
    EXPECT_EQ(RunKey(t), "8d");
}

TEST(TextSender, LinesAreJoinedWithoutGap) {
    TextSender joined;
    ASSERT_TRUE(joined.Queue(u"CQ\nDE", Example()));
    EXPECT_EQ(joined.remaining(), QStringLiteral("CQDE"));
    TextSender oneLine;
    oneLine.Queue(u"CQDE", Example());
    const std::string key = RunKey(joined);
    EXPECT_EQ(key, RunKey(oneLine));
    EXPECT_EQ(key.find("31u"), std::string::npos);  // no word gap anywhere
}

TEST(TextSender, QueueStartingWithSpacesKeepsTheLastKeyState) {
    TextSender s;
    s.Queue(u"E", Example());
    EXPECT_EQ(RunKey(s), "3d 13u");
    s.Queue(u"  E", Example());
    EXPECT_EQ(RunKey(s), "36u 3d 13u");

    // Shown window while a dot was down: SendData is 0 again, so the word gaps are key-up.
    TextSender t;
    t.Queue(u"T  E", Example());
    EXPECT_EQ(Step(t, 2), "2d");
    t.ResetOnShow();
    EXPECT_EQ(t.state().SendData, 0);
    EXPECT_EQ(RunKey(t), "36u 3d 13u");
}

TEST(TextSender, WabunBoxIsTickedByTheFirstCharacterAboveA0) {
    TextSender s;
    s.Queue(u"(ｱ)-", Example());
    EXPECT_FALSE(s.LangJpSw());
    int ticked = 0;
    std::vector<std::string> codes;
    for (int t = 0; t < 1000; ++t) {
        const TickResult r = s.Tick();
        if (r.outcome == TickOutcome::HandBack) break;
        ticked += r.langJpSwTicked;
        if (r.dropped && s.state().CharOn)
            codes.push_back(s.state().Morse.toString().toStdString());
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"21221", "22122", "121121", "12212"}));
    EXPECT_TRUE(s.LangJpSw());
    EXPECT_EQ(ticked, 1);

    // Kanji have no code but still tick the box; the operator may untick it again.
    TextSender k;
    k.Queue(u"漢-", Example());
    EXPECT_EQ(TakenCodes(k), std::vector<std::string>{"12212"});
    k.SetLangJpSw(false);
    k.Queue(u"-", Example());
    EXPECT_EQ(TakenCodes(k), std::vector<std::string>{"211112"});
}

TEST(TextSender, MarkersForWiAndWe) {
    const struct {
        const char16_t* text;
        std::vector<std::string> codes;
    } cases[] = {
        {u"ヰヱ", {"12112", "12211"}},
        {u"^ｱｲｲ", {"22122", "12112", "12"}},  // the marker waits for the next ｲ or ｴ
        {u"^ ｶｴ", {"1211", "12211"}},
        {u"ゐゑｲ", {"12"}},
    };
    for (const auto& c : cases) {
        TextSender s;
        s.Queue(c.text, Example());
        EXPECT_EQ(TakenCodes(s), c.codes) << QString::fromUtf16(c.text).toStdString();
    }
    TextSender s;
    s.Queue(u"^ｱ", Example());
    RunKey(s);
    EXPECT_TRUE(s.state().SpecialChar);
}

TEST(TextSender, NoGapMarkerSurvivesSpacesAndCharactersWithoutCode) {
    TextSender s;
    s.Queue(u"# ;EE", Example());
    EXPECT_EQ(Step(s, 1), "1n");
    EXPECT_EQ(Step(s, 18), "18u");
    EXPECT_TRUE(s.state().CharSpOff);
    EXPECT_EQ(Step(s, 1), "1n");
    EXPECT_TRUE(s.state().CharSpOff);
    EXPECT_EQ(RunKey(s), "3d 4u 3d 13u");
    EXPECT_FALSE(s.state().CharSpOff);
}

TEST(TextSender, HandBack) {
    TextSender s;
    EXPECT_FALSE(s.Queue(u"", Example()));
    EXPECT_EQ(s.lengths().DotLength, 0);  // nothing copied
    const TickResult empty = s.Tick();
    EXPECT_EQ(empty.outcome, TickOutcome::HandBack);
    EXPECT_FALSE(empty.dropped);

    // A text of line breaks only is queued (nothing appended) and hands back on the next tick.
    EXPECT_TRUE(s.Queue(u"\n", Example()));
    EXPECT_EQ(s.Tick().outcome, TickOutcome::HandBack);

    s.Queue(u"E", Example());
    EXPECT_EQ(RunKey(s), "3d 13u");
    // The hand-back repeats for as long as the caller keeps ticking an empty sender.
    EXPECT_EQ(s.Tick().outcome, TickOutcome::HandBack);
    EXPECT_EQ(s.Tick().outcome, TickOutcome::HandBack);
}

TEST(TextSender, ResetOnShowAbandonsTheCharacterAndKeepsTheQueue) {
    TextSender s;
    s.Queue(u"#T^ET", Example());
    EXPECT_EQ(Step(s, 5), "1n 4d");
    s.ResetOnShow();
    const SenderState& st = s.state();
    EXPECT_EQ(st.SendData, 0);
    EXPECT_FALSE(st.DotOn || st.DashOn || st.CharOn || st.WordOn || st.CharSpOff || st.SpecialChar);
    EXPECT_EQ(s.remaining(), QStringLiteral("^ET"));
    // '^' then reset: the marker is forgotten, ｴ would be plain; here E and T follow with
    // their full gaps.
    EXPECT_EQ(RunKey(s), "1n 3d 13u 9d 13u");

    TextSender k;
    k.Queue(u"^", Example());
    RunKey(k);
    k.ResetOnShow();
    k.Queue(u"ｴ", Example());
    EXPECT_EQ(TakenCodes(k), std::vector<std::string>{"21222"});
}

TEST(TextSender, AbortFinishesTheCharacterOrGapInProgress) {
    TextSender s;
    s.Queue(u"AB", Example());
    EXPECT_EQ(Step(s, 1), "1d");
    s.ClearQueue();
    EXPECT_EQ(RunKey(s), "2d 4u 9d 13u");

    TextSender w;
    w.Queue(u"E  E", Example());
    EXPECT_EQ(Step(w, 20), "3d 17u");  // 13 of the gap, then 4 of the first word gap
    w.ClearQueue();
    EXPECT_EQ(RunKey(w), "14u");
}

TEST(TextSender, AppendingWhileSendingReloadsTheLengths) {
    TextSender s;
    s.Queue(u"EE", Example());
    EXPECT_EQ(Step(s, 1), "1d");
    // d = 1, D = 2, s = S = 1, C = 1, W = 0: effective from the next element or gap.
    ASSERT_TRUE(s.Queue(u"t", MakeSenderLengths(1, 2, 1, 1, "2", "1")));
    EXPECT_EQ(s.remaining(), QStringLiteral("ET"));
    // The first E ends with the countdowns it started with; the next two use the new ones.
    EXPECT_EQ(RunKey(s), "2d 13u 1d 3u 2d 3u");
}

TEST(TextSender, ASegmentsOwnLengthsHoldFromItsFirstCharacterOn) {
    TextSender s;
    s.Queue(u"EE", Example());
    EXPECT_EQ(Step(s, 1), "1d");
    // A text at a speed of its own, queued while E E is keyed: the E's keep theirs.
    auto timed = TextSender::Prepare(u"t");
    timed->lengths = MakeSenderLengths(1, 2, 1, 1, "2", "1");
    s.QueueTimed(std::move(timed));
    // Then one without lengths of its own: it goes on at the lengths in force.
    auto plain = TextSender::Prepare(u"t");
    s.QueueTimed(std::move(plain));
    EXPECT_EQ(s.remaining(), QStringLiteral("ETT"));
    EXPECT_EQ(RunKey(s), "2d 13u 3d 13u 2d 3u 2d 3u");
}

// What a window showing the queue would do with the per-tick report: drop one character per
// report. That must always match the queue.
TEST(TextSender, DroppedReportMirrorsTheQueue) {
    TextSender s;
    s.Queue(u"#HH ^ｲ;(ｱ) 漢 E", Example());
    QString mirror = s.remaining();
    for (int t = 0; t < 10000; ++t) {
        const TickResult r = s.Tick();
        if (r.outcome == TickOutcome::HandBack) break;
        if (r.dropped) mirror.remove(0, 1);
        ASSERT_EQ(mirror, s.remaining()) << "tick " << t;
    }
    EXPECT_TRUE(mirror.isEmpty());
}

TEST(TextSender, KeysAnyInputToTheEnd) {
    QString junk;
    for (char32_t u = 0; u <= 0xFFFF; u += 7) junk += QChar(static_cast<char16_t>(u));
    junk += QStringLiteral("\U0001F600e\u0301");
    QString big;
    while (big.size() < (1 << 20)) big += junk;
    TextSender s;
    ASSERT_TRUE(s.Queue(big, MakeSenderLengths(1, 1, 0, 0, "1", "1")));
    qsizetype ticks = 0;
    while (s.Tick().outcome != TickOutcome::HandBack) ++ticks;
    EXPECT_TRUE(s.queue().empty());
    EXPECT_GE(ticks, big.size() / 2);
}

}  // namespace
}  // namespace orvex
