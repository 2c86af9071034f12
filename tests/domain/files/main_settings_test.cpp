// "Orvex.ini": defaults, order, conversions and the conditional writes.

#include "domain/files/main_settings.h"

#include <gtest/gtest.h>

#include <QFile>

#include "domain/files/ini_file.h"
#include "support/default_settings_files.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

// Drives loading and saving of the main settings against a real file in a temporary folder that
// belongs to the fixture. Tests either write raw INI text and load it, or save a record and check
// the text or a reload, so parsing and writing are pinned separately. The main record and the
// favourites share one file but are saved by different calls: SaveMainSettings leaves the
// favourite sections alone, and SaveFavorite writes a single slot. Loading fills both into one
// MainSettings.
class MainSettingsTest : public ::testing::Test {
protected:
    QString path() const { return dir.file("Orvex.ini"); }
    void put(const QByteArray& bytes) { ASSERT_TRUE(dir.write("Orvex.ini", bytes)); }
    QByteArray text() const { return dir.read("Orvex.ini"); }
    test::TempDir dir;
};

using test::kDefaultOrvexIni;

TEST_F(MainSettingsTest, NoFileLoadsExactlyTheDefaults) {
    const MainSettings s = LoadMainSettings(path());
    EXPECT_EQ(s, MainSettings{});
    EXPECT_EQ(s.Port, "50004");
    EXPECT_EQ(s.SwLabel[3], "SW7");
    EXPECT_EQ(s.Frequency, "800");
    EXPECT_EQ(s.ActiveTime, 5000);
    EXPECT_EQ(s.DotIO, 3);
    EXPECT_EQ(s.DashIO, 2);
    for (const TFavorite& f : s.FavoriteAry) EXPECT_TRUE(IsEmpty(f));
    EXPECT_EQ(LoadClientPosition(path()), ClientPosition{});
    // Loading must have no side effect: the two loads above leave the folder without a file, and
    // only a save creates one.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(MainSettingsTest, FirstSaveWritesTheDefaultsInTableOrderAndNoFavourites) {
    ASSERT_EQ(SaveMainSettings(path(), LoadMainSettings(path())), 0);
    EXPECT_EQ(text(), kDefaultOrvexIni);
}

TEST_F(MainSettingsTest, EveryValueRoundTrips) {
    MainSettings s;
    s.Left = -20;
    s.Top = 1400;
    s.IP = "192.0.2.7";
    s.Port = "50010";
    s.ID = "JA1ZZZ 無線";
    s.SwLabel = {"アンテナ", "SW5", "ﾘﾆｱ", "Tuner"};
    s.Sw = {true, false, true, false};
    s.SideTone = false;
    s.Frequency = "650";
    s.Volume = 77;
    s.SampleRate = 44100;
    s.DotIO = 1;
    s.DashIO = 0;
    s.ActiveTime = 12000;
    // Mode has to be 0 here. StereoPlug is stored in that mode alone, so with another mode the
    // false set below would reload as its default, true.
    s.Mode = 0;
    s.Speed = 88;
    s.Contact = 4;
    s.Ratio = 8;
    s.DotSpace = 10;
    s.DashSpace = 0;
    s.Reverse = true;
    s.StereoPlug = false;
    s.Local = false;
    s.KeyBoard = false;
    ASSERT_EQ(SaveMainSettings(path(), s), 0);
    EXPECT_EQ(LoadMainSettings(path()), s);
    // The window position is read from the same stored Left and Top as the full record, so both
    // loaders must agree, negative values included.
    EXPECT_EQ(LoadClientPosition(path()), (ClientPosition{-20, 1400}));
}

// The file holds whole seconds and the record holds milliseconds. The largest value that fits is
// 2147483 s, giving 2147483000 ms; one second more would pass 2147483647. A rejected value is
// replaced by 5000 ms, so the next save stores 5 in its place.
TEST_F(MainSettingsTest, ActiveTimeIsSecondsTimesThousand) {
    const struct {
        const char* stored;
        int activeTime;
        const char* writtenBack;
    } cases[] = {
        {"2", 2000, "2"},        {"2.5", 5000, "5"},  // no integer: the default 5 s
        {"0", 0, "0"},           {"-3", -3000, "-3"}, {"2147483", 2147483000, "2147483"},
        {"2147484", 5000, "5"},  // milliseconds would overflow 32 bits: default
        {"-2147484", 5000, "5"},
    };
    for (const auto& c : cases) {
        put(QByteArray("[ActiveTime]\nTime(S)=") + c.stored + "\n");
        const MainSettings s = LoadMainSettings(path());
        EXPECT_EQ(s.ActiveTime, c.activeTime) << c.stored;
        ASSERT_EQ(SaveMainSettings(path(), s), 0);
        EXPECT_EQ(ReadIniString(path(), "ActiveTime", "Time(S)", "?"), c.writtenBack) << c.stored;
    }
}

