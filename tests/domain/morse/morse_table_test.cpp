// The code tables, entry by entry. Every code is written here in dot-dash notation, typed
// afresh rather than copied from the tables' 1/2 strings, so a slip in either shows up as a
// mismatch.

#include "domain/morse/morse_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orvex {
namespace {

QString FromDits(const char* dits) {
    QString out;
    for (const char* p = dits; *p; ++p) out += (*p == '.') ? u'1' : u'2';
    return out;
}

struct Expected {
    QString off;  // 和文 unticked
    QString on;   // 和文 ticked
};

// Every character that has a code, with its code in both readings. ｲ and ｴ without the marker.
std::map<char16_t, Expected> AllEntries() {
    std::map<char16_t, Expected> m;
    const char* latin[26] = {".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
                             ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
                             "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--.."};
    for (int i = 0; i < 26; ++i) {
        const QString c = FromDits(latin[i]);
        m[static_cast<char16_t>(u'A' + i)] = {c, c};
    }
    const char* digits[10] = {"-----", ".----", "..---", "...--", "....-",
                              ".....", "-....", "--...", "---..", "----."};
    for (int i = 0; i < 10; ++i) {
        const QString c = FromDits(digits[i]);
        m[static_cast<char16_t>(u'0' + i)] = {c, c};
    }
    const struct {
        char16_t ch;
        const char* off;
        const char* on;
    } punct[] = {
        {u'!', "-.-.--", "-.-.--"}, {u'"', ".-..-.", ".-..-."}, {u'\'', ".----.", ".----."},
        {u'(', "-.--.", "-.--.-"},  {u')', "-.--.-", ".-..-."}, {u'+', ".-.-.", ".-.-."},
        {u',', "--..--", "--..--"}, {u'-', "-....-", ".--.-"},  {u'.', ".-.-.-", ".-.-.-"},
        {u'/', "-..-.", "-..-."},   {u':', "---...", "---..."}, {u'=', "-...-", "-...-"},
        {u'?', "..--..", "..--.."}, {u'@', ".--.-.", ".--.-."},
    };
    for (const auto& p : punct) m[p.ch] = {FromDits(p.off), FromDits(p.on)};

    // Wabun, one gojuon row per line, then the small kana, the marks and the punctuation.
    const struct {
        char16_t ch;
        const char* code;
    } kana[] = {
        // clang-format off
        {u'ｱ', "--.--"}, {u'ｲ', ".-"},    {u'ｳ', "..-"},   {u'ｴ', "-.---"}, {u'ｵ', ".-..."},
        {u'ｶ', ".-.."},  {u'ｷ', "-.-.."}, {u'ｸ', "...-"},  {u'ｹ', "-.--"},  {u'ｺ', "----"},
        {u'ｻ', "-.-.-"}, {u'ｼ', "--.-."}, {u'ｽ', "---.-"}, {u'ｾ', ".---."}, {u'ｿ', "---."},
        {u'ﾀ', "-."},    {u'ﾁ', "..-."},  {u'ﾂ', ".--."},  {u'ﾃ', ".-.--"}, {u'ﾄ', "..-.."},
        {u'ﾅ', ".-."},   {u'ﾆ', "-.-."},  {u'ﾇ', "...."},  {u'ﾈ', "--.-"},  {u'ﾉ', "..--"},
        {u'ﾊ', "-..."},  {u'ﾋ', "--..-"}, {u'ﾌ', "--.."},  {u'ﾍ', "."},     {u'ﾎ', "-.."},
        {u'ﾏ', "-..-"},  {u'ﾐ', "..-.-"}, {u'ﾑ', "-"},     {u'ﾒ', "-...-"}, {u'ﾓ', "-..-."},
        {u'ﾔ', ".--"},   {u'ﾕ', "-..--"}, {u'ﾖ', "--"},
        {u'ﾗ', "..."},   {u'ﾘ', "--."},   {u'ﾙ', "-.--."}, {u'ﾚ', "---"},   {u'ﾛ', ".-.-"},
        {u'ﾜ', "-.-"},   {u'ｦ', ".---"},  {u'ﾝ', ".-.-."},
        {u'ｧ', "--.--"}, {u'ｨ', ".-"},    {u'ｩ', "..-"},   {u'ｪ', "-.---"}, {u'ｫ', ".-..."},
        {u'ｬ', ".--"},   {u'ｭ', "-..--"}, {u'ｮ', "--"},    {u'ｯ', ".--."},
        {u'ﾞ', ".."},    {u'ﾟ', "..--."}, {u'ｰ', ".--.-"},
        {u'､', ".-.-.-"}, {u'｡', ".-.-.."}, {u'｣', ".-.-.."},
        // clang-format on
    };
    for (const auto& k : kana) {
        const QString c = FromDits(k.code);
        m[k.ch] = {c, c};
    }
    return m;
}

TEST(MorseTable, EveryCodeUnitMatchesTheTablesInBothReadings) {
    const auto entries = AllEntries();
    ASSERT_EQ(entries.size(), 26u + 10u + 14u + 61u);
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const char16_t ch = static_cast<char16_t>(u);
        const auto it = entries.find(ch);
        for (bool jp : {false, true}) {
            bool special = false;
            const QString got = CharToMorse(ch, jp, special);
            SCOPED_TRACE(QString("U+%1 和文 %2").arg(u, 4, 16, QChar('0')).arg(jp).toStdString());
            if (it == entries.end()) {
                EXPECT_TRUE(got.isEmpty()) << got.toStdString();
            } else {
                EXPECT_EQ(got, jp ? it->second.on : it->second.off);
                EXPECT_LE(got.size(), 6);
            }
            EXPECT_FALSE(special);
        }
    }
}

