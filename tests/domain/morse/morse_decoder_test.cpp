// The decoder against what Orvex's own text sender keys: the sender's tick stream (the
// domain's TextSender with the keyer's element lengths) becomes key transitions at tick times,
// across the whole range of 文字間 and 語間, at several speeds and ticks, and with the timing
// of a bug key and of a hand (±20 %).

#include "domain/morse/morse_decoder.h"

#include <gtest/gtest.h>

#include <QString>
#include <random>
#include <vector>

#include "domain/keyer/key_timing.h"
#include "domain/sender/text_sender.h"
#include "support/qstring_print.h"

namespace orvex {
namespace {

struct KeyRun {
    bool down;
    qint64 us;  // length
};

struct SenderSetup {
    int speed = 50;  // dot unit in ms
    int tickMs = 5;
    int charSpace = 4;
    int wordSpace = 7;
    const char* weight = "1.0";
    const char* ratio = "3.0";
    const char* dashSpace = "1.0";
};

// The runs Orvex's text sender keys for `text`, tick by tick, as the server would see them.
std::vector<KeyRun> SenderRuns(const QString& text, const SenderSetup& s) {
    KeyTimingSettings settings;
    settings.Speed = s.speed;
    settings.InTimer = s.tickMs;
    settings.DotSpace = QString::fromLatin1(s.weight);
    settings.Ratio = QString::fromLatin1(s.ratio);
    settings.DashSpace = QString::fromLatin1(s.dashSpace);
    const KeyTiming t = CalcKeyTiming(settings);
    TextSender sender;
    EXPECT_TRUE(sender.Queue(
        text, MakeSenderLengths(t.DotLength, t.DashLength, t.DotSpaceLn, t.DashSpaceLn,
                                QString::number(s.charSpace), QString::number(s.wordSpace))));
    std::vector<KeyRun> runs;
    bool key = false;
    qint64 ticks = 0;
    for (int guard = 0; guard < 1000000; ++guard) {
        const TickResult r = sender.Tick();
        if (r.outcome == TickOutcome::HandBack) break;
        if (r.outcome != TickOutcome::Keyed) continue;
        const bool down = r.SendData == 1;
        if (down != key) {
            runs.push_back({key, ticks * s.tickMs * 1000});
            key = down;
            ticks = 0;
        }
        ++ticks;
    }
    runs.push_back({key, ticks * s.tickMs * 1000});
    return runs;
}

// Plays runs into a decoder, with the idle call the server makes every 10 ms, and a long
// silence at the end.
QString Decode(const std::vector<KeyRun>& runs, MorseDecoder& decoder, qint64 startUs = 1000000) {
    qint64 t = startUs;
    for (const KeyRun& r : runs) {
        for (qint64 idle = 10000; idle < r.us; idle += 10000) decoder.Idle(t + idle);
        t += r.us;
        if (r.down) {
            decoder.KeyUp(t);  // the run was down: it ends with a key-up
        } else {
            decoder.KeyDown(t);
        }
    }
    decoder.KeyUp(t);
    for (int i = 0; i < 300; ++i) decoder.Idle(t + i * 10000);
    return decoder.Text();
}

QString Decode(const std::vector<KeyRun>& runs) {
    MorseDecoder decoder;
    return Decode(runs, decoder);
}

// Scales every run by its own random factor in [1 - spread, 1 + spread]; `marksOnly` for the
// dashes of a bug key (its dots are automatic), applied to dashes and gaps then.
std::vector<KeyRun> Jitter(std::vector<KeyRun> runs, double spread, unsigned seed,
                           bool bugKey = false) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> factor(1.0 - spread, 1.0 + spread);
    qint64 shortest = INT64_MAX;
    for (const KeyRun& r : runs)
        if (r.down) shortest = std::min(shortest, r.us);
    for (KeyRun& r : runs) {
        const bool automaticDot = bugKey && r.down && r.us < 2 * shortest;
        if (!automaticDot) r.us = qint64(double(r.us) * factor(rng));
    }
    return runs;
}

TEST(MorseDecoder, FailingCasesOfTheFieldDecodeRight) {
    // Char space 2 and word space 3: gaps only a dot apart, which fixed expectations misread.
    SenderSetup tight;
    tight.charSpace = 2;
    tight.wordSpace = 3;
    EXPECT_EQ(Decode(SenderRuns(QStringLiteral("MMMMMMMMMM"), tight)),
              QStringLiteral("MMMMMMMMMM"));
    EXPECT_EQ(Decode(SenderRuns(QStringLiteral("TEST TEST"), tight)), QStringLiteral("TEST TEST"));
}

TEST(MorseDecoder, EveryCharacterAndWordSpaceOfTheSender) {
    const QString text = QStringLiteral("CQ CQ DE JA1ZZZ TEST K");
    for (auto [speed, tick] : {std::pair{50, 5}, {30, 1}, {30, 10}, {100, 1}, {100, 10}}) {
        {
            for (int c = 2; c <= 8; ++c) {
                for (int w = 3; w <= 12; ++w) {
                    SCOPED_TRACE(testing::Message() << "speed " << speed << " tick " << tick
                                                    << " char space " << c << " word space " << w);
                    SenderSetup s;
                    s.speed = speed;
                    s.tickMs = tick;
                    s.charSpace = c;
                    s.wordSpace = w;
                    // Twice: until both kinds of gap have been seen the decoder may have to
                    // guess for 文字間 above 6; the second copy must be exact in every case.
                    const QString decoded = Decode(SenderRuns(text + " " + text, s));
                    EXPECT_TRUE(decoded.endsWith(text)) << qPrintable(decoded);
                    if (c <= 6) {
                        EXPECT_EQ(decoded, text + " " + text);
                    }
                }
            }
        }
    }
}

TEST(MorseDecoder, WeightsRatiosAndDashGapsOfTheKeyer) {
    const QString text = QStringLiteral("PARIS PARIS CQ TEST");
    const struct {
        const char* weight;
        const char* ratio;
        const char* dashSpace;
    } cases[] = {
        {"0.8", "3.0", "1.0"}, {"1.2", "3.0", "1.0"}, {"0.7", "3.0", "1.0"}, {"1.0", "4.6", "1.0"},
        {"1.0", "3.0", "0.5"}, {"1.0", "3.0", "1.5"}, {"1.2", "3.5", "1.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.weight << " " << c.ratio << " " << c.dashSpace);
        SenderSetup s;
        s.weight = c.weight;
        s.ratio = c.ratio;
        s.dashSpace = c.dashSpace;
        EXPECT_EQ(Decode(SenderRuns(text, s)), text);
    }
}

TEST(MorseDecoder, HandAndBugKeyTimingAtUsualGaps) {
    const QString text = QStringLiteral("CQ CQ DE JA1ZZZ JA1ZZZ PSE K");
    for (int c : {3, 4, 5}) {
        for (int w : {7, 9}) {
            SenderSetup s;
            s.charSpace = c;
            s.wordSpace = w;
            const std::vector<KeyRun> runs = SenderRuns(text, s);
            for (unsigned seed = 1; seed <= 20; ++seed) {
                SCOPED_TRACE(testing::Message()
                             << "char " << c << " word " << w << " seed " << seed);
                EXPECT_EQ(Decode(Jitter(runs, 0.2, seed)), text);
                EXPECT_EQ(Decode(Jitter(runs, 0.2, seed, /*bugKey=*/true)), text);
            }
        }
    }
}

TEST(MorseDecoder, HandAndBugKeyTimingAcrossTheSendersGaps) {
    // With every gap ±20 %, a character gap and a word gap can only be told apart when the
    // word gap is about twice the character gap; closer settings are a guess for any listener.
    // After a few words to learn the sender, everything after them must be exact.
    const QString text = QStringLiteral("CQ CQ DE JA1ZZZ JA1ZZZ PSE K");
    for (int c = 2; c <= 8; ++c) {
        for (int w = 3; w <= 12; ++w) {
            const double charGap = c + 0.1;  // s + C + 1 ticks, in dots, at weight 1.0
            const double wordGap = c + w - 0.9;
            if (wordGap < 1.95 * charGap) continue;
            SenderSetup s;
            s.charSpace = c;
            s.wordSpace = w;
            const std::vector<KeyRun> runs = SenderRuns(QStringLiteral("VVV VVV ") + text, s);
            for (unsigned seed = 1; seed <= 10; ++seed) {
                SCOPED_TRACE(testing::Message()
                             << "char " << c << " word " << w << " seed " << seed);
                for (bool bugKey : {false, true}) {
                    const QString decoded = Decode(Jitter(runs, 0.2, seed, bugKey));
                    EXPECT_TRUE(decoded.endsWith(QStringLiteral(" ") + text))
                        << qPrintable(decoded);
                }
            }
        }
    }
}

TEST(MorseDecoder, WordsOfOneKindOfMarkAfterTheSenderIsKnown) {
    // Dashes or dots alone, each its own character, once dots and dashes side by side have
    // given the sender's speed: the gaps between them are character gaps, and the marks keep
    // the reading they had.
    for (const char* text : {"CQ TT", "CQ T T T E E E", "PARIS EEEE TTTT", "PARIS TTTT MMM OOO"}) {
        for (int speed : {30, 100}) {
            for (int c : {3, 4, 6}) {
                SCOPED_TRACE(testing::Message() << text << " speed " << speed << " char " << c);
                SenderSetup s;
                s.speed = speed;
                s.charSpace = c;
                s.wordSpace = c + 4;
                EXPECT_EQ(Decode(SenderRuns(QString::fromLatin1(text), s)),
                          QString::fromLatin1(text));
            }
        }
    }
}

TEST(MorseDecoder, FollowsASpeedChangeMidStream) {
    // An operator who slows down by half as much again, then speeds up past the start.
    SenderSetup fast;
    fast.speed = 40;
    SenderSetup slow;
    slow.speed = 60;
    std::vector<KeyRun> runs = SenderRuns(QStringLiteral("CQ CQ DE JA1ZZZ"), fast);
    // A word gap at the old speed between the two parts.
    runs.push_back({false, 7 * 40 * 1000});
    const std::vector<KeyRun> second = SenderRuns(QStringLiteral("UR RST 599 599 BK"), slow);
    runs.insert(runs.end(), second.begin(), second.end());
    const QString decoded = Decode(runs);
    EXPECT_TRUE(decoded.startsWith(QStringLiteral("CQ CQ DE JA1ZZZ"))) << qPrintable(decoded);
    EXPECT_TRUE(decoded.endsWith(QStringLiteral("599 599 BK"))) << qPrintable(decoded);
}

// The operator's text at one setting, a pause while a setting is changed, then more text at
// the new setting.
std::vector<KeyRun> Changed(const QString& before, const SenderSetup& a, const QString& after,
                            const SenderSetup& b, qint64 pauseUs = 3000000) {
    std::vector<KeyRun> runs;
    auto append = [&runs](const KeyRun& r) {
        if (!runs.empty() && runs.back().down == r.down) {
            runs.back().us += r.us;  // the sender's runs begin and end with the key up
        } else {
            runs.push_back(r);
        }
    };
    for (const KeyRun& r : SenderRuns(before, a)) append(r);
    append({false, pauseUs});
    for (const KeyRun& r : SenderRuns(after, b)) append(r);
    return runs;
}

SenderSetup At(int speed, int charSpace = 3, int wordSpace = 7) {
    SenderSetup s;
    s.speed = speed;
    s.charSpace = charSpace;
    s.wordSpace = wordSpace;
    return s;
}

TEST(MorseDecoder, FollowsAChangeOfSpeedOrGapsFromItsFirstCharacter) {
    // The decoder has learnt the sender from a few words; then the operator changes a setting.
    // Everything after the change must come out right, its first character included.
    const QString learnt = QStringLiteral("CQ CQ DE JA1ZZZ JA1ZZZ K");
    const struct {
        SenderSetup before;
        SenderSetup after;
        const char* text;
    } cases[] = {
        // Speed steps of three times and more, both ways, and by half.
        {At(30), At(100), "PARIS CQ"},
        {At(100), At(30), "PARIS CQ"},
        {At(30), At(100), "CQ TEST"},
        {At(100), At(50), "CQ"},
        {At(50), At(100), "CQ"},
        // 文字間 and 語間: character gaps past the old word gaps, and word gaps below the old
        // character gaps.
        {At(50, 2, 7), At(50, 4, 3), "EEE TTT ISH"},
        {At(50, 2, 3), At(50, 8, 12), "EEE TTT ISH"},
        {At(50, 8, 12), At(50, 2, 3), "EEE TTT ISH"},
        // Both at once.
        {At(30, 2, 7), At(100, 5, 9), "CQ DE JA1ZZZ"},
        // Doubled speed with a word of dots and of a double letter first, at the usual gaps and
        // at the keyboard window's defaults (the first words came out as "TTTT T LLO").
        {At(50), At(100), "HELLO HELLO"},
        {At(40), At(80), "HELLO HELLO"},
        {At(50, 4, 7), At(100, 4, 7), "HELLO HELLO"},
        {At(40, 4, 7), At(80, 4, 7), "HELLO HELLO"},
        // 文字間 2 / 語間 3 to the defaults 4 / 7 (came out as "P A R IS").
        {At(50, 2, 3), At(50, 4, 7), "PARIS PARIS"},
        {At(30, 2, 3), At(30, 4, 7), "PARIS PARIS"},
        // And back, and the neighbours that were right already.
        {At(100, 4, 7), At(50, 4, 7), "HELLO HELLO"},
        {At(50, 4, 7), At(50, 2, 3), "PARIS PARIS"},
        {At(30, 4, 7), At(90, 4, 7), "SEVEN"},
        {At(50, 4, 7), At(100, 4, 7), "PARIS PARIS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "speed " << c.before.speed << " -> " << c.after.speed << ", gaps "
                     << c.before.charSpace << "/" << c.before.wordSpace << " -> "
                     << c.after.charSpace << "/" << c.after.wordSpace << ", " << c.text);
        const QString text = QLatin1String(c.text);
        EXPECT_EQ(Decode(Changed(learnt, c.before, text, c.after)), learnt + " " + text);
    }
}

TEST(MorseDecoder, AStraightKeyAfterASpeedChange) {
    // A hand (±20 % on every mark and gap) that slows down or speeds up three times.
    const QString learnt = QStringLiteral("CQ CQ DE JA1ZZZ JA1ZZZ K");
    const QString text = QStringLiteral("CQ CQ DE JA1ZZZ TEST K");
    for (auto [before, after] : {std::pair{30, 100}, {100, 30}, {40, 60}}) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << "speed " << before << " -> " << after << " seed " << seed);
            const std::vector<KeyRun> runs =
                Jitter(Changed(learnt, At(before), text, At(after)), 0.2, seed);
            EXPECT_EQ(Decode(runs), learnt + " " + text);
        }
    }
}