TEST_F(MainSettingsTest, ActiveTimeIsWrittenTruncatedTowardZero) {
    // Division drops the fraction on both sides of zero: 2999 ms becomes 2 s and -1999 ms becomes
    // -1 s, not -2. The read default of 99 matches no expected value, so a key that was not
    // written fails the check.
    for (const auto& [ms, seconds] : {std::pair{2999, 2}, {999, 0}, {-1999, -1}, {5000, 5}}) {
        MainSettings s;
        s.ActiveTime = ms;
        ASSERT_EQ(SaveMainSettings(path(), s), 0);
        EXPECT_EQ(ReadIniInteger(path(), "ActiveTime", "Time(S)", 99), seconds) << ms;
    }
}

TEST_F(MainSettingsTest, HandEditedValuesLoadAsStored) {
    // Range checks belong to the controls: loading passes the stored numbers on unchanged.
    put("[KeyMode]\nSpeed=200\nRatio=12\nMODE=7\nReverse=2\nLocal=yes\nKeyBoard=0\n"
        "[SideTone]\nVolume=-5\nSampleRate=0x2EE0\nSW=0\n[ControlSw]\nSW6=2\n");
    const MainSettings s = LoadMainSettings(path());
    EXPECT_EQ(s.Speed, 200);
    EXPECT_EQ(s.Ratio, 12);
    EXPECT_EQ(s.Mode, 7);
    EXPECT_EQ(s.Volume, -5);
    // The integer reader accepts hexadecimal: 0x2EE0 is 12000. The save further down writes it
    // back in decimal.
    EXPECT_EQ(s.SampleRate, 12000);
    EXPECT_TRUE(s.Reverse);
    EXPECT_TRUE(s.Local);  // "yes" is no integer: the default (true)
    EXPECT_FALSE(s.KeyBoard);
    EXPECT_FALSE(s.SideTone);
    EXPECT_TRUE(s.Sw[2]);

    ASSERT_EQ(SaveMainSettings(path(), s), 0);
    // Switches load as true for a nonzero integer and are written as 0 or 1, so the stored 2
    // becomes 1 after one load and save. An unreadable value is likewise replaced by the default
    // it loaded as.
    EXPECT_EQ(ReadIniString(path(), "KeyMode", "Reverse", "?"), "1");
    EXPECT_EQ(ReadIniString(path(), "KeyMode", "Local", "?"), "1");
    EXPECT_EQ(ReadIniString(path(), "ControlSw", "SW6", "?"), "1");
    EXPECT_EQ(ReadIniString(path(), "SideTone", "SampleRate", "?"), "12000");
}

TEST_F(MainSettingsTest, StereoPlugIsWrittenOnlyInThroughMode) {
    for (int mode : {1, 2, -1, 3}) {
        SCOPED_TRACE(mode);
        // Without a file, a non-through save leaves the key out ...
        QFile::remove(path());
        MainSettings s;
        s.Mode = mode;
        s.StereoPlug = true;
        ASSERT_EQ(SaveMainSettings(path(), s), 0);
        // The text itself is checked because the value saved equals the default: a reload gives
        // true whether or not the key was written.
        EXPECT_FALSE(text().contains("StereoPlug"));
        EXPECT_TRUE(LoadMainSettings(path()).StereoPlug);  // ... and it reads as its default

        // ... and over a file, the choice made for mode 0 stays.
        put("[KeyMode]\nStereoPlug=0\n");
        ASSERT_EQ(SaveMainSettings(path(), s), 0);
        // The record says true and the file says 0, so a false result proves that the save did not
        // touch the key.
        EXPECT_FALSE(LoadMainSettings(path()).StereoPlug);
    }
    MainSettings s;
    s.Mode = 0;
    s.StereoPlug = true;
    ASSERT_EQ(SaveMainSettings(path(), s), 0);
    EXPECT_EQ(ReadIniString(path(), "KeyMode", "StereoPlug", "?"), "1");
}

TEST_F(MainSettingsTest, CloseSaveNeverWritesFavourites) {
    put("[Favorite2]\nMODE=2\nSpeed=40\nRatio=3\nDotSpace=1\nDashSpace=9\nReverse=1\n");
    MainSettings s = LoadMainSettings(path());
    // Slot 1 is filled and slot 2 cleared in memory only. Neither change may reach the file: no
    // Favorite1 section appears, and slot 2 keeps the values put there above.
    s.FavoriteAry[0] = TFavorite{1, 60, 2, 3, 4, true};
    s.FavoriteAry[1] = TFavorite{};
    ASSERT_EQ(SaveMainSettings(path(), s), 0);
    EXPECT_FALSE(text().contains("Favorite1"));
    EXPECT_EQ(LoadFavorite(path(), 2), (TFavorite{2, 40, 3, 1, 9, true}));
}

