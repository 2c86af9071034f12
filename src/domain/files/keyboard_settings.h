#pragma once
// The keyboard window's settings file "CwKeyBoard.ini": every key, its default and the order in
// which it is written.

#include <QString>
#include <array>

namespace orvex {

struct KeyBoardSettings {
    // Form
    int Left = 0;
    int Top = 0;
    // Key: list indexes of the character and word spaces (2 is "4", 4 is "7")
    int CharSpace = 2;
    int WordSpace = 4;
    // MEMO/1 .. MEMO/5: the stored phrases
    std::array<QString, 5> Memo{};

    friend bool operator==(const KeyBoardSettings&, const KeyBoardSettings&) = default;
};

// Every key, with the defaults above for what is missing.
KeyBoardSettings LoadKeyBoardSettings(const QString& path);

// Writes Form (Left, Top), Key (CharSpace, WordSpace), MEMO (1 .. 5) in that order.
// Returns 0 when every key was written, -1 when any write failed.
int SaveKeyBoardSettings(const QString& path, const KeyBoardSettings& settings);

}  // namespace orvex
