/*
 * Implements the six single-key operations, each a complete open-and-close cycle on the file.
 * Reads go through loaded(), which builds a throwaway document and lets it apply the default and
 * number rules. Writes of all three types are turned into text and meet in writeValue(), which
 * replaces the file through UpdateIniFile(). No state is kept here, so consecutive calls may see
 * different contents.
 */
#include "domain/files/ini_file.h"

#include "domain/files/ini_document.h"
#include "domain/files/ini_update.h"

namespace orvex {
namespace {

// One load for one read: nothing stays open between calls.
IniDocument loaded(const QString& path, const QString& section, const QString& key) {
    IniDocument document;
    // With a name that cannot be stored the document stays as constructed, with status Missing, so
    // ReadInteger gives the caller's default, not -1, even if the file is unreadable.
    if (IsStorableIniSection(section) && IsStorableIniKey(key)) document.Load(path);
    return document;
}

int writeValue(const QString& path, const QString& section, const QString& key,
               const QString& value) {
    // Unstorable names are refused before the file is touched.
    if (!IsStorableIniSection(section) || !IsStorableIniKey(key)) return -1;
    // A false from WriteString cancels the replacement, so both kinds of failure end as -1 with
    // the old file in place.
    return UpdateIniFile(
               path,
               [&](IniDocument& document) { return document.WriteString(section, key, value); })
               ? 0
               : -1;
}

}  // namespace

int WriteIniString(const QString& path, const QString& section, const QString& key,
                   const QString& value) {
    return writeValue(path, section, key, value);
}

QString ReadIniString(const QString& path, const QString& section, const QString& key,
                      const QString& defaultValue) {
    return loaded(path, section, key).ReadString(section, key, defaultValue);
}

int WriteIniInteger(const QString& path, const QString& section, const QString& key, int value) {
    return writeValue(path, section, key, QString::number(value));
}

int ReadIniInteger(const QString& path, const QString& section, const QString& key,
                   int defaultValue) {
    return loaded(path, section, key).ReadInteger(section, key, defaultValue);
}

int WriteIniBool(const QString& path, const QString& section, const QString& key, bool value) {
    return writeValue(path, section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool ReadIniBool(const QString& path, const QString& section, const QString& key,
                 bool defaultValue) {
    return loaded(path, section, key).ReadBool(section, key, defaultValue);
}

}  // namespace orvex
