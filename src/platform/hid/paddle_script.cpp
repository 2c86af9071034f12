#include "platform/hid/paddle_script.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace orvex {

namespace {
// Ten days in milliseconds: far beyond any practice run, small enough to never overflow.
constexpr std::int64_t kMaxMs = 864'000'000;
}

PaddleScript ParsePaddleScript(const QString& text) {
    PaddleScript script;
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression hexByte(QStringLiteral("^(0[xX])?[0-9A-Fa-f]{1,2}$"));
    std::int64_t lastMs = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i];
        if (const int hash = line.indexOf(QLatin1Char('#')); hash >= 0) line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        const QStringList fields = line.split(blanks);
        auto fail = [&](const QString& what) {
            script.errors << QStringLiteral("line %1: %2").arg(lineNo).arg(what);
        };
        if (fields.size() != 2) {
            fail(QStringLiteral("expected \"<ms> <J2 hex>\", got \"%1\"").arg(line));
            continue;
        }
        bool okMs = false;
        const qlonglong ms = fields[0].toLongLong(&okMs);
        if (!decimal.match(fields[0]).hasMatch() || !okMs || ms > kMaxMs) {
            fail(QStringLiteral("bad time \"%1\" (milliseconds, 0 to %2)").arg(fields[0]).arg(kMaxMs));
            continue;
        }
        if (!hexByte.match(fields[1]).hasMatch()) {
            fail(QStringLiteral("bad J2 value \"%1\" (one byte in hex)").arg(fields[1]));
            continue;
        }
        if (ms < lastMs) {
            fail(QStringLiteral("time %1 goes back before %2").arg(ms).arg(lastMs));
            continue;
        }
        QString hex = fields[1];
        if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) hex = hex.mid(2);
        lastMs = ms;
        script.steps.push_back({ms, static_cast<std::uint8_t>(hex.toUInt(nullptr, 16))});
    }
    return script;
}

PaddleScript LoadPaddleScript(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PaddleScript script;
        script.errors << QStringLiteral("%1: %2").arg(path, file.errorString());
        return script;
    }
    return ParsePaddleScript(QString::fromUtf8(file.readAll()));
}

std::uint8_t PaddleScriptJ2(const std::vector<PaddleStep>& steps, std::int64_t elapsedMs) {
    // Steps are in time order; the last one not after `elapsedMs` holds.
    const auto it = std::upper_bound(steps.begin(), steps.end(), elapsedMs,
                                     [](std::int64_t t, const PaddleStep& s) { return t < s.atMs; });
    return it == steps.begin() ? std::uint8_t{0x0F} : std::prev(it)->j2;
}

}  // namespace orvex
