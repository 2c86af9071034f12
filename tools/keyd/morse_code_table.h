#pragma once
// International Morse code, read direction: element string ('.' dot, '-' dash) to character.

#include <QChar>
#include <QString>

namespace orvex::keyd {

// The character for a received element string, or QChar() when the string has no meaning.
QChar DecodeMorse(const QString& elements);

}  // namespace orvex::keyd
