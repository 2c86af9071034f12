// "CwKeyBoard.ini": defaults, order and round trip of the stored phrases.

#include "domain/files/keyboard_settings.h"

#include <gtest/gtest.h>

#include "support/default_settings_files.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

// Saves and loads the keyboard window's settings in a fixture-owned temporary folder. Defaults are
// checked against the exact file text, other values by comparing the whole record after a save and
// a load.
class KeyBoardSettingsTest : public ::testing::Test {
protected:
    QString path() const { return dir.file("CwKeyBoard.ini"); }
    QByteArray text() const { return dir.read("CwKeyBoard.ini"); }
    test::TempDir dir;
};

TEST_F(KeyBoardSettingsTest, NoFileLoadsDefaultsAndFirstSaveWritesThemInOrder) {
    const KeyBoardSettings s = LoadKeyBoardSettings(path());
    EXPECT_EQ(s, KeyBoardSettings{});
    EXPECT_EQ(s.CharSpace, 2);
    EXPECT_EQ(s.WordSpace, 4);
    ASSERT_EQ(SaveKeyBoardSettings(path(), s), 0);
    EXPECT_EQ(text(), test::kDefaultCwKeyBoardIni);
}

TEST_F(KeyBoardSettingsTest, ValuesRoundTripIncludingJapanesePhrases) {
    KeyBoardSettings s;
    s.Left = 640;
    s.Top = -3;
    s.CharSpace = 6;
    s.WordSpace = 9;
    s.Memo = {"CQ CQ DE JA1ZZZ K", "ホレ ホレ", "#HH^", "ｱｲｳ (ｱ) ヰヱ", "5NN TU"};
    ASSERT_EQ(SaveKeyBoardSettings(path(), s), 0);
    EXPECT_EQ(LoadKeyBoardSettings(path()), s);
}

TEST_F(KeyBoardSettingsTest, SpaceIndexesLoadAsStored) {
    // The lower-case key still matches CharSpace, since key names are compared without regard to
    // case. 12 comes back unclamped, while "x" is no integer, so WordSpace falls back to its
    // default of 4.
    ASSERT_TRUE(dir.write("CwKeyBoard.ini", "[Key]\ncharspace=12\nWordSpace=x\n"));
    const KeyBoardSettings s = LoadKeyBoardSettings(path());
    EXPECT_EQ(s.CharSpace, 12);
    EXPECT_EQ(s.WordSpace, 4);
}

}  // namespace
}  // namespace orvex
