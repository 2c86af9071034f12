#include "domain/files/ini_document.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cstdint>
#include <exception>
#include <limits>

#include "domain/files/ini_file.h"

// SimpleIni is header-only here: its template bodies are compiled only where SI_IMPLEMENTATION
// is defined, and we never need its wide-character converters (we hand it UTF-8 ourselves).
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace orvex {
namespace {

// CSimpleIniA is SimpleIni's case-insensitive variant (ASCII folding); CSimpleIniCaseA would
// compare names case-sensitively.
using Ini = CSimpleIniA;

void configure(Ini& ini) {
    ini.SetUnicode(true);        // bytes in and out are UTF-8, no locale conversion
    ini.SetMultiKey(true);       // keep duplicate keys so the first one can win
    ini.SetMultiLine(false);     // "<<<" in a value is plain text
    ini.SetSpaces(false);        // "Key=Value"
    ini.SetQuotes(false);        // quotes are part of the stored text
    ini.SetAllowKeyOnly(false);  // a line without "=" is not a key
}

// A line that opens a section with "[" but never closes it with "]" would make the parser take
// the text up to the next key as the section's name (line breaks included), and the next write
// would turn that into a corrupt header. Such a line is junk: blank it so it is skipped.
void blankBrokenSectionHeaders(QByteArray& text) {
    char* p = text.data();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype start = i;
        while (start < n && (p[start] == ' ' || p[start] == '\t')) ++start;
        qsizetype end = start;
        bool closed = false;
        while (end < n && p[end] != '\n' && p[end] != '\r') {
            if (p[end] == ']') closed = true;
            ++end;
        }
        if (start < n && p[start] == '[' && !closed)
            for (qsizetype j = start; j < end; ++j) p[j] = ' ';
        i = end + 1;
    }
}

// The file's bytes as UTF-8 text ready for the parser.
QByteArray toUtf8Text(QByteArray bytes) {
    static const QByteArray bom("\xEF\xBB\xBF", 3);
    if (bytes.startsWith(bom)) bytes.remove(0, bom.size());
    if (!bytes.isValidUtf8()) {
        // Files written on Japanese Windows systems are Shift_JIS. Opening the converter is
        // costly, so each thread keeps one.
        thread_local QStringDecoder sjis("Shift_JIS");
        sjis.resetState();
        if (sjis.isValid())
            bytes = QString(sjis.decode(bytes)).toUtf8();
        else
            bytes = QString::fromUtf8(bytes).toUtf8();  // invalid sequences become U+FFFD
    }
    // The parser works on NUL-terminated text: a stray NUL would hide the rest of the file from
    // reads and drop it from the next write.
    bytes.replace('\0', ' ');
    blankBrokenSectionHeaders(bytes);
    // The parser drops a byte-order mark at the very start of its input. Behind the file's own
    // mark, U+FEFF is text (a nameless key's first character, written behind a mark for this
    // reason): a line break in front keeps it from being taken for a second mark.
    if (bytes.startsWith(bom)) bytes.prepend('\n');
    return bytes;
}

// A stored name or value back to text. QString::fromUtf8 drops a leading byte-order mark,
// which here is not a mark but the first character of the text (U+FEFF): keep it.
QString storedText(const char* utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8));
}

// The reader drops spaces and tabs at the ends of names and values; so do we, and no other
// blanks (a name ending in U+3000 keeps it in the file, so it must keep it here to be found).
QString trimmedName(const QString& name) {
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && (name.at(begin) == u' ' || name.at(begin) == u'\t')) ++begin;
    while (end > begin && (name.at(end - 1) == u' ' || name.at(end - 1) == u'\t')) --end;
    return name.sliced(begin, end - begin);
}

bool hasLineBreakOrNul(const QString& name) {
    for (QChar c : name)
        if (c == u'\n' || c == u'\r' || c == u'\0') return true;
    return false;
}

