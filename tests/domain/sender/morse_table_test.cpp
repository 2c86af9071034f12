// The code tables, entry by entry. Latin letters and digits are written here in dot-dash
// notation, so a slip when the tables were typed as 1/2 strings shows up as a mismatch.

#include "domain/sender/morse_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orvex {
namespace {

// A dot becomes 1 and any other character 2, so "-.-." gives 2121. The input must hold nothing but
// dots and dashes.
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
    // Keyed by character, so an entry typed twice would silently replace the first; the count
    // checked in the test below reveals that.
    std::map<char16_t, Expected> m;
    const char* latin[26] = {".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
                             ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
                             "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--.."};
    // Only capitals are entered. Lower-case letters are therefore expected to have no code, and
    // text has to be upper-cased before the lookup.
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
    // Only the brackets and the hyphen differ between the readings. The same code can mean
    // different characters: 212212 is ')' with 和文 off and '(' with it on.
    const struct {
        char16_t ch;
        const char16_t* off;
        const char16_t* on;
    } punct[] = {
        {u'!', u"212122", u"212122"}, {u'"', u"121121", u"121121"}, {u'\'', u"122221", u"122221"},
        {u'(', u"21221", u"212212"},  {u')', u"212212", u"121121"}, {u'+', u"12121", u"12121"},
        {u',', u"221122", u"221122"}, {u'-', u"211112", u"12212"},  {u'.', u"121212", u"121212"},
        {u'/', u"21121", u"21121"},   {u':', u"222111", u"222111"}, {u'=', u"21112", u"21112"},
        {u'?', u"112211", u"112211"}, {u'@', u"122121", u"122121"},
    };
    for (const auto& p : punct) m[p.ch] = {QString::fromUtf16(p.off), QString::fromUtf16(p.on)};

    // Kana read the same in both settings. Small forms share the code of their large ones, as ｧ
    // and ｱ do with 22122, and ｡ and ｣ share one too, so codes are not unique and the table cannot
    // be turned round into a decoder.
    const struct {
        char16_t ch;
        const char16_t* code;
    } kana[] = {
        {u'ｱ', u"22122"},  {u'ｲ', u"12"},    {u'ｳ', u"112"},   {u'ｴ', u"21222"},  {u'ｵ', u"12111"},
        {u'ｶ', u"1211"},   {u'ｷ', u"21211"}, {u'ｸ', u"1112"},  {u'ｹ', u"2122"},   {u'ｺ', u"2222"},
        {u'ｻ', u"21212"},  {u'ｼ', u"22121"}, {u'ｽ', u"22212"}, {u'ｾ', u"12221"},  {u'ｿ', u"2221"},
        {u'ﾀ', u"21"},     {u'ﾁ', u"1121"},  {u'ﾂ', u"1221"},  {u'ﾃ', u"12122"},  {u'ﾄ', u"11211"},
        {u'ﾅ', u"121"},    {u'ﾆ', u"2121"},  {u'ﾇ', u"1111"},  {u'ﾈ', u"2212"},   {u'ﾉ', u"1122"},
        {u'ﾊ', u"2111"},   {u'ﾋ', u"22112"}, {u'ﾌ', u"2211"},  {u'ﾍ', u"1"},      {u'ﾎ', u"211"},
        {u'ﾏ', u"2112"},   {u'ﾐ', u"11212"}, {u'ﾑ', u"2"},     {u'ﾒ', u"21112"},  {u'ﾓ', u"21121"},
        {u'ﾔ', u"122"},    {u'ﾕ', u"21122"}, {u'ﾖ', u"22"},    {u'ﾗ', u"111"},    {u'ﾘ', u"221"},
        {u'ﾙ', u"21221"},  {u'ﾚ', u"222"},   {u'ﾛ', u"1212"},  {u'ﾜ', u"212"},    {u'ｦ', u"1222"},
        {u'ﾝ', u"12121"},  {u'ｧ', u"22122"}, {u'ｨ', u"12"},    {u'ｩ', u"112"},    {u'ｪ', u"21222"},
        {u'ｫ', u"12111"},  {u'ｬ', u"122"},   {u'ｭ', u"21122"}, {u'ｮ', u"22"},     {u'ｯ', u"1221"},
        {u'ﾞ', u"11"},     {u'ﾟ', u"11221"}, {u'ｰ', u"12212"}, {u'､', u"121212"}, {u'｡', u"121211"},
        {u'｣', u"121211"},
    };
    for (const auto& k : kana) {
        const QString c = QString::fromUtf16(k.code);
        m[k.ch] = {c, c};
    }
    return m;
}

