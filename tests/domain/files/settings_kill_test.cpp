// Kill during save: a helper process saves the three settings files in a loop, as the windows
// do, and is killed with SIGKILL at random moments. After each kill every file must hold one
// whole generation of each record (never torn, never a mix of two saves), and the next start
// must leave no temporary behind.
//
// ORVEX_SETTINGS_KILL_TRIALS sets the number of trials (default 30);
// bench/soak/settings_kill_bench.sh runs 1,000 and reports the figures this test prints.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "domain/files/keyboard_settings.h"
#include "domain/files/main_settings.h"
#include "domain/files/save_loop/generations.h"
#include "domain/files/settings_folder.h"
#include "domain/files/usbio_settings.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

constexpr int kDefaultTrials = 30;

struct Figures {
    int trials = 0;
    int torn = 0;                // a file cut short or missing keys
    int mixed = 0;               // a record with keys of two generations
    int temporariesAtKill = 0;   // trials whose kill left a temporary (it landed inside a save)
    int leftoverAfterStart = 0;  // trials with anything but the three files after the next start
    int saveAfterStartFailed = 0;
};

class SettingsKillTest : public ::testing::Test {
protected:
    QString file(const QString& folder, const char* name) const {
        return IniFilename(folder, QLatin1String(name));
    }

    // Generation 0 of every record, favourites in all three slots: the files every trial starts
    // from, so that the layout of each file is fixed and only values change.
    void prepare(const QString& folder) {
        const QString main = file(folder, kMainIniFileName);
        const QString usbio = file(folder, kUsbIoIniFileName);
        ASSERT_EQ(SaveMainSettings(main, test::MainGeneration(0)), 0);
        for (int slot = 1; slot <= kFavoriteCount; ++slot)
            ASSERT_EQ(SaveFavorite(main, slot, test::FavoriteGeneration(0)), 0);
        ASSERT_EQ(
            SaveKeyBoardSettings(file(folder, kKeyBoardIniFileName), test::KeyBoardGeneration(0)),
            0);
        ASSERT_EQ(SaveUsbIoSettings(usbio, test::UsbIoGeneration(0), test::UsbIoLevels(0)), 0);
        ASSERT_EQ(SaveCurrentDevice(usbio, test::DeviceLineGeneration(0)), 0);
    }

    static int keyLines(const QByteArray& text) {
        int n = 0;
        for (const QByteArray& line : text.split('\n'))
            if (line.contains('=')) ++n;
        return n;
    }

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Whole: present, ending in a line break, with as many keys as the prepared file.
    bool whole(const QString& path, int expectedKeys) const {
        const QByteArray text = read(path);
        return text.endsWith('\n') && keyLines(text) == expectedKeys;
    }

    static bool favoriteOfOneGeneration(const TFavorite& f, int slot, int lastGeneration) {
        if (f == test::FavoriteGeneration(0)) return true;
        for (int g = 1; g <= lastGeneration; ++g)
            if (test::FavoriteSlotOf(g) == slot && f == test::FavoriteGeneration(g)) return true;
        return false;
    }

