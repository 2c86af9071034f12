// "OrvexExtra.ini": defaults, order, range clamps, and a first start that writes the defaults
// without ever overwriting what is there.

#include "domain/files/extra_settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvex {
namespace {

class ExtraSettingsTest : public ::testing::Test {
protected:
    QString path() const { return dir.file(QLatin1String(kExtraIniFileName)); }
    void put(const QByteArray& bytes) {
        ASSERT_TRUE(dir.write(QLatin1String(kExtraIniFileName), bytes));
    }
    QByteArray text() const { return dir.read(QLatin1String(kExtraIniFileName)); }
    test::TempDir dir;
};

const char kDefaultText[] =
    "[Sidetone]\nOutput=\nLatencyFrames=64\nRiseFallMs=0\n\n[Loggers]\nCwdaemon=\nRigctld=\n";

TEST_F(ExtraSettingsTest, FirstStartWritesTheDefaultsInOrderAndNeverOverwrites) {
    EXPECT_EQ(LoadExtraSettings(path()), ExtraSettings{});
    ASSERT_TRUE(CreateExtraSettingsIfMissing(path()));
    EXPECT_EQ(text(), kDefaultText);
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
    ASSERT_EQ(SaveExtraSettings(path(), s), 0);
    EXPECT_EQ(LoadExtraSettings(path()), s);

    const struct {
        const char* text;
        int frames;
        int rampMs;
    } cases[] = {
        {"[Sidetone]\nLatencyFrames=1\nRiseFallMs=-3\n", kMinLatencyFrames, 0},
        {"[Sidetone]\nLatencyFrames=100000\nRiseFallMs=50\n", kMaxLatencyFrames, kMaxRiseFallMs},
        {"[Sidetone]\nLatencyFrames=abc\n", 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put(c.text);
        const ExtraSettings loaded = LoadExtraSettings(path());
        EXPECT_EQ(loaded.LatencyFrames, c.frames);
        EXPECT_EQ(loaded.RiseFallMs, c.rampMs);
    }
}

}  // namespace
}  // namespace orvex