TEST(MorseTable, SpecialCharIsReadAndClearedOnlyByIAndE) {
    const auto entries = AllEntries();
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const char16_t ch = static_cast<char16_t>(u);
        if (ch == u'ｲ' || ch == u'ｴ') continue;
        bool special = true;
        const QString got = CharToMorse(ch, false, special);
        ASSERT_TRUE(special) << "U+" << std::hex << unsigned(u) << " cleared SpecialChar";
        const auto it = entries.find(ch);
        ASSERT_EQ(got, it == entries.end() ? QString() : it->second.off)
            << "U+" << std::hex << unsigned(u) << " changed its code with SpecialChar set";
    }
    const struct {
        char16_t ch;
        bool special;
        const char* code;
    } cases[] = {
        {u'ｲ', true, ".-..-"},  // ヰ
        {u'ｴ', true, ".--.."},  // ヱ
        {u'ｲ', false, ".-"},   {u'ｴ', false, "-.---"},
        {u'ｨ', true, ".-"},  // the small forms never take the variant
        {u'ｪ', true, "-.---"},
    };
    for (const auto& c : cases) {
        for (bool jp : {false, true}) {
            bool special = c.special;
            EXPECT_EQ(CharToMorse(c.ch, jp, special), FromDits(c.code));
            const bool readsFlag = c.ch == u'ｲ' || c.ch == u'ｴ';
            EXPECT_EQ(special, readsFlag ? false : c.special);
        }
    }
}

TEST(MorseTable, ViewAndStringAgreeAndPointAtStaticData) {
    bool special = false;
    const QStringView a = MorseElements(u'B', false, special);
    const QStringView b = MorseElements(u'B', true, special);
    EXPECT_EQ(a, u"2111");
    EXPECT_EQ(a.data(), b.data());  // no copy per call
    EXPECT_EQ(CharToMorse(u'B', false, special), a.toString());
    EXPECT_TRUE(MorseElements(u'b', false, special).isEmpty());
}

}  // namespace
}  // namespace orvex
