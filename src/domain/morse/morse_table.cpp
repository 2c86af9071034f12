// The code tables: International Morse code (ITU-R M.1677-1) for Latin letters, digits and
// punctuation, and Wabun code for half-width katakana, their small forms, the
// voiced/semi-voiced/long-vowel marks and Japanese punctuation.

#include "domain/morse/morse_table.h"

#include <array>
#include <iterator>
#include <string_view>

namespace orvex {
namespace {

using Code = std::u16string_view;

struct Entry {
    char16_t ch;
    Code code;
};

// International Morse code: letters A..Z, digits 0..9 (both looked up by index), then the
// punctuation. With 和文 ticked, ( ) and - read as kWabunReadings below instead.
// clang-format off
constexpr InternationalCode kInternational[] = {
    {u'A', u"12", true},     {u'B', u"2111", true},   {u'C', u"2121", true},   {u'D', u"211", true},
    {u'E', u"1", true},      {u'F', u"1121", true},   {u'G', u"221", true},    {u'H', u"1111", true},
    {u'I', u"11", true},     {u'J', u"1222", true},   {u'K', u"212", true},    {u'L', u"1211", true},
    {u'M', u"22", true},     {u'N', u"21", true},     {u'O', u"222", true},    {u'P', u"1221", true},
    {u'Q', u"2212", true},   {u'R', u"121", true},    {u'S', u"111", true},    {u'T', u"2", true},
    {u'U', u"112", true},    {u'V', u"1112", true},   {u'W', u"122", true},    {u'X', u"2112", true},
    {u'Y', u"2122", true},   {u'Z', u"2211", true},
    {u'0', u"22222", true},  {u'1', u"12222", true},  {u'2', u"11222", true},  {u'3', u"11122", true},
    {u'4', u"11112", true},  {u'5', u"11111", true},  {u'6', u"21111", true},  {u'7', u"22111", true},
    {u'8', u"22211", true},  {u'9', u"22221", true},
    {u'!', u"212122", true}, {u'"', u"121121", true}, {u'\'', u"122221", true},
    {u'(', u"21221", true},  {u')', u"212212", true}, {u'+', u"12121", true},
    {u',', u"221122", true}, {u'-', u"211112", true}, {u'.', u"121212", true},
    {u'/', u"21121", true},  {u':', u"222111", true}, {u'=', u"21112", true},
    {u'?', u"112211", true}, {u'@', u"122121", true},
    // Read by orvex-keyd's decoder only: the keyboard sender has no code for them and drops
    // them, as it always has.
    {u'&', u"12111", false}, {u';', u"212121", false}, {u'_', u"112212", false},
};
// clang-format on
constexpr std::size_t kDigitsAt = 26;
constexpr std::size_t kPunctuationAt = 36;

constexpr bool LettersAndDigitsInPlace() {
    for (std::size_t i = 0; i < 26; ++i) {
        if (kInternational[i].ch != u'A' + i) return false;
    }
    for (std::size_t i = 0; i < 10; ++i) {
        if (kInternational[kDigitsAt + i].ch != u'0' + i) return false;
    }
    return true;
}
static_assert(LettersAndDigitsInPlace(), "A..Z then 0..9 at the head of the table");

// The three characters both alphabets use, in their Wabun reading (with 和文 ticked): the Wabun
// parentheses and, for '-', the long vowel mark ｰ.
constexpr Entry kWabunReadings[] = {
    {u'(', u"212212"},
    {u')', u"121121"},
    {u'-', u"12212"},
};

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
    if (ch >= u'A' && ch <= u'Z') return kInternational[ch - u'A'].code;
    if (ch >= u'0' && ch <= u'9') return kInternational[kDigitsAt + (ch - u'0')].code;
    if (ch >= kKanaFirst && ch <= kKanaLast) {
        if (ch == kHalfWidthI || ch == kHalfWidthE) {
            if (specialChar) {
                specialChar = false;
                return ch == kHalfWidthI ? kWi : kWe;
            }
        }
        return kKanaIndex[ch - kKanaFirst];
    }
    if (langJpSw) {
        for (const Entry& e : kWabunReadings) {
            if (e.ch == ch) return e.code;
        }
    }
    for (std::size_t i = kPunctuationAt; i < std::size(kInternational); ++i) {
        const InternationalCode& e = kInternational[i];
        if (e.ch == ch) return e.keyed ? e.code : Code{};
    }
    return {};
}

}  // namespace

std::span<const InternationalCode> InternationalTable() { return kInternational; }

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