    // Each record as the windows load it at the next start (which also clears stale
    // temporaries) must be one generation.
    bool oneGenerationEach(const QString& folder, int lastGeneration) const {
        bool ok = true;
        const MainSettings main = LoadMainSettings(file(folder, kMainIniFileName));
        MainSettings expected = test::MainGeneration(main.Left);
        expected.FavoriteAry = main.FavoriteAry;
        ok = ok && main == expected;
        for (int slot = 1; slot <= kFavoriteCount; ++slot)
            ok = ok && favoriteOfOneGeneration(main.FavoriteAry[slot - 1], slot, lastGeneration);

        const KeyBoardSettings keyboard = LoadKeyBoardSettings(file(folder, kKeyBoardIniFileName));
        ok = ok && keyboard == test::KeyBoardGeneration(keyboard.Left);

        const UsbIoSettings usbio = LoadUsbIoSettings(file(folder, kUsbIoIniFileName));
        UsbIoSettings expectedUsbIo = test::UsbIoGeneration(usbio.Top);
        expectedUsbIo.TxPortJ1 = test::UsbIoLevels(usbio.Top);
        expectedUsbIo.CurrentDevice = usbio.CurrentDevice;
        ok = ok && usbio == expectedUsbIo;
        static const QRegularExpression device(QStringLiteral("^Board (\\d+) Device"));
        const QRegularExpressionMatch m = device.match(usbio.CurrentDevice);
        ok = ok && m.hasMatch() &&
             usbio.CurrentDevice == test::DeviceLineGeneration(m.captured(1).toInt());
        return ok;
    }

    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    }

    // Rounds per second of the helper, to spread the kills over a few rounds.
    double roundMs() {
        test::TempDir dir;
        prepare(dir.path());
        QProcess helper;
        helper.start(QStringLiteral(ORVEX_SETTINGS_SAVE_LOOP), {dir.path(), QStringLiteral("0")});
        if (!helper.waitForReadyRead(10000)) return 20.0;
        helper.readAll();
        QElapsedTimer clock;
        clock.start();
        qint64 rounds = 0;
        while (clock.elapsed() < 400 && helper.waitForReadyRead(2000))
            rounds += helper.readAll().size();
        const double ms = static_cast<double>(clock.elapsed()) / std::max<qint64>(rounds, 1);
        helper.kill();
        helper.waitForFinished();
        return ms;
    }

    Figures run(int trials) {
        Figures f;
        const double period = roundMs();
        QRandomGenerator rng(20240607);
        const QStringList files{kKeyBoardIniFileName, kMainIniFileName, kUsbIoIniFileName};
        for (int trial = 0; trial < trials; ++trial) {
            test::TempDir dir;
            const QString folder = dir.path();
            prepare(folder);
            if (HasFatalFailure()) return f;
            int keys[3];
            for (int i = 0; i < 3; ++i) keys[i] = keyLines(read(folder + '/' + files[i]));

            QProcess helper;
            helper.start(QStringLiteral(ORVEX_SETTINGS_SAVE_LOOP), {folder, QStringLiteral("0")});
            // After its first round, anywhere within the next two.
            if (!helper.waitForReadyRead(10000)) {
                ADD_FAILURE() << "save loop did not start: "
                              << helper.readAllStandardError().data();
                return f;
            }
            QThread::usleep(static_cast<unsigned long>(rng.bounded(2.0 * period) * 1000.0));
            helper.kill();  // SIGKILL
            helper.waitForFinished();
            // One byte per finished round: the round in progress had the next generation.
            const int lastGeneration = static_cast<int>(helper.readAllStandardOutput().size()) + 1;

            ++f.trials;
            for (const QString& e : entries(folder))
                if (e.endsWith(QLatin1String(".tmp"))) {
                    ++f.temporariesAtKill;
                    break;
                }
            bool torn = false;
            for (int i = 0; i < 3; ++i) torn = torn || !whole(folder + '/' + files[i], keys[i]);
            // Loads every record as the windows do at the next start.
            const bool oneGeneration = oneGenerationEach(folder, lastGeneration);
            if (torn)
                ++f.torn;
            else if (!oneGeneration)
                ++f.mixed;
            if (entries(folder) != files) ++f.leftoverAfterStart;
            if (SaveMainSettings(file(folder, kMainIniFileName), test::MainGeneration(0)) != 0)
                ++f.saveAfterStartFailed;
        }
        return f;
    }
};

TEST_F(SettingsKillTest, KillDuringSaveLeavesWholeFilesOfOneGenerationAndNoTemporary) {
    int trials = kDefaultTrials;
    if (const char* env = std::getenv("ORVEX_SETTINGS_KILL_TRIALS")) trials = std::atoi(env);
    ASSERT_GT(trials, 0);
    const Figures f = run(trials);
    std::printf(
        "kill during save: %d trials, torn %d, mixed %d, leftover temporaries after the next "
        "start %d (temporaries present at the kill: %d)\n",
        f.trials, f.torn, f.mixed, f.leftoverAfterStart, f.temporariesAtKill);
    EXPECT_EQ(f.trials, trials);
    EXPECT_EQ(f.torn, 0);
    EXPECT_EQ(f.mixed, 0);
    EXPECT_EQ(f.leftoverAfterStart, 0);
    EXPECT_EQ(f.saveAfterStartFailed, 0);
}

}  // namespace
}  // namespace orvex
