#pragma once
// International Morse code, read direction: element string ('.' dot, '-' dash) to character,
// read from the keyboard sender's own International table (domain/sender), decoder-only
// characters included: orvex-keyd reads back exactly what Orvex keys.

#include <QChar>
#include <QString>
#include <QStringView>

namespace orvex::keyd {

// The character for a received element string, or QChar() when the string has no meaning.
// Prosigns have no single character and come out as unknown.
QChar DecodeMorse(const QString& elements);

// The sender's element string ('1' dot, '2' dash) in the decoder's notation ('.' and '-').
QString ToDots(QStringView code);

}  // namespace orvex::keyd
