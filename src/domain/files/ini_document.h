#pragma once
// One settings file held in memory: loaded once, read and changed key by key, turned back into
// the file's text once. The format rules are those of ini_file.h, whose six single-key
// operations are built on this class; a window's whole save uses it to write every key with a
// single replacement of the file (see ini_update.h).

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

class IniDocument {
public:
    enum class LoadStatus {
        Ok,       // the file was read (an empty or garbage file is an empty document)
        Missing,  // no file: an empty document
        Failed,   // the file exists but cannot be read (permissions, not a regular file, too
                  // large, out of memory): an empty document that must not be written back
    };

    IniDocument();
    ~IniDocument();
    IniDocument(IniDocument&&) noexcept;
    IniDocument& operator=(IniDocument&&) noexcept;
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;

    // Replaces the document with the file's contents. Never throws.
    LoadStatus Load(const QString& path);
    // Replaces the document with `bytes` as the contents of a file (used by Load, and by tests
    // and fuzzing without a file). Never throws; false when out of memory.
    bool Parse(QByteArray bytes);
    LoadStatus Status() const { return status_; }
    // Why the last Load failed, for a message ("Permission denied", "not a regular file" ...).
    const QString& FailureReason() const { return failureReason_; }

    // The stored text of section/key (at most kIniReadLimit code units), or nullopt when the
    // section or key is missing or the name is one that can never be stored.
    std::optional<QString> Value(const QString& section, const QString& key) const;

    // Every section and key of the document, each once, in the file's order (sections of the
    // same name are merged; a key stored more than once is listed once, under the first
    // spelling).
    struct Entry {
        QString section;
        QString key;
    };
    std::vector<Entry> Entries() const;

    // The six operations' read rules on the loaded document (see ini_file.h).
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // -1 when the load failed, as ReadIniInteger.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Sets section/key, creating either when missing; an existing key keeps its spelling and
    // its place. Line breaks and NULs in the value become blanks, and the blanks (space, tab)
    // at its ends are not written, as they would not be read. False, and nothing changed,
    // when the name cannot be stored or memory runs out.
    bool WriteString(const QString& section, const QString& key, QString value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    // The file's text (UTF-8, no byte-order mark). nullopt when it would exceed
    // kIniFileSizeLimit (the next read would refuse it) or memory runs out.
    std::optional<std::string> Serialize() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    LoadStatus status_ = LoadStatus::Missing;
    QString failureReason_;
};

// Whether a section or key name can be written so that it reads back as itself. Names are
// used without the blanks (space, tab) at their ends, as the file's reader drops them.
bool IsStorableIniSection(const QString& section);
bool IsStorableIniKey(const QString& key);

}  // namespace orvex
