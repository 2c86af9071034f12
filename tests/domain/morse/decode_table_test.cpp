// The International reading (orvex-keyd's decoder): everything the keyboard sender keys with 和文
// unticked reads back as the character that was keyed, and the few characters only an operator's
// own key sends (& ; _) read too, although the sender drops them.

#include "domain/morse/decode_table.h"

#include <gtest/gtest.h>

#include "domain/morse/morse_table.h"

namespace orvex {
namespace {

TEST(DecodeTable, EveryLatinCodeOfTheSenderReadsBackAsItsCharacter) {
    int keyed = 0;
    for (char16_t ch = 0x21; ch <= 0x7E; ++ch) {
        bool special = false;
        const QStringView code = orvex::MorseElements(ch, /*langJpSw=*/false, special);
        if (code.isEmpty()) continue;
        ++keyed;
        EXPECT_EQ(DecodeMorse(code.toString()), QChar(ch)) << char(ch);
    }
    EXPECT_EQ(keyed, 26 + 10 + 14);
}

TEST(DecodeTable, ReadsWhatOnlyAnOperatorSendsAndNothingElse) {
    const struct {
        const char* elements;
        QChar expected;  // QChar(): no character
    } cases[] = {
        {"12111", QLatin1Char('&')},  {"212121", QLatin1Char(';')},
        {"112212", QLatin1Char('_')}, {"111212", QChar()},  // SK, a prosign: no character
        {"11111111", QChar()},        {"", QChar()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeMorse(QString::fromLatin1(c.elements)), c.expected) << c.elements;
    }
    // The sender still has no code for them.
    for (char16_t ch : {u'&', u';', u'_'}) {
        bool special = false;
        EXPECT_TRUE(orvex::MorseElements(ch, false, special).isEmpty()) << char(ch);
    }
}

TEST(DecodeTable, WabunReadsTheCodesTheSenderKeysWithWabunTicked) {
    // Where a Wabun code is also a Latin punctuation mark's, the Wabun meaning wins: the
    // parentheses (the sender keys ( and ) so once 和文 is ticked, and ")" shares its code with
    // '"'), the long vowel mark for '-', and "､" for '.'.
    const struct {
        const char16_t* elements;
        QChar expected;
    } cases[] = {
        {u"212212", QLatin1Char('(')}, {u"121121", QLatin1Char(')')}, {u"12212", QChar(u'ｰ')},
        {u"121212", QChar(u'､')},      {u"121211", QChar(u'｡')},      {u"22122", QChar(u'ｱ')},
        {u"12222", QLatin1Char('1')},  {u"112211", QLatin1Char('?')}, {u"21121", QChar(u'ﾓ')},
        {u"211222", QChar()},  // DO, a prosign
    };
    for (const auto& c : cases) {
        const QString elements = QString::fromUtf16(c.elements);
        EXPECT_EQ(DecodeWabun(elements), c.expected) << elements.toStdString();
    }
    // Every code the sender keys for ( ) with 和文 ticked reads back as itself.
    for (char16_t ch : {u'(', u')'}) {
        bool special = false;
        EXPECT_EQ(DecodeWabun(orvex::MorseElements(ch, /*langJpSw=*/true, special).toString()),
                  QChar(ch))
            << char(ch);
    }
}

}  // namespace
}  // namespace orvex
