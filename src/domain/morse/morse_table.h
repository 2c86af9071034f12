#pragma once
// Morse code tables of the keyboard sender: which element string each character of prepared
// text is keyed as.
//
// An element string holds '1' (dot) and '2' (dash), first element first, one to six elements;
// the empty string means "no code" and the sender drops the character. The lookup is one code
// unit at a time and never looks at neighbours: everything that depends on context is carried
// by two flags of the sender.
//   - langJpSw (the "和文" box): ( ) and - take their Wabun codes instead of the Latin ones.
//   - specialChar (set by a '^' marker): the next ｲ or ｴ is keyed as ヰ or ヱ. Only ｲ and ｴ
//     read it, and they clear it; every other character leaves it alone.
// The tables themselves live in morse_table.cpp.

#include <QString>
#include <QStringView>
#include <span>
#include <string_view>

namespace orvex {

// The element string of `ch`, or an empty view when `ch` has no code. The view points at
// static data and stays valid for the whole run, so the sender can keep it without copying.
// Reads langJpSw; for ｲ (U+FF72) and ｴ (U+FF74) reads and clears specialChar. Never blocks,
// never allocates, defined for every code unit (surrogate halves, NUL, ... give no code).
QStringView MorseElements(char16_t ch, bool langJpSw, bool& specialChar);

// The same as a QString (shares the static data; no allocation).
QString CharToMorse(char16_t ch, bool langJpSw, bool& specialChar);

// One character of International Morse code.
struct InternationalCode {
    char16_t ch;
    std::u16string_view code;  // '1' dot, '2' dash
    // Whether the keyboard sender keys it. A few characters (& ; _) are in the table for
    // orvex-keyd's decoder alone; the sender has no code for them and drops them.
    bool keyed;
};

// The whole International table, the one both programs read: letters, digits and punctuation
// in their Latin reading (( ) and - read differently with 和文 ticked; see MorseElements).
std::span<const InternationalCode> InternationalTable();

}  // namespace orvex
