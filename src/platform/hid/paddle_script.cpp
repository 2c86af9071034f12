#include "platform/hid/paddle_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace orvex {

namespace {

// Ten days in milliseconds: far beyond any practice run, small enough to never overflow.
constexpr std::int64_t kMaxMs = 864'000'000;

// A script line shown in an error message is cut to this many characters between its quotes.
constexpr int kQuotedLimit = 80;

// Counting '\r' as blank lets files with CRLF line ends parse; '\n' is absent because lines are
// already split there.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

QByteArrayView trimmed(QByteArrayView s) {
    while (!s.isEmpty() && isBlank(s.front())) s = s.sliced(1);
    while (!s.isEmpty() && isBlank(s.back())) s.chop(1);
    return s;
}

// The fields are views into the caller's bytes, valid only as long as those are. Runs of blanks
// count as one separator, so no field is empty.
std::vector<QByteArrayView> fields(QByteArrayView s) {
    std::vector<QByteArrayView> out;
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        const qsizetype start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > start) out.push_back(s.sliced(start, i - start));
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Milliseconds: decimal digits only, at most kMaxMs.
std::optional<std::int64_t> parseMs(QByteArrayView s) {
    if (s.isEmpty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // Checked after each digit, so v never exceeds ten times the limit plus nine, however long
        // the digit string is.
        if (v > kMaxMs) return std::nullopt;
    }
    return v;
}

// One byte in hex: one or two digits, with or without "0x".
std::optional<std::uint8_t> parseHexByte(QByteArrayView s) {
    // The prefix goes only if something follows it: "0x0E" becomes "0E" and gives 14, while a bare
    // "0x" stays whole and fails on the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.sliced(2);
    if (s.isEmpty() || s.size() > 2) return std::nullopt;
    int v = 0;
    for (char c : s) {
        const int d = hexValue(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
    }
    return static_cast<std::uint8_t>(v);
}

}  // namespace

QString QuotedScriptText(QByteArrayView bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    QString out = QStringLiteral("\"");
    int shown = 0;
    bool cut = false;
    for (char ch : bytes) {
        // Unsigned, so that bytes from 0x80 up stay positive for the range tests and the kHex
        // index.
        const auto c = static_cast<unsigned char>(ch);
        char escaped[4];
        int n = 0;
        if (c == '"' || c == '\\') {
            escaped[n++] = '\\';
            escaped[n++] = static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            escaped[n++] = static_cast<char>(c);
        } else {
            escaped[n++] = '\\';
            escaped[n++] = 'x';
            escaped[n++] = kHex[c >> 4];
            escaped[n++] = kHex[c & 0x0F];
        }
        // Tested before appending, so an escape goes in whole or not at all: with 78 characters
        // shown, a four-character \xNN would make 82 and ends the text there.
        if (shown + n > kQuotedLimit) {
            cut = true;
            break;
        }
        out += QLatin1String(escaped, n);
        shown += n;
    }
    out += QLatin1Char('"');
    if (cut) out += QLatin1String("...");
    return out;
}

PaddleScript ParsePaddleScriptBytes(QByteArrayView text) {
    PaddleScript script;
    std::int64_t lastMs = 0;
    int lineNo = 0;
    qsizetype pos = 0;
    // The bound includes text.size(), so text ending in a newline gets one more, empty line, which
    // is skipped. After the last line pos is size + 1 and the loop ends.
    while (pos <= text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0) end = text.size();
        QByteArrayView line = text.sliced(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (const qsizetype hash = line.indexOf('#'); hash >= 0) line = line.first(hash);
        line = trimmed(line);
        if (line.isEmpty()) continue;
        auto fail = [&](const QString& what) {
            script.errors << QStringLiteral("line %1: %2").arg(QString::number(lineNo), what);
        };
        const std::vector<QByteArrayView> f = fields(line);
        if (f.size() != 2) {
            fail(QStringLiteral("expected \"<ms> <J2 hex>\", got %1").arg(QuotedScriptText(line)));
            continue;
        }
        const std::optional<std::int64_t> ms = parseMs(f[0]);
        if (!ms) {
            // One arg() for both: a chained one would read "%2" in the script's text as its
            // own placeholder.
            fail(QStringLiteral("bad time %1 (milliseconds, 0 to %2)")
                     .arg(QuotedScriptText(f[0]), QString::number(kMaxMs)));
            continue;
        }
        const std::optional<std::uint8_t> j2 = parseHexByte(f[1]);
        if (!j2) {
            fail(QStringLiteral("bad J2 value %1 (one byte in hex)").arg(QuotedScriptText(f[1])));
            continue;
        }
        // Compared with the last accepted step, since lastMs moves only once a line has passed
        // every check. After 1000, a line at 500 is refused and another at 1000 is still accepted.
        if (*ms < lastMs) {
            fail(QStringLiteral("time %1 goes back before %2").arg(*ms).arg(lastMs));
            continue;
        }
        lastMs = *ms;
        script.steps.push_back({*ms, *j2});
    }
    return script;
}

PaddleScript ParsePaddleScript(const QString& text) {
    return ParsePaddleScriptBytes(text.toUtf8());
}

QString CannotReadReason(const QString& path) {
    if (QFileInfo(path).isDir()) return QStringLiteral("is a folder, not a file");
    // The system's own reason, in English whatever the locale: Qt's (errorString) follows the
    // program's Japanese translation, and the terminal's lines are in English.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return QStringLiteral("cannot be read");
    }
    const int error = errno;
    const char* reason = strerrordesc_np(error);
    return reason != nullptr ? QString::fromLatin1(reason).toLower()
                             : QStringLiteral("cannot be read (error %1)").arg(error);
}

PaddleScript LoadPaddleScript(const QString& path) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        PaddleScript script;
        script.errors << CannotReadReason(path);
        return script;
    }
    // As bytes: a line that is not text is shown as it is in the file, escaped.
    return ParsePaddleScriptBytes(file.readAll());
}

std::uint8_t PaddleScriptJ2(const std::vector<PaddleStep>& steps, std::int64_t elapsedMs) {
    // Steps are in time order; the last one not after `elapsedMs` holds.
    const auto it =
        std::upper_bound(steps.begin(), steps.end(), elapsedMs,
                         [](std::int64_t t, const PaddleStep& s) { return t < s.atMs; });
    return it == steps.begin() ? std::uint8_t{0x0F} : std::prev(it)->j2;
}

}  // namespace orvex
