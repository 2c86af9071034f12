#pragma once
// Preparing typed text for the send queue: the memo's lines joined into one, the ヰ/ヱ markers,
// kana and full-width forms folded to what the code tables know (half-width katakana, ASCII),
// then upper case.
//
// The kana and width mappings come from the Unicode decomposition data Qt ships (the <narrow>
// and <wide> compatibility mappings and the canonical decompositions of voiced kana), so no
// long hand-typed table is needed. All functions are total: any text (unpaired surrogates, NUL,
// emoji, combining marks, megabytes) is mapped in one linear pass without failing.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace orvex {

// Maps a text to half-width katakana forms:
//   - hiragana ぁ..ゖ (and ゝゞ) become katakana;
//   - full-width katakana with a half-width form become that form; a voiced or semi-voiced
//     kana becomes its base followed by ﾞ or ﾟ (ガ -> ｶﾞ, パ -> ﾊﾟ, ヴ -> ｳﾞ); the marks ゛ ゜
//     and the combining marks U+3099 U+309A become ﾞ ﾟ;
//   - ー 、 。 「 」 ・ become ｰ ､ ｡ ｢ ｣ ･;
//   - full-width ASCII U+FF01..U+FF5E becomes ASCII, the ideographic space a space (and the
//     other <wide> forms their narrow counterparts);
//   - everything else is kept as it is (ヰ ヱ ヮ ヵ ヶ, kanji, surrogate pairs, lone halves).
QString ToHalfWidthKatakana(QStringView text);

// Maps a text to upper case one code point at a time with Unicode's simple case mapping: a..z
// become A..Z, other cased letters their capital, and everything without case (kana, digits,
// marks, symbols, unpaired surrogates) is kept. Never changes the number of code points.
QString ToUpperText(QStringView text);

// The three preparation steps in order: ヰ -> "^ｲ" and ヱ -> "^ｴ" (the full-width katakana
// only; hiragana ゐ ゑ are left to become ヰ ヱ in the next step and so have no code), then
// ToHalfWidthKatakana, then ToUpperText.
QString PrepareText(QStringView text);

// Joins lines with nothing between them: line breaks (CR, LF, CR LF, U+2028, U+2029) are
// dropped and do not become spaces, so "CQ\nDE" gives "CQDE".
QString JoinLines(QStringView text);
QString JoinLines(const QStringList& lines);

}  // namespace orvex
