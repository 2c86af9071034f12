// Preparing typed text: kana and width folding, upper case, the ヰ/ヱ markers, joined lines,
// and what the prepared text is keyed as.

#include "domain/sender/text_prep.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "domain/morse/morse_table.h"

namespace orvex {
namespace {

QString U(const char16_t* s) { return QString::fromUtf16(s); }

// The element strings of each character of a prepared text, as the sender looks them up
// (markers and spaces are the sender's and shown as themselves).
QStringList Codes(const QString& prepared, bool langJpSw) {
    QStringList out;
    bool special = false;
    for (const QChar c : prepared) {
        if (c == u'^') {
            special = true;
            out << QStringLiteral("^");
            continue;
        }
        out << CharToMorse(c.unicode(), langJpSw, special);
    }
    return out;
}

TEST(ToHalfWidthKatakana, FoldsKanaMarksAndPunctuation) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        // Full-width katakana with a half-width form.
        {u"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミム"
         u"メモヤユヨラリルレロワン",
         u"ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ"},
        // Voiced and semi-voiced kana split into base and mark.
        {u"ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ",
         u"ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞｳﾞ"},
        {u"パピプペポ", u"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"},
        // Hiragana, plain, voiced and small.
        {u"あいうえおがぱゃっゔ", u"ｱｲｳｴｵｶﾞﾊﾟｬｯｳﾞ"},
        // Separate and combining marks.
        {u"゛゜", u"ﾞﾟ"},
        {u"カ\u3099ハ\u309A", u"ｶﾞﾊﾟ"},
        // Japanese punctuation.
        {u"ー、。「」・", u"ｰ､｡｢｣･"},
        // No half-width form: kept (hiragana ゐ ゑ ゕ ゖ become their full-width katakana).
        {u"ヰヱヮヵヶゐゑゕゖ漢字", u"ヰヱヮヵヶヰヱヵヶ漢字"},
        // Ideographic space, full-width ASCII, already narrow text.
        {u"\u3000ＡＢＣ　ａｂｃ", u" ABC abc"},
        {u"abc ABC 123 ｱｲｳ", u"abc ABC 123 ｱｲｳ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToHalfWidthKatakana(U(c.in)), U(c.out)) << U(c.in).toStdString();
    }
}

TEST(ToHalfWidthKatakana, EveryFullWidthAsciiFormBecomesAscii) {
    for (char16_t c = 0xFF01; c <= 0xFF5E; ++c) {
        EXPECT_EQ(ToHalfWidthKatakana(QString(QChar(c))), QString(QChar(char16_t(c - 0xFEE0))))
            << std::hex << int(c);
    }
}

TEST(ToHalfWidthKatakana, EveryHiraganaFoldsLikeItsKatakana) {
    for (char16_t c = 0x3041; c <= 0x3096; ++c) {
        EXPECT_EQ(ToHalfWidthKatakana(QString(QChar(c))),
                  ToHalfWidthKatakana(QString(QChar(char16_t(c + 0x60)))))
            << std::hex << int(c);
    }
}

TEST(ToUpperText, LatinLettersUpKanaAndMarksUntouched) {
    EXPECT_EQ(ToUpperText(u"abcdefghijklmnopqrstuvwxyz"), U(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(ToUpperText(u"éñü ß"), U(u"ÉÑÜ ß"));  // simple mapping: one letter stays one
    EXPECT_EQ(ToUpperText(u"\U00010428"), U(u"\U00010400"));  // a pair is one code point
    // No code unit of the kana, CJK and half-width blocks has case.
    QString kana;
    for (char16_t c = 0x3000; c <= 0x30FF; ++c) kana += QChar(c);
    for (char16_t c = 0xFF61; c <= 0xFF9F; ++c) kana += QChar(c);
    EXPECT_EQ(ToUpperText(kana), kana);
}

TEST(PrepareText, CompositeCasesAreSentAsTheTablesSay) {
    const struct {
        const char16_t* typed;
        const char16_t* prepared;
        bool langJpSw;
        QStringList codes;
    } cases[] = {
        {u"ガ", u"ｶﾞ", true, {"1211", "11"}},
        {u"が", u"ｶﾞ", true, {"1211", "11"}},
        {u"パ", u"ﾊﾟ", true, {"2111", "11221"}},
        {u"ぱ", u"ﾊﾟ", true, {"2111", "11221"}},
        {u"がぱ", u"ｶﾞﾊﾟ", true, {"1211", "11", "2111", "11221"}},
        {u"ヰ", u"^ｲ", true, {"^", "12112"}},
        {u"ヱ", u"^ｴ", true, {"^", "12211"}},
        {u"ゐゑ", u"ヰヱ", true, {"", ""}},  // not marked, so no code
        {u"ッャ", u"ｯｬ", true, {"1221", "122"}},
        {u"ー", u"ｰ", true, {"12212"}},
        {u"-", u"-", true, {"12212"}},
        {u"-", u"-", false, {"211112"}},
        {u"「・」。", u"｢･｣｡", true, {"", "", "121211", "121211"}},
        {u"abc", u"ABC", false, {"12", "2111", "2121"}},
        {u"ＡＢＣ", u"ABC", false, {"12", "2111", "2121"}},
        {u"ａｂｃ", u"ABC", false, {"12", "2111", "2121"}},
        {u"ａ\u3000ｂ", u"A B", false, {"12", "", "2111"}},
        {u"漢ヮヵヶ", u"漢ヮヵヶ", true, {"", "", "", ""}},
        {u";&_$%*", u";&_$%*", false, {"", "", "", "", "", ""}},
        {u"ｲヰ", u"ｲ^ｲ", true, {"12", "^", "12112"}},
    };
    for (const auto& c : cases) {
        const QString prepared = PrepareText(U(c.typed));
        EXPECT_EQ(prepared, U(c.prepared)) << U(c.typed).toStdString();
        EXPECT_EQ(Codes(prepared, c.langJpSw), c.codes) << U(c.typed).toStdString();
    }
}

TEST(JoinLines, DropsLineBreaksWithoutAddingSpaces) {
    EXPECT_EQ(JoinLines(u"CQ\nDE"), U(u"CQDE"));
    EXPECT_EQ(JoinLines(u"CQ\r\nDE\rJA1\u2028X\u2029Y\n"), U(u"CQDEJA1XY"));
    EXPECT_EQ(JoinLines(QStringList{"CQ ", "DE", "", "K"}), U(u"CQ DEK"));
    EXPECT_EQ(JoinLines(u"\n\n"), QString());
}

// Text that is not text: the preparation must stay total and linear, and the lookup must give
// no code for whatever it does not know.
TEST(PrepareText, SurvivesAnyInput) {
    const QString odd = U(u"A") + QChar(0) + U(u"B") + QChar(0xD800) + U(u"C") + QChar(0xDC00) +
                        U(u"\U0001F600") + U(u"e\u0301\u0308") + QChar(0xFFFF) + QChar(0xFFFE) +
                        QChar(0xD83D);
    const QString prepared = PrepareText(odd);
    EXPECT_TRUE(prepared.startsWith(U(u"A") + QChar(0) +
                                    U(u"B")));  // NUL is kept as a character without code
    EXPECT_TRUE(prepared.contains(QChar(0xD800)));
    EXPECT_TRUE(prepared.endsWith(QChar(0xD83D)));
    EXPECT_TRUE(prepared.contains(U(u"\U0001F600")));
    bool special = false;
    for (const QChar c : prepared) {
        const QString code = CharToMorse(c.unicode(), true, special);
        if (c.unicode() > 0x7F || c.isNull()) {
            EXPECT_TRUE(code.isEmpty());
        }
    }

    // A megabyte of random code units, every value including lone surrogates.
    QRandomGenerator rng(12345);
    QString big(1 << 20, Qt::Uninitialized);
    for (QChar& c : big) c = QChar(static_cast<char16_t>(rng.bounded(0x10000)));
    const QString bigPrepared = PrepareText(JoinLines(big));
    EXPECT_GE(bigPrepared.size(), big.size() / 2);
    EXPECT_LE(bigPrepared.size(), big.size() * 2);
}

}  // namespace
}  // namespace orvex
