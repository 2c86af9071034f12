/*
 * Reads and writes the keyboard window's settings in an INI file: its position, two spacings and
 * five memo texts. Loading and saving must use the same sections and keys, or a saved value is not
 * found again.
 */
#include "app/keyboard_settings.h"

#include "app/ini_file.h"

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
    // Keys count from 1 and the array from 0: Memo[0] is stored under "1", Memo[4] under "5".
    for (int i = 0; i < 5; ++i)
        s.Memo[i] = ReadIniString(path, kMemo, QString::number(i + 1), QString());
    return s;
}

int SaveKeyBoardSettings(const QString& path, const KeyBoardSettings& s) {
    int result = 0;
    // A failure sticks but does not stop the saving: if Top fails, the later values are still
    // written and the result is -1.
    auto check = [&result](int r) {
        if (r != 0) result = -1;
    };
    check(WriteIniInteger(path, kForm, QStringLiteral("Left"), s.Left));
    check(WriteIniInteger(path, kForm, QStringLiteral("Top"), s.Top));
    check(WriteIniInteger(path, kKey, QStringLiteral("CharSpace"), s.CharSpace));
    check(WriteIniInteger(path, kKey, QStringLiteral("WordSpace"), s.WordSpace));
    for (int i = 0; i < 5; ++i) check(WriteIniString(path, kMemo, QString::number(i + 1), s.Memo[i]));
    return result;
}

}  // namespace orvex
