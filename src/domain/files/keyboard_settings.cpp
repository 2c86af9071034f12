/*
 * Maps the keyboard window's record to its INI keys and back, with one file load per read and one
 * file replacement per save. Section names are shared, but key names and defaults are repeated in
 * the two functions and must be kept in step.
 */
#include "domain/files/keyboard_settings.h"

#include "domain/files/ini_document.h"
#include "domain/files/ini_update.h"

namespace orvex {
namespace {

const QString kForm = QStringLiteral("Form");
const QString kKey = QStringLiteral("Key");
const QString kMemo = QStringLiteral("MEMO");

}  // namespace

KeyBoardSettings LoadKeyBoardSettings(const QString& path) {
    KeyBoardSettings s;
    const IniDocument d = LoadIniForStart(path);
    s.Left = d.ReadInteger(kForm, QStringLiteral("Left"), 0);
    s.Top = d.ReadInteger(kForm, QStringLiteral("Top"), 0);
    s.CharSpace = d.ReadInteger(kKey, QStringLiteral("CharSpace"), 2);
    s.WordSpace = d.ReadInteger(kKey, QStringLiteral("WordSpace"), 4);
    // Array indexes start at 0 and keys at 1: Memo[0] is stored under "1", Memo[4] under "5".
    for (int i = 0; i < 5; ++i) s.Memo[i] = d.ReadString(kMemo, QString::number(i + 1), QString());
    return s;
}

int SaveKeyBoardSettings(const QString& path, const KeyBoardSettings& s) {
    return SaveIniRecord(path, [&s](IniWriter& w) {
        w.integer(kForm, QStringLiteral("Left"), s.Left);
        w.integer(kForm, QStringLiteral("Top"), s.Top);
        w.integer(kKey, QStringLiteral("CharSpace"), s.CharSpace);
        w.integer(kKey, QStringLiteral("WordSpace"), s.WordSpace);
        for (int i = 0; i < 5; ++i) w.str(kMemo, QString::number(i + 1), s.Memo[i]);
    });
}

}  // namespace orvex
