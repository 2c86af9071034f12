#pragma once
// Wabun code, read direction, taken from the keyboard sender's own tables (domain/sender):
// orvex-keyd reads back exactly what Orvex keys, and the two can never disagree.
//
// The sender's table maps characters to element strings; several characters share one code
// (a small kana and its large form, "｡" and "｣"). Read back, the large kana and "｡" win: they are
// what an operator writes down. ヰ and ヱ, which the sender keys for ｲ and ｴ after a '^', come
// back as the full-width ヰ and ヱ, since half-width forms of them do not exist.

#include <QChar>
#include <QString>

namespace orvex::keyd {

// The character for an element string ('.' dot, '-' dash) in Wabun, or QChar() when there is
// none. Digits and punctuation read as the sender keys them with 和文 ticked.
QChar DecodeWabun(const QString& elements);

}  // namespace orvex::keyd
