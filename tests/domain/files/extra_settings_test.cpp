// "OrvexExtra.ini": defaults, order, range clamps, and a first start that writes the defaults
// without ever overwriting what is there.

#include "domain/files/extra_settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvex {
namespace {

// Runs the extra settings' load, save and create functions on a file in a temporary folder, then
// compares the loaded struct or the file's exact text. The helpers share one path, so what a test
// puts there is what the next load reads. Each test gets its own fixture and TempDir.
class ExtraSettingsTest : public ::testing::Test {
protected:
    QString path() const { return dir.file(QLatin1String(kExtraIniFileName)); }
    void put(const QByteArray& bytes) {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(dir.write(QLatin1String(kExtraIniFileName), bytes));
    }
    QByteArray text() const { return dir.read(QLatin1String(kExtraIniFileName)); }
    test::TempDir dir;
};

const char kDefaultText[] =
    "[Sidetone]\nOutput=\nLatencyFrames=64\nRiseFallMs=0\n\n[Loggers]\nCwdaemon=\nRigctld=\n\n"
    "[ReceiveAudio]\nEnabled=1\nVolume=70\nMuteWhileKeying=1\nHangMs=200\n";

TEST_F(ExtraSettingsTest, FirstStartWritesTheDefaultsInOrderAndNeverOverwrites) {
    EXPECT_EQ(LoadExtraSettings(path()), ExtraSettings{});
    // True means the file was created, so the load above must not have left one behind.
    ASSERT_TRUE(CreateExtraSettingsIfMissing(path()));
    EXPECT_EQ(text(), kDefaultText);
    // Differs from the defaults, so an overwrite would show in the text.
    put("[Sidetone]\nOutput=jack\n");
    EXPECT_FALSE(CreateExtraSettingsIfMissing(path()));
    EXPECT_EQ(text(), "[Sidetone]\nOutput=jack\n");
}

TEST_F(ExtraSettingsTest, ValuesRoundTripAndNumbersOutOfRangeAreClamped) {
    ExtraSettings s;
    s.Output = QStringLiteral("USB Audio CODEC: Audio (hw:1,0)");
    s.LatencyFrames = 128;
    s.RiseFallMs = 4;
    s.Cwdaemon = QStringLiteral("127.0.0.1:6789");
    s.Rigctld = QStringLiteral("4532");
    s.ReceiveEnabled = false;
    s.ReceiveVolume = 35;
    s.ReceiveMuteWhileKeying = false;
    s.ReceiveHangMs = 450;
    ASSERT_EQ(SaveExtraSettings(path(), s), 0);
    EXPECT_EQ(LoadExtraSettings(path()), s);
    // The receive audio's numbers out of range keep their defaults, and say so.
    put("[ReceiveAudio]\nVolume=400\nHangMs=-5\n");
    QStringList problems;
    const ExtraSettings odd = LoadExtraSettings(path(), &problems);
    EXPECT_EQ(odd.ReceiveVolume, 70);
    EXPECT_EQ(odd.ReceiveHangMs, 200);
    EXPECT_EQ(problems.size(), 2) << qPrintable(problems.join('\n'));

    // Out of range, or not a number: the default, and one line naming the key, the value and
    // the range.
    const struct {
        const char* text;
        int frames;
        int rampMs;
        QStringList problems;
    } cases[] = {
        {"[Sidetone]\nLatencyFrames=1\nRiseFallMs=-3\n",
         64,
         0,
         {"OrvexExtra.ini: [Sidetone] LatencyFrames=1 is not a whole number from 16 to 8192; 64 "
          "used",
          "OrvexExtra.ini: [Sidetone] RiseFallMs=-3 is not a whole number from 0 to 10; 0 used"}},
        {"[Sidetone]\nLatencyFrames=99999\nRiseFallMs=50\n",
         64,
         0,
         {"OrvexExtra.ini: [Sidetone] LatencyFrames=99999 is not a whole number from 16 to 8192; "
          "64 used",
          "OrvexExtra.ini: [Sidetone] RiseFallMs=50 is not a whole number from 0 to 10; 0 used"}},
        {"[Sidetone]\nRiseFallMs=abc\n",
         64,
         0,
         {"OrvexExtra.ini: [Sidetone] RiseFallMs=abc is not a whole number from 0 to 10; 0 used"}},
        {"[Sidetone]\nLatencyFrames=8192\nRiseFallMs=10\n", 8192, 10, {}},
        {"[Sidetone]\nLatencyFrames=\n", 64, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put(c.text);
        QStringList problems;
        const ExtraSettings loaded = LoadExtraSettings(path(), &problems);
        EXPECT_EQ(loaded.LatencyFrames, c.frames);
        EXPECT_EQ(loaded.RiseFallMs, c.rampMs);
        EXPECT_EQ(problems, c.problems);
    }
}

}  // namespace
}  // namespace orvex
