#pragma once
// Morse code, read direction: an element string in the sender's notation ('1' dot, '2' dash,
// morse_table.h) to its character. Both readings are built from the sender's own tables, so
// orvex-keyd's decoder reads back exactly what Orvex keys and the two can never disagree.
// Called from the station's event loop (the decoder); the tables are built on first use.
//
// International: every code of the sender's International table, decoder-only characters
// (& ; _) included. Prosigns have no single character and come out as unknown.
//
// Wabun: several characters share one code (a small kana and its large form, "｡" and "｣").
// Read back, the large kana and "｡" win: they are what an operator writes down. ヰ and ヱ, which
// the sender keys for ｲ and ｴ after a '^', come back as the full-width ヰ and ヱ, since half-width
// forms of them do not exist. Digits and punctuation read as the sender keys them with 和文
// ticked; where two share a code, the Wabun one wins (")" over '"').

#include <QChar>
#include <QString>

namespace orvex {

// The International character for `elements`, or QChar() when the string has no meaning.
QChar DecodeMorse(const QString& elements);

// The Wabun character for `elements`, or QChar() when there is none.
QChar DecodeWabun(const QString& elements);

}  // namespace orvex
