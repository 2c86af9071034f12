#include "domain/morse/decode_table.h"

#include <QHash>
#include <utility>

#include "domain/morse/morse_table.h"

namespace orvex {

namespace {

const QHash<QString, QChar>& InternationalReading() {
    static const QHash<QString, QChar> table = [] {
        QHash<QString, QChar> t;
        for (const InternationalCode& e : InternationalTable()) {
            const QStringView code(e.code.data(), static_cast<qsizetype>(e.code.size()));
            t.insert(code.toString(), QChar(e.ch));
        }
        return t;
    }();
    return table;
}

void AddFirst(QHash<QString, QChar>& table, char16_t ch, bool specialChar = false) {
    bool special = specialChar;
    const QStringView code = MorseElements(ch, /*langJpSw=*/true, special);
    if (code.isEmpty()) return;
    const QString key = code.toString();
    if (!table.contains(key)) table.insert(key, QChar(ch));
}

const QHash<QString, QChar>& WabunReading() {
    static const QHash<QString, QChar> table = [] {
        QHash<QString, QChar> t;
        // Large kana, marks and ｰ first (U+FF70..U+FF9F), then punctuation and small kana
        // (U+FF61..U+FF6F), so that shared codes read as the large kana and as "｡".
        for (char16_t ch = 0xFF70; ch <= 0xFF9F; ++ch) AddFirst(t, ch);
        for (char16_t ch = 0xFF61; ch <= 0xFF6F; ++ch) AddFirst(t, ch);
        // ヰ and ヱ: the sender's codes for ｲ and ｴ after '^'.
        for (auto [halfWidth, fullWidth] : {std::pair<char16_t, char16_t>{0xFF72, 0x30F0},
                                            std::pair<char16_t, char16_t>{0xFF74, 0x30F1}}) {
            bool special = true;
            const QStringView code = MorseElements(halfWidth, true, special);
            const QString key = code.toString();
            if (!code.isEmpty() && !t.contains(key)) t.insert(key, QChar(fullWidth));
        }
        // The Wabun parentheses before the rest: keyed so with 和文 ticked, ")" shares its code
        // with '"', and in Wabun text it is the parenthesis.
        for (char16_t ch : {u'(', u')'}) AddFirst(t, ch);
        // Whatever else the sender keys with 和文 ticked, Latin letters aside: digits and
        // punctuation.
        for (char16_t ch = 0x21; ch <= 0x7E; ++ch) {
            if (ch < u'A' || ch > u'Z') AddFirst(t, ch);
        }
        return t;
    }();
    return table;
}

}  // namespace

QChar DecodeMorse(const QString& elements) { return InternationalReading().value(elements); }

QChar DecodeWabun(const QString& elements) { return WabunReading().value(elements); }

}  // namespace orvex