TEST_F(MainSettingsTest, SaveFavoriteWritesItsSixKeysInOrder) {
    ASSERT_EQ(SaveFavorite(path(), 2, TFavorite{2, 96, 8, 10, 0, true}), 0);
    EXPECT_EQ(text(),
              "[Favorite2]\nMODE=2\nSpeed=96\nRatio=8\nDotSpace=10\nDashSpace=0\nReverse=1\n");
    EXPECT_EQ(LoadFavorite(path(), 2), (TFavorite{2, 96, 8, 10, 0, true}));
    EXPECT_TRUE(IsEmpty(LoadFavorite(path(), 1)));
    EXPECT_TRUE(IsEmpty(LoadFavorite(path(), 3)));
    // Slots count from 1 in the file and in SaveFavorite, but FavoriteAry counts from 0, so slot 2
    // is element 1.
    EXPECT_EQ(LoadMainSettings(path()).FavoriteAry[1], (TFavorite{2, 96, 8, 10, 0, true}));

    // Other sections and slots are left alone.
    ASSERT_EQ(SaveFavorite(path(), 1, TFavorite{0, 30, 0, 5, 5, false}), 0);
    EXPECT_EQ(LoadFavorite(path(), 2), (TFavorite{2, 96, 8, 10, 0, true}));
}

TEST_F(MainSettingsTest, SaveFavoriteRefusesSlotsOutsideOneToThree) {
    for (int slot : {0, 4, -1}) {
        EXPECT_EQ(SaveFavorite(path(), slot, TFavorite{0, 50, 0, 5, 5, false}), -1);
        // Loading a slot outside the range gives a default favourite instead of an error, and the
        // refused saves must not even create the file.
        EXPECT_EQ(LoadFavorite(path(), slot), TFavorite{});
    }
    EXPECT_FALSE(QFile::exists(path()));
}

// Speed alone decides whether a slot is in use. Slot 2 has other keys but no Speed, so it counts
// as empty; slot 3 has nothing but Speed=35 and is in use, its missing keys taking the defaults 0,
// 0, 5, 5 and false.
TEST_F(MainSettingsTest, FavouriteWithSpeedZeroOrMissingIsEmpty) {
    put("[Favorite1]\nMODE=2\nSpeed=0\nRatio=3\n"
        "[Favorite2]\nMODE=1\nRatio=3\nReverse=1\n"
        "[Favorite3]\nSpeed=35\n");
    const MainSettings s = LoadMainSettings(path());
    EXPECT_TRUE(IsEmpty(s.FavoriteAry[0]));
    EXPECT_TRUE(IsEmpty(s.FavoriteAry[1]));
    EXPECT_FALSE(IsEmpty(s.FavoriteAry[2]));
    EXPECT_EQ(s.FavoriteAry[2], (TFavorite{0, 35, 0, 5, 5, false}));
}

TEST_F(MainSettingsTest, ClosingSaveKeepsUnknownSectionsAndFavourites) {
    put("[Favorite3]\nMODE=1\nSpeed=45\nRatio=0\nDotSpace=5\nDashSpace=5\nReverse=0\n"
        "[Extra]\nnote=kept\n");
    ASSERT_EQ(SaveMainSettings(path(), MainSettings{}), 0);
    // Existing sections keep their place and text, and new ones are appended after them, each
    // parted by a blank line. This check ends at the [Client] header and the next one starts at
    // its Left key, so together they cover the join.
    EXPECT_TRUE(text().startsWith(
        "[Favorite3]\nMODE=1\nSpeed=45\nRatio=0\nDotSpace=5\nDashSpace=5\nReverse=0\n\n"
        "[Extra]\nnote=kept\n\n[Client]\n"));
    EXPECT_TRUE(text().endsWith(
        QByteArray(kDefaultOrvexIni).mid(QByteArray(kDefaultOrvexIni).indexOf("Left="))));
}

TEST_F(MainSettingsTest, SaveIntoUnwritableFolderReportsFailure) {
    // The folder "gone" is never made. A save does not create missing parent folders; it returns
    // -1.
    const QString missing = dir.file("gone/Orvex.ini");
    EXPECT_EQ(SaveMainSettings(missing, MainSettings{}), -1);
    EXPECT_EQ(SaveFavorite(missing, 1, TFavorite{0, 50, 0, 5, 5, false}), -1);
}

}  // namespace
}  // namespace orvex