TEST(MorseTable, EveryCodeUnitMatchesTheTablesInBothReadings) {
    const auto entries = AllEntries();
    // Letters, digits, punctuation and kana: 111 in all. A smaller map means a character was
    // listed twice.
    ASSERT_EQ(entries.size(), 26u + 10u + 14u + 61u);
    // The counter is wider than a code unit on purpose: a char16_t would wrap from 0xFFFF to 0 and
    // the loop would never end.
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const char16_t ch = static_cast<char16_t>(u);
        const auto it = entries.find(ch);
        for (bool jp : {false, true}) {
            bool special = false;
            const QString got = CharToMorse(ch, jp, special);
            SCOPED_TRACE(QString("U+%1 和文 %2").arg(u, 4, 16, QChar('0')).arg(jp).toStdString());
            // Whatever is not listed must give an empty string, so an extra entry in the tables
            // fails here just as a missing one does below.
            if (it == entries.end()) {
                EXPECT_TRUE(got.isEmpty()) << got.toStdString();
            } else {
                EXPECT_EQ(got, jp ? it->second.on : it->second.off);
                EXPECT_LE(got.size(), 6);
            }
            // The lookup may clear the flag but must not raise it.
            EXPECT_FALSE(special);
        }
    }
}

TEST(MorseTable, SpecialCharIsReadAndClearedOnlyByIAndE) {
    const auto entries = AllEntries();
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const char16_t ch = static_cast<char16_t>(u);
        // These two do use the flag and are covered by the cases further down.
        if (ch == u'ｲ' || ch == u'ｴ') continue;
        bool special = true;
        const QString got = CharToMorse(ch, false, special);
        // ASSERT stops at the first bad code unit; one general fault would otherwise be reported
        // tens of thousands of times.
        ASSERT_TRUE(special) << "U+" << std::hex << unsigned(u) << " cleared SpecialChar";
        const auto it = entries.find(ch);
        ASSERT_EQ(got, it == entries.end() ? QString() : it->second.off)
            << "U+" << std::hex << unsigned(u) << " changed its code with SpecialChar set";
    }
    const struct {
        char16_t ch;
        bool special;
        const char16_t* code;
    } cases[] = {
        {u'ｲ', true, u"12112"},  // ヰ
        {u'ｴ', true, u"12211"},  // ヱ
        {u'ｲ', false, u"12"},   {u'ｴ', false, u"21222"},
        {u'ｨ', true, u"12"},  // the small forms never take the variant
        {u'ｪ', true, u"21222"},
    };
    for (const auto& c : cases) {
        for (bool jp : {false, true}) {
            // A fresh copy for each reading: the lookup takes the flag by reference and may clear
            // it, so the second pass would otherwise start with false.
            bool special = c.special;
            EXPECT_EQ(CharToMorse(c.ch, jp, special), QString::fromUtf16(c.code));
            // For ｲ and ｴ the flag ends up false whether or not it was set, so a marker affects
            // one character only. Any other character leaves it as it was, still waiting.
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
    // B has the same code in both readings, so both views must point at the same characters. Being
    // static, these outlive the call, and a caller may keep the view.
    EXPECT_EQ(a.data(), b.data());  // no copy per call
    EXPECT_EQ(CharToMorse(u'B', false, special), a.toString());
    // The lookup does no case folding of its own.
    EXPECT_TRUE(MorseElements(u'b', false, special).isEmpty());
}

}  // namespace
}  // namespace orvex
