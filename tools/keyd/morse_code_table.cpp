#include "morse_code_table.h"

#include <QHash>

#include "domain/sender/morse_table.h"

namespace orvex::keyd {

namespace {

const QHash<QString, QChar>& Table() {
    static const QHash<QString, QChar> table = [] {
        QHash<QString, QChar> t;
        for (const InternationalCode& e : InternationalTable()) {
            const QStringView code(e.code.data(), static_cast<qsizetype>(e.code.size()));
            t.insert(ToDots(code), QChar(e.ch));
        }
        return t;
    }();
    return table;
}

}  // namespace

QString ToDots(QStringView code) {
    QString out;
    out.reserve(code.size());
    for (QChar c : code) out += c == QLatin1Char('1') ? QLatin1Char('.') : QLatin1Char('-');
    return out;
}

// value() returns a null QChar for a key that is not there, such as "........", and
// EmitCharacter() relies on that to print '*'.
QChar DecodeMorse(const QString& elements) { return Table().value(elements); }

}  // namespace orvex::keyd
