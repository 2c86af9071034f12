#include "domain/files/keyboard_settings.h"

#include "domain/files/ini_file.h"
#include "domain/files/ini_writer.h"

namespace orvex {
namespace {

const QString kForm = QStringLiteral("Form");
const QString kKey = QStringLiteral("Key");
const QString kMemo = QStringLiteral("MEMO");

}  // namespace

KeyBoardSettings LoadKeyBoardSettings(const QString& path) {
    KeyBoardSettings s;
    s.Left = ReadIniInteger(path, kForm, QStringLiteral("Left"), 0);
    s.Top = ReadIniInteger(path, kForm, QStringLiteral("Top"), 0);
    s.CharSpace = ReadIniInteger(path, kKey, QStringLiteral("CharSpace"), 2);
    s.WordSpace = ReadIniInteger(path, kKey, QStringLiteral("WordSpace"), 4);
    for (int i = 0; i < 5; ++i)
        s.Memo[i] = ReadIniString(path, kMemo, QString::number(i + 1), QString());
    return s;
}

int SaveKeyBoardSettings(const QString& path, const KeyBoardSettings& s) {
    IniWriter w(path);
    w.integer(kForm, QStringLiteral("Left"), s.Left);
    w.integer(kForm, QStringLiteral("Top"), s.Top);
    w.integer(kKey, QStringLiteral("CharSpace"), s.CharSpace);
    w.integer(kKey, QStringLiteral("WordSpace"), s.WordSpace);
    for (int i = 0; i < 5; ++i) w.str(kMemo, QString::number(i + 1), s.Memo[i]);
    return w.result();
}

}  // namespace orvex
