#pragma once
// Writes a settings record key by key into one INI file and keeps the overall result: a save
// goes on after a failed key (so that as much as possible is kept) and reports the failure.

#include <QString>

#include "domain/files/ini_file.h"

namespace orvex {

class IniWriter {
public:
    explicit IniWriter(const QString& path) : path_(path) {}

    void str(const QString& section, const QString& key, const QString& value) {
        note(WriteIniString(path_, section, key, value));
    }
    void integer(const QString& section, const QString& key, int value) {
        note(WriteIniInteger(path_, section, key, value));
    }
    void boolean(const QString& section, const QString& key, bool value) {
        note(WriteIniBool(path_, section, key, value));
    }

    // 0 while every write succeeded, -1 after any failure.
    int result() const { return result_; }

private:
    void note(int written) {
        if (written != 0) result_ = -1;
    }

    const QString path_;
    int result_ = 0;
};

}  // namespace orvex
