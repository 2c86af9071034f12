// The code tables: International Morse code (ITU-R M.1677-1) for Latin letters and digits, a
// fixed set of punctuation, and Wabun code for half-width katakana, their small forms, the
// voiced/semi-voiced/long-vowel marks and Japanese punctuation.

#include "domain/sender/morse_table.h"

#include <array>
#include <string_view>

namespace orvex {
namespace {

using Code = std::u16string_view;

struct Entry {
    char16_t ch;
    Code code;
};

// International Morse code, A..Z then 0..9.
constexpr std::array<Code, 26> kLetters = {
    u"12",   u"2111", u"2121", u"211",  u"1",   u"1121", u"221",  u"1111", u"11",
    u"1222", u"212",  u"1211", u"22",   u"21",  u"222",  u"1221", u"2212", u"121",
    u"111",  u"2",    u"112",  u"1112", u"122", u"2112", u"2122", u"2211",
};
constexpr std::array<Code, 10> kDigits = {
    u"22222", u"12222", u"11222", u"11122", u"11112",
    u"11111", u"21111", u"22111", u"22211", u"22221",
};

// Punctuation that reads the same whether "和文" is ticked or not.
constexpr std::array<Entry, 11> kPunctuation = {{
    {u'!', u"212122"},
    {u'"', u"121121"},
    {u'\'', u"122221"},
    {u'+', u"12121"},
    {u',', u"221122"},
    {u'.', u"121212"},
    {u'/', u"21121"},
    {u':', u"222111"},
    {u'=', u"21112"},
    {u'?', u"112211"},
    {u'@', u"122121"},
}};

// The three characters both alphabets use: Latin reading, then Wabun reading (the Wabun
// parentheses and the long vowel mark ｰ).
struct DualEntry {
    char16_t ch;
    Code latin;
    Code wabun;
};
constexpr std::array<DualEntry, 3> kDual = {{
    {u'(', u"21221", u"212212"},
    {u')', u"212212", u"121121"},
    {u'-', u"211112", u"12212"},
}};

// Wabun code, half-width katakana, one gojuon row per line. ｲ and ｴ have a second code (ヰ, ヱ)
// below.
// clang-format off
constexpr Entry kKana[] = {
    // ア row
    {u'ｱ', u"22122"}, {u'ｲ', u"12"}, {u'ｳ', u"112"}, {u'ｴ', u"21222"}, {u'ｵ', u"12111"},
    // カ row
    {u'ｶ', u"1211"}, {u'ｷ', u"21211"}, {u'ｸ', u"1112"}, {u'ｹ', u"2122"}, {u'ｺ', u"2222"},
    // サ row
    {u'ｻ', u"21212"}, {u'ｼ', u"22121"}, {u'ｽ', u"22212"}, {u'ｾ', u"12221"}, {u'ｿ', u"2221"},
    // タ row
    {u'ﾀ', u"21"}, {u'ﾁ', u"1121"}, {u'ﾂ', u"1221"}, {u'ﾃ', u"12122"}, {u'ﾄ', u"11211"},
    // ナ row
    {u'ﾅ', u"121"}, {u'ﾆ', u"2121"}, {u'ﾇ', u"1111"}, {u'ﾈ', u"2212"}, {u'ﾉ', u"1122"},
    // ハ row
    {u'ﾊ', u"2111"}, {u'ﾋ', u"22112"}, {u'ﾌ', u"2211"}, {u'ﾍ', u"1"}, {u'ﾎ', u"211"},
    // マ row
    {u'ﾏ', u"2112"}, {u'ﾐ', u"11212"}, {u'ﾑ', u"2"}, {u'ﾒ', u"21112"}, {u'ﾓ', u"21121"},
    // ヤ row
    {u'ﾔ', u"122"}, {u'ﾕ', u"21122"}, {u'ﾖ', u"22"},
    // ラ row
    {u'ﾗ', u"111"}, {u'ﾘ', u"221"}, {u'ﾙ', u"21221"}, {u'ﾚ', u"222"}, {u'ﾛ', u"1212"},
    // ワ row
    {u'ﾜ', u"212"}, {u'ｦ', u"1222"}, {u'ﾝ', u"12121"},
    // Small kana: the code of the large kana (ｨ and ｪ never take the ヰ/ヱ code).
    {u'ｧ', u"22122"}, {u'ｨ', u"12"}, {u'ｩ', u"112"}, {u'ｪ', u"21222"}, {u'ｫ', u"12111"},
    {u'ｬ', u"122"}, {u'ｭ', u"21122"}, {u'ｮ', u"22"}, {u'ｯ', u"1221"},
    // Voiced, semi-voiced and long vowel marks.
    {u'ﾞ', u"11"}, {u'ﾟ', u"11221"}, {u'ｰ', u"12212"},
    // Punctuation. ｢ and ･ have no code.
    {u'､', u"121212"}, {u'｡', u"121211"}, {u'｣', u"121211"},
};
// clang-format on

constexpr char16_t kHalfWidthI = u'ｲ';
constexpr char16_t kHalfWidthE = u'ｴ';
constexpr Code kWi = u"12112";  // ヰ, keyed for ｲ after a '^'
constexpr Code kWe = u"12211";  // ヱ, keyed for ｴ after a '^'

// The half-width block U+FF61..U+FF9F as an array indexed by code unit, built from kKana at
// compile time so the lookup is one index and the source keeps the readable row order.
constexpr char16_t kKanaFirst = 0xFF61;
constexpr char16_t kKanaLast = 0xFF9F;
using KanaIndex = std::array<Code, kKanaLast - kKanaFirst + 1>;

constexpr KanaIndex BuildKanaIndex() {
    KanaIndex index{};
    for (const Entry& e : kKana) {
        if (e.ch < kKanaFirst || e.ch > kKanaLast || !index[e.ch - kKanaFirst].empty()) {
            throw "kana table entry outside the half-width block or given twice";
        }
        index[e.ch - kKanaFirst] = e.code;
    }
    return index;
}
constexpr KanaIndex kKanaIndex = BuildKanaIndex();

Code Lookup(char16_t ch, bool langJpSw, bool& specialChar) {
    if (ch >= u'A' && ch <= u'Z') return kLetters[ch - u'A'];
    if (ch >= u'0' && ch <= u'9') return kDigits[ch - u'0'];
    if (ch >= kKanaFirst && ch <= kKanaLast) {
        if (ch == kHalfWidthI || ch == kHalfWidthE) {
            if (specialChar) {
                specialChar = false;
                return ch == kHalfWidthI ? kWi : kWe;
            }
        }
        return kKanaIndex[ch - kKanaFirst];
    }
    for (const DualEntry& e : kDual) {
        if (e.ch == ch) return langJpSw ? e.wabun : e.latin;
    }
    for (const Entry& e : kPunctuation) {
        if (e.ch == ch) return e.code;
    }
    return {};
}

}  // namespace

QStringView MorseElements(char16_t ch, bool langJpSw, bool& specialChar) {
    const Code code = Lookup(ch, langJpSw, specialChar);
    return QStringView(code.data(), static_cast<qsizetype>(code.size()));
}

QString CharToMorse(char16_t ch, bool langJpSw, bool& specialChar) {
    const QStringView code = MorseElements(ch, langJpSw, specialChar);
    if (code.isEmpty()) return QString();
    return QString::fromRawData(reinterpret_cast<const QChar*>(code.data()), code.size());
}

}  // namespace orvex
