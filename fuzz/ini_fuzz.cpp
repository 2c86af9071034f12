// The settings files' reader and writer. The input is a file's contents with a write request
// behind it:
//
//   [file bytes ...] [value bytes ...] [value length: 1 byte] [target: 1 byte]
//
// The file is parsed and every key it lists is read; then one key is written (an existing one
// picked by `target` below 0x80, else a new one) and the document is written out and parsed
// again. Must hold for any file:
//   - every key listed reads back (no key is listed that cannot be found again);
//   - the written key reads back as the value, with only the documented changes (line breaks
//     and NULs become blanks, blanks at the ends dropped, capped at 2047 code units);
//   - every other key reads back exactly as before;
//   - the written text is UTF-8 and reads back to the same text when written again (blank
//     lines aside); it begins with a byte-order mark only when the text behind the mark begins
//     with U+FEFF, which the mark keeps from being dropped as one.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <map>
#include <utility>

#include "domain/files/ini_document.h"
#include "domain/files/ini_file.h"
#include "fuzz_check.h"

namespace {

using orvex::IniDocument;

// Names as the file's reader compares them: ASCII letters without regard to case.
QString folded(const QString& name) {
    QString out = name;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return out;
}

using Key = std::pair<QString, QString>;
Key keyOf(const QString& section, const QString& key) { return {folded(section), folded(key)}; }

// What a value reads back as after a write.
QString expectedReadBack(QString value) {
    for (QChar& c : value)
        if (c == u'\n' || c == u'\r' || c == u'\0') c = u' ';
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && (value.at(begin) == u' ' || value.at(begin) == u'\t')) ++begin;
    while (end > begin && (value.at(end - 1) == u' ' || value.at(end - 1) == u'\t')) --end;
    value = value.sliced(begin, end - begin);
    if (value.size() > orvex::kIniReadLimit) {
        qsizetype n = orvex::kIniReadLimit;
        if (value.at(n - 1).isHighSurrogate()) --n;
        value.truncate(n);
    }
    return value;
}

// A written text for a failure message: bytes outside printable ASCII as %XX.
QByteArray shown(const std::string& text) {
    return QByteArray::fromStdString(text).toPercentEncoding(" =[];#\n");
}

QByteArray withoutBlankLines(const std::string& text) {
    QByteArray out;
    for (const QByteArray& line : QByteArray::fromStdString(text).split('\n'))
        if (!line.isEmpty()) out += line + '\n';
    return out;
}

// Every readable key of the document with its value, and every listed key that cannot be read.
std::map<Key, QString> readAll(const IniDocument& doc) {
    std::map<Key, QString> values;
    for (const IniDocument::Entry& e : doc.Entries()) {
        const std::optional<QString> v = doc.Value(e.section, e.key);
        // A name the writer would refuse (an empty section: keys before the first header) is
        // not readable through the operations either; every other listed key is.
        if (!orvex::IsStorableIniSection(e.section) || !orvex::IsStorableIniKey(e.key)) continue;
        FUZZ_CHECK_MSG(v.has_value(), "listed key [%s] %s not found", qPrintable(e.section),
                       qPrintable(e.key));
        (void)doc.ReadInteger(e.section, e.key, 7);
        (void)doc.ReadBool(e.section, e.key, true);
        values.emplace(keyOf(e.section, e.key), *v);
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;  // the parser is linear; big inputs only slow the search
    std::size_t fileSize = size;
    QByteArray valueBytes;
    int target = 0xFF;
    if (size >= 2) {
        target = data[size - 1];
        const std::size_t valueLength = std::min<std::size_t>(data[size - 2], size - 2);
        fileSize = size - 2 - valueLength;
        valueBytes = QByteArray(reinterpret_cast<const char*>(data) + fileSize,
                                static_cast<qsizetype>(valueLength));
    }
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(fileSize));

    IniDocument doc;
    FUZZ_CHECK(doc.Parse(file));
    const std::map<Key, QString> before = readAll(doc);
    const std::vector<IniDocument::Entry> entries = doc.Entries();

    QString section = QStringLiteral("Fuzz");
    QString key = QStringLiteral("Key%1").arg(target);
    if (target < 0x80 && !entries.empty()) {
        const IniDocument::Entry& e = entries[static_cast<std::size_t>(target) % entries.size()];
        section = e.section;
        key = e.key;
    }
    const QString value = QString::fromUtf8(valueBytes);
    const bool storable = orvex::IsStorableIniSection(section) && orvex::IsStorableIniKey(key);
    FUZZ_CHECK(doc.WriteString(section, key, value) == storable);

    const std::optional<std::string> text = doc.Serialize();
    FUZZ_CHECK(text.has_value());
    const QByteArray written = QByteArray::fromStdString(*text);
    FUZZ_CHECK(written.isValidUtf8());
    // A byte-order mark only in front of a text that itself begins with U+FEFF.
    FUZZ_CHECK(!written.startsWith("\xEF\xBB\xBF") ||
               written.startsWith("\xEF\xBB\xBF\xEF\xBB\xBF"));
    FUZZ_CHECK(!written.startsWith('\n'));

    IniDocument again;
    FUZZ_CHECK(again.Parse(written));
    const std::map<Key, QString> after = readAll(again);
    if (storable) {
        const std::optional<QString> readBack = again.Value(section, key);
        FUZZ_CHECK(readBack.has_value());
        FUZZ_CHECK_MSG(*readBack == expectedReadBack(value), "wrote \"%s\", read \"%s\"",
                       qPrintable(value), qPrintable(*readBack));
    }
    for (const auto& [name, v] : before) {
        if (storable && name == keyOf(section, key)) continue;
        const auto found = after.find(name);
        FUZZ_CHECK_MSG(found != after.end(), "[%s] %s lost by the write", qPrintable(name.first),
                       qPrintable(name.second));
        FUZZ_CHECK_MSG(found->second == v, "[%s] %s was \"%s\", now \"%s\"", qPrintable(name.first),
                       qPrintable(name.second), qPrintable(v), qPrintable(found->second));
    }
    FUZZ_CHECK(after.size() == before.size() + (storable && !before.count(keyOf(section, key))));

    // Written text is a fixed point: reading and writing it again changes nothing but blank
    // lines (the parser ties a comment to the next key or to its section, and where it is
    // tied decides a blank line before it; blank lines carry no meaning).
    const std::optional<std::string> rewritten = again.Serialize();
    FUZZ_CHECK(rewritten.has_value());
    FUZZ_CHECK_MSG(withoutBlankLines(*rewritten) == withoutBlankLines(*text),
                   "written:\n%s\nwritten again:\n%s", shown(*text).constData(),
                   shown(*rewritten).constData());
    return 0;
}