TEST(MorseDecoder, WabunBetweenDoAndSn) {
    // ﾎﾚ and ﾗﾀ are the prosign buttons of the keyboard window: "#ﾎﾚ" runs ﾎ and ﾚ together
    // into DO, "#ﾗﾀ" ﾗ and ﾀ into SN.
    SenderSetup s;
    const QString keyed = QStringLiteral("CQ #ﾎﾚ ｺﾝﾆﾁﾊ ｱﾘｶﾞﾄｳ #ﾗﾀ DE JA1ZZZ");
    EXPECT_EQ(Decode(SenderRuns(keyed, s)), QStringLiteral("CQ <DO> ｺﾝﾆﾁﾊ ｱﾘｶﾞﾄｳ <SN> DE JA1ZZZ"));
}

TEST(MorseDecoder, WabunSharedCodesReadAsTheLargeKanaAndWiWe) {
    SenderSetup s;
    // ｧ keys as ｱ, ｯ as ﾂ, ｣ as ｡; ^ｲ and ^ｴ key ヰ and ヱ.
    EXPECT_EQ(Decode(SenderRuns(QStringLiteral("#ﾎﾚ ｧｯ｣ ^ｲ^ｴ"), s)),
              QStringLiteral("<DO> ｱﾂ｡ ヰヱ"));
}

TEST(MorseDecoder, ContactBounceNeitherSplitsNorAddsElements) {
    MorseDecoder decoder;
    qint64 t = 0;
    auto mark = [&](qint64 lengthUs) {
        decoder.KeyDown(t);
        t += lengthUs;
        decoder.KeyUp(t);
    };
    auto gap = [&](qint64 lengthUs) { t += lengthUs; };
    // "A" with a 3 ms bounce inside its dash, then "N" with a 2 ms spike in the gap before it.
    mark(60000);
    gap(60000);
    mark(90000);
    gap(3000);
    mark(87000);
    gap(180000);
    mark(2000);
    gap(178000);
    mark(180000);
    gap(60000);
    mark(60000);
    for (int i = 0; i < 100; ++i) decoder.Idle(t + i * 10000);
    EXPECT_EQ(decoder.Text(), QStringLiteral("AN"));
}

}  // namespace
}  // namespace orvex
