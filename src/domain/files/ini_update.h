#pragma once
// Atomic replacement of a settings file, and the whole-record saves of the windows.
//
// A file is replaced through one temporary of a fixed name beside it, "<file>.tmp" (for
// example "Orvex.ini.tmp"): the new text is written there, flushed to the disk (fsync), and
// renamed over the file, then the folder is flushed. Whatever moment the process dies at, the
// file holds either all of its old text or all of its new text. A kill between the temporary's
// creation and the rename leaves the temporary behind; it is never read, the next save
// overwrites it and a window's load at start removes it (RemoveStaleIniTemporary).
//
// The temporary also serves as the file's write lock (flock): a writer holds it from the load
// of the old text to the rename, so two Orvex processes sharing a settings folder never lose
// each other's keys or write into each other's temporary.
//
// A symbolic link to a settings file is followed: the file it points to is replaced, the link
// stays.

#include <QString>
#include <functional>

#include "domain/files/ini_document.h"

namespace orvex {

// The temporary's path for the settings file `path` (after following a symbolic link).
QString IniTemporaryPath(const QString& path);

// Loads `path` under its write lock, lets `apply` change the document and replaces the file
// once with the result. `apply` returning false cancels: nothing is written. Returns true when
// the file was replaced; otherwise the file is unchanged, no temporary is left behind by this
// call, and `reason` (when given) says why in a few words ("Permission denied", "cannot read
// the existing file: ...").
// Blocks while another process holds the file's lock (its save takes milliseconds).
bool UpdateIniFile(const QString& path, const std::function<bool(IniDocument&)>& apply,
                   QString* reason = nullptr);

// Removes "<file>.tmp" when no save is using it (a save cut short by a crash or a kill).
// A temporary that is not a regular file is left alone. Returns true when one was removed.
bool RemoveStaleIniTemporary(const QString& path);

// A window's load at start: removes a stale temporary, then loads the file once.
IniDocument LoadIniForStart(const QString& path);

// Writes a window's keys into one document, in the order the calls are made.
class IniWriter {
public:
    explicit IniWriter(IniDocument& document) : document_(document) {}

    void str(const QString& section, const QString& key, const QString& value) {
        note(document_.WriteString(section, key, value));
    }
    void integer(const QString& section, const QString& key, int value) {
        note(document_.WriteInteger(section, key, value));
    }
    void boolean(const QString& section, const QString& key, bool value) {
        note(document_.WriteBool(section, key, value));
    }
    // True while every key could be set.
    bool ok() const { return ok_; }

private:
    void note(bool written) { ok_ = ok_ && written; }

    IniDocument& document_;
    bool ok_ = true;
};

// A window's save: `fill` sets every key of the record (a key that cannot be set does not stop
// the others), and the file is replaced once with all of them. Returns 0 when every key was
// written, -1 otherwise. A file that could not be replaced is also reported to the save-failure
// handler, with the reason.
int SaveIniRecord(const QString& path, const std::function<void(IniWriter&)>& fill);

// Called on the thread of the save for each window save that did not reach the disk: the file
// and the reason. The program prints it, so that an operator whose settings do not stick (a
// read-only folder, a full disk) learns why. Empty by default. Set it before the windows exist.
using IniSaveFailureHandler = std::function<void(const QString& path, const QString& reason)>;
void SetIniSaveFailureHandler(IniSaveFailureHandler handler);

}  // namespace orvex