// The writer puts two blank lines between sections. One is enough for a reader, and runs of
// blank lines carry no meaning in the file (no name or value can hold a line break). Nor do
// blank lines at the start, which an empty nameless section ("[]") leaves behind.
void collapseBlankLines(std::string& text) {
    std::size_t kept = 0;
    int newlines = 2;  // at the start, as after a blank line: no blank line is kept
    for (char c : text) {
        newlines = c == '\n' ? newlines + 1 : 0;
        if (newlines <= 2) text[kept++] = c;
    }
    text.resize(kept);
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// Decimal with an optional sign, or "0x"/"0X" followed by hex digits when longer than two
// characters. Anything else, or a number outside the signed 32-bit range, is no integer.
std::optional<int> parseInteger(const QString& text) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (text.size() > 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X')) {
        std::int64_t v = 0;
        for (qsizetype i = 2; i < text.size(); ++i) {
            const int d = hexDigit(text.at(i));
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
            if (v > kMax) return std::nullopt;
        }
        return static_cast<int>(v);
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < u'0' || u > u'9') return std::nullopt;
        v = v * 10 + (u - u'0');
        if (v > kMax + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > kMax) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

struct IniDocument::Impl {
    Impl() { configure(ini); }
    Ini ini;
};

bool IsStorableIniSection(const QString& section) {
    const QString s = trimmedName(section);
    return !s.isEmpty() && !hasLineBreakOrNul(s) && !s.contains(u']');
}

// Names that would be read back as something else (a new line, a comment, a section) are
// refused rather than written.
bool IsStorableIniKey(const QString& key) {
    const QString k = trimmedName(key);
    return !k.isEmpty() && !hasLineBreakOrNul(k) && !k.contains(u'=') && !k.startsWith(u'[') &&
           !k.startsWith(u';') && !k.startsWith(u'#');
}

IniDocument::IniDocument() : impl_(std::make_unique<Impl>()) {}
IniDocument::~IniDocument() = default;
IniDocument::IniDocument(IniDocument&&) noexcept = default;
IniDocument& IniDocument::operator=(IniDocument&&) noexcept = default;

bool IniDocument::Parse(QByteArray bytes) {
    // The parser's containers allocate as they go; running out of memory on a huge file is a
    // failed load, not the end of the program.
    try {
        impl_->ini.Reset();
        const QByteArray text = toUtf8Text(std::move(bytes));
        if (text.isEmpty()) return true;
        if (impl_->ini.LoadData(text.constData(), static_cast<size_t>(text.size())) < 0) {
            impl_->ini.Reset();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        impl_->ini.Reset();
        return false;
    }
}

IniDocument::LoadStatus IniDocument::Load(const QString& path) {
    impl_->ini.Reset();
    failureReason_.clear();
    auto fail = [this](const QString& reason) {
        failureReason_ = reason;
        status_ = LoadStatus::Failed;
        return status_;
    };
    try {
        const QFileInfo info(path);
        if (!info.exists()) return status_ = LoadStatus::Missing;
        // Only a regular file of sane size is read: a device or FIFO could be endless.
        if (!info.isFile()) return fail(QStringLiteral("not a regular file"));
        if (info.size() > kIniFileSizeLimit)
            return fail(QStringLiteral("larger than %1 bytes").arg(kIniFileSizeLimit));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) return fail(file.errorString());
        if (bytes.size() > kIniFileSizeLimit)
            return fail(QStringLiteral("larger than %1 bytes").arg(kIniFileSizeLimit));
        file.close();
        if (!Parse(std::move(bytes))) return fail(QStringLiteral("out of memory"));
        return status_ = LoadStatus::Ok;
    } catch (const std::exception&) {
        impl_->ini.Reset();
        return fail(QStringLiteral("out of memory"));
    }
}

std::vector<IniDocument::Entry> IniDocument::Entries() const {
    std::vector<Entry> entries;
    try {
        Ini::TNamesDepend sections;
        impl_->ini.GetAllSections(sections);
        sections.sort(Ini::Entry::LoadOrder());
        for (const Ini::Entry& section : sections) {
            Ini::TNamesDepend keys;
            impl_->ini.GetAllKeys(section.pItem, keys);
            keys.sort(Ini::Entry::LoadOrder());
            const QString s = storedText(section.pItem);
            for (const Ini::Entry& key : keys) entries.push_back({s, storedText(key.pItem)});
        }
    } catch (const std::exception&) {
        entries.clear();
    }
    return entries;
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
    if (!IsStorableIniSection(section) || !IsStorableIniKey(key)) return std::nullopt;
    try {
        const QByteArray s = trimmedName(section).toUtf8();
        const QByteArray k = trimmedName(key).toUtf8();
        const char* value = impl_->ini.GetValue(s.constData(), k.constData(), nullptr);
        if (!value) return std::nullopt;
        QString text = storedText(value);
        if (text.size() > kIniReadLimit) {
            int n = kIniReadLimit;
            if (text.at(n - 1).isHighSurrogate()) --n;
            text.truncate(n);
        }
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString IniDocument::ReadString(const QString& section, const QString& key,
                                const QString& defaultValue) const {
    return Value(section, key).value_or(defaultValue);
}

int IniDocument::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    if (status_ == LoadStatus::Failed) return -1;
    const std::optional<QString> text = Value(section, key);
    if (!text) return defaultValue;
    return parseInteger(*text).value_or(defaultValue);
}

bool IniDocument::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    const std::optional<QString> text = Value(section, key);
    if (!text) return defaultValue;
    return parseInteger(*text).value_or(defaultValue ? 1 : 0) != 0;
}

bool IniDocument::WriteString(const QString& section, const QString& key, QString value) {
    if (!IsStorableIniSection(section) || !IsStorableIniKey(key)) return false;
    for (QChar& c : value)
        if (c == u'\n' || c == u'\r' || c == u'\0') c = u' ';
    // The reader drops the blanks at the ends of a value; written as they are, they would make
    // the file say something other than what is read from it.
    value = trimmedName(value);
    try {
        const QByteArray s = trimmedName(section).toUtf8();
        QByteArray k = trimmedName(key).toUtf8();
        const QByteArray v = value.toUtf8();
        // An existing key keeps the spelling (case) it has in the file.
        if (const Ini::TKeyVal* keys = impl_->ini.GetSection(s.constData())) {
            const auto found = keys->find(Ini::Entry(k.constData()));
            if (found != keys->end()) k = QByteArray(found->first.pItem);
        }
        return impl_->ini.SetValue(s.constData(), k.constData(), v.constData(), nullptr, true) >= 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool IniDocument::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool IniDocument::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<std::string> IniDocument::Serialize() const {
    try {
        std::string out;
        if (impl_->ini.Save(out, false) < 0) return std::nullopt;
        collapseBlankLines(out);
        // A key before the first section whose name begins with U+FEFF would put that character
        // at the start of the file, where the next read would take it for a byte-order mark and
        // drop it: a mark in front makes the next read keep it.
        if (out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.insert(0, "\xEF\xBB\xBF");
        // Never write a file that the next read would refuse as too large.
        if (static_cast<qint64>(out.size()) > kIniFileSizeLimit) return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace orvex
