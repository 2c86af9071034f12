#include "domain/sender/text_prep.h"

#include <QChar>
#include <array>

namespace orvex {
namespace {

// What one code unit folds to: nothing (kept as it is), one or two code units.
struct Fold {
    char16_t first = 0;  // 0: keep the code unit unchanged
    char16_t second = 0;
};

constexpr char16_t kVoicedMark = 0x3099;      // combining katakana-hiragana voiced mark
constexpr char16_t kSemiVoicedMark = 0x309A;  // combining semi-voiced mark

// The fold tables cover the two blocks where every mapping we use lives: CJK symbols, hiragana
// and katakana (U+3000..U+30FF), and the half-width and full-width forms (U+FF00..U+FFEF).
// They are derived once from Qt's Unicode data; the per-character work is then one index.
struct FoldTables {
    std::array<Fold, 0x100> kana{};  // U+3000..U+30FF
    std::array<Fold, 0xF0> forms{};  // U+FF00..U+FFEF

    FoldTables() {
        // Reverse the <narrow> mappings of the half-width katakana block U+FF61..U+FF9F:
        // ｱ is <narrow> ア, ﾞ is <narrow> U+3099, ｡ is <narrow> 。 and so on.
        std::array<char16_t, 0x100> narrow{};
        for (char32_t c = 0xFF61; c <= 0xFF9F; ++c) {
            if (QChar::decompositionTag(c) != QChar::Narrow) continue;
            const QString d = QChar::decomposition(c);
            if (d.size() == 1 && d[0].unicode() >= 0x3000 && d[0].unicode() <= 0x30FF) {
                narrow[d[0].unicode() - 0x3000] = static_cast<char16_t>(c);
            }
        }
        auto narrowOf = [&](char16_t c) -> char16_t {
            return (c >= 0x3000 && c <= 0x30FF) ? narrow[c - 0x3000] : 0;
        };

        for (char16_t c = 0x3000; c <= 0x30FF; ++c) {
            Fold& f = kana[c - 0x3000];
            if (const char16_t n = narrowOf(c)) {
                f.first = n;
                continue;
            }
            const QChar::Decomposition tag = QChar::decompositionTag(c);
            const QString d = QChar::decomposition(c);
            if (tag == QChar::Canonical && d.size() == 2 &&
                (d[1].unicode() == kVoicedMark || d[1].unicode() == kSemiVoicedMark)) {
                // ガ = カ + U+3099 -> ｶﾞ; only when the base has a half-width form (ヸ stays).
                const char16_t base = narrowOf(d[0].unicode());
                if (base) f = {base, narrowOf(d[1].unicode())};
            } else if (tag == QChar::Compat && d.size() == 2 && d[0] == QChar(u' ') &&
                       narrowOf(d[1].unicode())) {
                // The spacing marks ゛ ゜ are <compat> space + combining mark.
                f.first = narrowOf(d[1].unicode());
            } else if (tag == QChar::Wide && d.size() == 1) {
                f.first = d[0].unicode();  // the ideographic space
            }
        }
        // Hiragana take the fold of the katakana 0x60 above them (ぁ..ゖ, ゝ ゞ); those without a
        // half-width form (ゐ ゑ ゕ ゖ ...) still become full-width katakana.
        auto foldHiragana = [&](char16_t c) {
            const Fold& k = kana[c + 0x60 - 0x3000];
            kana[c - 0x3000] = k.first ? k : Fold{static_cast<char16_t>(c + 0x60), 0};
        };
        for (char16_t c = 0x3041; c <= 0x3096; ++c) foldHiragana(c);
        foldHiragana(0x309D);
        foldHiragana(0x309E);

        // Full-width forms: every <wide> mapping (U+FF01..U+FF60 to ASCII and the like).
        for (char16_t c = 0xFF00; c < 0xFFF0; ++c) {
            if (QChar::decompositionTag(c) != QChar::Wide) continue;
            const QString d = QChar::decomposition(c);
            if (d.size() == 1) forms[c - 0xFF00].first = d[0].unicode();
        }
    }

    const Fold* find(char16_t c) const {
        if (c >= 0x3000 && c <= 0x30FF) return &kana[c - 0x3000];
        if (c >= 0xFF00 && c < 0xFFF0) return &forms[c - 0xFF00];
        return nullptr;
    }
};

const FoldTables& Tables() {
    static const FoldTables tables;  // thread-safe one-time initialisation
    return tables;
}

bool IsLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

}  // namespace

QString ToHalfWidthKatakana(QStringView text) {
    const FoldTables& tables = Tables();
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (const QChar qc : text) {
        const Fold* f = tables.find(qc.unicode());
        if (!f || !f->first) {
            out.append(qc);
            continue;
        }
        out.append(QChar(f->first));
        if (f->second) out.append(QChar(f->second));
    }
    return out;
}

QString ToUpperText(QStringView text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, text[i + 1]));
            out.append(QChar(QChar::highSurrogate(upper)));
            out.append(QChar(QChar::lowSurrogate(upper)));
            ++i;
            continue;
        }
        // A lone surrogate half is no character: keep it.
        if (c.isSurrogate()) {
            out.append(c);
            continue;
        }
        const char32_t upper = QChar::toUpper(char32_t{c.unicode()});
        if (QChar::requiresSurrogates(upper)) {
            out.append(QChar(QChar::highSurrogate(upper)));
            out.append(QChar(QChar::lowSurrogate(upper)));
        } else {
            out.append(QChar(static_cast<char16_t>(upper)));
        }
    }
    return out;
}

QString PrepareText(QStringView text) {
    QString marked = text.toString();
    marked.replace(QChar(0x30F0), QStringLiteral("^\uFF72"));  // ヰ -> ^ｲ
    marked.replace(QChar(0x30F1), QStringLiteral("^\uFF74"));  // ヱ -> ^ｴ
    return ToUpperText(ToHalfWidthKatakana(marked));
}

QString JoinLines(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!IsLineBreak(c)) out.append(c);
    }
    return out;
}

QString JoinLines(const QStringList& lines) {
    QString joined;
    for (const QString& line : lines) joined += JoinLines(QStringView(line));
    return joined;
}

}  // namespace orvex
