#pragma once
// The six settings operations. Each call opens the INI file, does one read or one write of a
// single key and closes it again, so nothing holds a settings file open between calls and every
// write is on disk when the call returns.
//
// File format:
//   [Section]
//   Key=Value
// Section and key names are compared without regard to ASCII case; blanks around names and
// values are not significant on read and none are written around "=". Files are written as
// UTF-8 without a byte-order mark; a file that is not valid UTF-8 is read as Shift_JIS (as
// written by Windows programs on Japanese systems) and converted to UTF-8 by the next write.
//
// Writes load the whole file, change the one key and replace the file atomically (ini_update.h:
// the fixed temporary "<file>.tmp", fsync, rename), so a crash or a full disk leaves the
// previous file whole. Other sections, keys, comments and their order are kept; lines that are
// neither a section header, a key, a comment nor blank (no "=", a "[" never closed by "]") are
// skipped by reads and dropped by the rewrite, and a NUL byte counts as a blank. Sections of the
// same name are merged. When a key occurs more than once in a section, the first occurrence is
// the one read and the one written (the others are merged into it by the next write of that
// key). A value keeps every character but line breaks and NULs (see WriteIniString) and the
// blanks at its ends; a leading U+FEFF is a character like any other, not a byte-order mark.

#include <QString>
#include <QtGlobal>

namespace orvex {

// Reads return at most this many UTF-16 code units of a stored text (a surrogate pair is not
// split: the text may then be one shorter).
inline constexpr int kIniReadLimit = 2047;

// Files larger than this are not loaded: reading one counts as a failed read, and a write
// leaves it untouched and fails. Keeps a stray huge file from exhausting memory.
inline constexpr qint64 kIniFileSizeLimit = 64LL * 1024 * 1024;

// Writes `value` as it is. Line breaks and NUL characters cannot be stored in an INI line, so
// each becomes a blank (it would otherwise start a new key or section in the file).
// Returns 0 when written, -1 when the file or its folder cannot be written, the existing file
// cannot be read or is too large, or a name cannot be stored (line break, "]" in a section,
// "=" in a key, empty). On -1 the file is unchanged.
int WriteIniString(const QString& path, const QString& section, const QString& key,
                   const QString& value);

// The stored text (at most kIniReadLimit code units), or `defaultValue` when the file,
// section or key is missing, or the file cannot be read. A key stored with an empty value
// gives the empty text, not the default.
QString ReadIniString(const QString& path, const QString& section, const QString& key,
                      const QString& defaultValue);

// Writes `value` in decimal ("-" for negative values). Results as WriteIniString.
int WriteIniInteger(const QString& path, const QString& section, const QString& key, int value);

// The stored integer, or `defaultValue` when the key is missing or its value is not an integer.
// Decimal with an optional sign; a value of more than two characters starting with "0x" or
// "0X" is hexadecimal. A number outside the signed 32-bit range is not an integer (default).
// Returns -1 when the file exists but cannot be read (permissions, not a regular file, larger
// than kIniFileSizeLimit).
int ReadIniInteger(const QString& path, const QString& section, const QString& key,
                   int defaultValue);

// Writes "1" for true and "0" for false. Results as WriteIniString.
int WriteIniBool(const QString& path, const QString& section, const QString& key, bool value);

// Reads the value as an integer with 1 or 0 as its default; true when it is not 0. A word
// such as "true" is not an integer and gives the default. An unreadable file gives the default.
bool ReadIniBool(const QString& path, const QString& section, const QString& key,
                 bool defaultValue);

}  // namespace orvex
