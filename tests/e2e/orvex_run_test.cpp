// Orvex as a whole program: started offscreen on its own settings folder with the virtual
// board, ended by a signal as an operator's session manager would end it, then judged by the
// settings files it left and the datagrams the keying server received.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <utility>

#include "processes.h"
#include "support/default_settings_files.h"
#include "support/udp_peer.h"
#include "support/wait_until.h"

namespace orvex::e2e {
namespace {

using test::kDefaultCwKeyBoardIni;
using test::kDefaultOrvexIni;

class OrvexRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const char* name) const { return dir_.filePath(QLatin1String(name)); }
    // As text, so that a failure shows a readable difference; compared byte for byte all the
    // same.
    QString read(const char* name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void write(const char* name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Starts orvex, waits for the end of its start-up, ends it with `signal`.
    void RunAndStop(int signal, QStringList extra = {}) {
        Orvex orvex;
        ASSERT_TRUE(orvex.Start(dir_.path(), extra));
        ASSERT_TRUE(orvex.WaitReady()) << qPrintable(orvex.Err());
        EXPECT_TRUE(orvex.StopWith(signal)) << "exit " << orvex.ExitCode() << "\n"
                                            << qPrintable(orvex.Err());
        stderr_ = orvex.Err();
    }

    // Settings that connect to `keyd` at start as "DEMO", and a paddle script that keys "K"
    // (dash dot dash) in the through mode on the dot contact, J2 bit 3 (active low), at 60 ms a
    // unit, once a second for twenty seconds: however long the start-up and the handshake take
    // on a busy machine, whole letters follow once the link is up.
    void PrepareKeyingRun(quint16 keydPort) {
        QByteArray ini = kDefaultOrvexIni;
        ini.replace("IP=\n", "IP=127.0.0.1\n");
        ini.replace("Port=50004", "Port=" + QByteArray::number(keydPort));
        ini.replace("ID=\n", "ID=DEMO\n");
        ini.replace("KeyBoard=1", "KeyBoard=0");
        write("Orvex.ini", ini);
        QByteArray script = "# K, again and again\n";
        for (int start = 1500; start < 21500; start += 1000) {
            for (const auto& [at, j2] : {std::pair{0, "07"},
                                         {180, "0F"},
                                         {240, "07"},
                                         {300, "0F"},
                                         {360, "07"},
                                         {540, "0F"}})
                script += QByteArray::number(start + at) + " " + j2 + "\n";
        }
        write("k.paddle", script);
    }
    bool StartKeying(Orvex& orvex) {
        return orvex.Start(dir_.path(),
                           {"--paddle-script", path("k.paddle"), "--connect-at-start"});
    }

    // Every whole letter the server decoded is a K. The first may have been cut by the link
    // coming up while it was keyed, the last by the stop.
    static void ExpectOnlyKs(const QString& keydOut) {
        const QRegularExpression text(QStringLiteral("text: \"(.*)\""));
        const QStringList letters =
            text.match(keydOut).captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        EXPECT_TRUE(letters.contains(QStringLiteral("K"))) << qPrintable(keydOut);
        for (qsizetype i = 1; i + 1 < letters.size(); ++i)
            EXPECT_EQ(letters[i], QStringLiteral("K")) << qPrintable(keydOut);
    }

    QTemporaryDir dir_;
    QString stderr_;
};

TEST_F(OrvexRun, FirstStartThenSignalWritesExactlyTheDefaults) {
    // SIGHUP too: a closed terminal or a session that ends must not lose the settings.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QFile::remove(path("Orvex.ini"));
        QFile::remove(path("CwKeyBoard.ini"));
        RunAndStop(signal);
        EXPECT_EQ(read("Orvex.ini"), QString::fromUtf8(kDefaultOrvexIni));
        // The keyboard window was shown (the box is ticked by default) and saved at its close,
        // where it opened: beside the main window, not over it, so its position is the
        // screen's affair; every other value is the default.
        static const QRegularExpression position(QStringLiteral("(?m)^(Left|Top)=\\d+$"));
        QString keyboard = read("CwKeyBoard.ini");
        QString defaults = QString::fromUtf8(kDefaultCwKeyBoardIni);
        EXPECT_EQ(keyboard.count(position), 2);
        EXPECT_EQ(keyboard.replace(position, QStringLiteral("\\1=")),
                  defaults.replace(position, QStringLiteral("\\1=")));
        // The USB-IO window was never shown, so it had nothing to save.
        EXPECT_FALSE(QFile::exists(path("USB_IO.ini")));
    }
}

TEST_F(OrvexRun, HandEditedValuesAreReadAndWrittenBackByTheRules) {
    // Hex for a number, 2 and "yes" for ticks, an index past the end of a list.
    QByteArray edited = kDefaultOrvexIni;
    edited.replace("Speed=50", "Speed=0x1E");
    edited.replace("Reverse=0", "Reverse=2");
    edited.replace("Ratio=0", "Ratio=12");
    edited.replace("SW6=0", "SW6=yes");
    write("Orvex.ini", edited);
    RunAndStop(SIGTERM);
    QByteArray expected = kDefaultOrvexIni;
    expected.replace("Speed=50", "Speed=30");
    expected.replace("Reverse=0", "Reverse=1");
    expected.replace("Ratio=0", "Ratio=-1");
    EXPECT_EQ(read("Orvex.ini"), QString::fromUtf8(expected));
}

TEST_F(OrvexRun, KeyboardUntickedKeepsTheKeyboardWindowHidden) {
    QByteArray ini = kDefaultOrvexIni;
    ini.replace("KeyBoard=1", "KeyBoard=0");
    write("Orvex.ini", ini);
    RunAndStop(SIGTERM);
    EXPECT_EQ(read("Orvex.ini"), QString::fromUtf8(ini));
    // Never shown, so never closed, so nothing written.
    EXPECT_FALSE(QFile::exists(path("CwKeyBoard.ini")));
}

// Not connected, Orvex still sends its switches once at start. The keying server would only
// answer a status byte from a client it has not admitted with "STOP", so a plain socket plays
// the server here and takes what arrives.
TEST_F(OrvexRun, SwitchSavedTickedSendsOneStatusDatagramAtStart) {
    test::UdpPeer server;
    QByteArray ini = kDefaultOrvexIni;
    ini.replace("IP=\n", "IP=127.0.0.1\n");
    ini.replace("Port=50004", "Port=" + QByteArray::number(server.port()));
    ini.replace("SW5=0", "SW5=1");
    write("Orvex.ini", ini);

    Orvex orvex;
    ASSERT_TRUE(orvex.Start(dir_.path()));
    ASSERT_TRUE(orvex.WaitReady()) << qPrintable(orvex.Err());
    QList<QByteArray> received;
    const auto take = [&] {
        for (const test::Datagram& d : server.ReceiveAll()) received << d.bytes;
        return !received.isEmpty();
    };
    ASSERT_TRUE(test::WaitUntil(take));
    ASSERT_TRUE(orvex.StopWith(SIGTERM)) << qPrintable(orvex.Err());
    take();

    // Everything Orvex sent from its start to its end: the one switch datagram, SW5 set.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], QByteArray(1, char(32)));
    EXPECT_EQ(read("Orvex.ini"), QString::fromUtf8(ini));
}

TEST_F(OrvexRun, PaddleScriptKeysThroughTheServerOnceConnected) {
    Keyd keyd;
    ASSERT_TRUE(keyd.Start({"--id", "DEMO"})) << qPrintable(keyd.Err());
    PrepareKeyingRun(keyd.port());
    Orvex orvex;
    ASSERT_TRUE(StartKeying(orvex));
    ASSERT_TRUE(keyd.WaitFor("decoded \"K\"")) << qPrintable(keyd.Out()) << qPrintable(orvex.Err());
    EXPECT_TRUE(
        keyd.Out().contains(QRegularExpression("id \"DEMO\" from 127\\.0\\.0\\.1:\\d+: OK")))
        << qPrintable(keyd.Out());
    // Both ends are ours: the station offered the extended link and Orvex took it.
    EXPECT_TRUE(keyd.Out().contains(QRegularExpression(
        "extended link offered to 127\\.0\\.0\\.1:\\d+\n.*extended stream from 127",
        QRegularExpression::DotMatchesEverythingOption)))
        << qPrintable(keyd.Out());
    ASSERT_TRUE(orvex.StopWith(SIGTERM)) << qPrintable(orvex.Err());
    ASSERT_TRUE(keyd.StopWith(SIGTERM));
    ExpectOnlyKs(keyd.Out());
}

// Orvex ended by a signal in the middle of a mark: the station hears the key go up from Orvex
// at once, not from its own hold timeout (made long here, so that one would show).
TEST_F(OrvexRun, ASignalInTheMiddleOfAMarkReleasesTheKeyAtTheStation) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        Keyd keyd;
        ASSERT_TRUE(keyd.Start({"--id", "DEMO", "--hold-timeout", "5000"}))
            << qPrintable(keyd.Err());
        PrepareKeyingRun(keyd.port());
        // The dot contact closed from 1.5 s on, for a minute: one long mark.
        write("k.paddle", "1500 07\n60000 0F\n");
        Orvex orvex;
        ASSERT_TRUE(StartKeying(orvex));
        ASSERT_TRUE(keyd.WaitFor("key down at"))
            << qPrintable(keyd.Out()) << qPrintable(orvex.Err());
        ASSERT_TRUE(orvex.StopWith(signal)) << qPrintable(orvex.Err());
        ASSERT_TRUE(keyd.WaitFor("key up   at")) << qPrintable(keyd.Out());
        EXPECT_FALSE(keyd.Out().contains("hold timeout: key released")) << qPrintable(keyd.Out());
        ASSERT_TRUE(keyd.StopWith(SIGTERM));
    }
}

// A station with a key file keys only the Orvex that holds the same pass phrase, kept with
// --set-pass-phrase; without it, or with another one, Orvex is stopped and nothing is keyed.
TEST_F(OrvexRun, AStationWithAKeyFileKeysOnlyThePassPhrasesHolder) {
    const QString stationKey = path("station.key");
    write("station.key", "open sesame\n");
    QFile::setPermissions(stationKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    struct Case {
        const char* name;
        const char* phrase;  // typed into --set-pass-phrase; null: no OrvexLink.key
        bool keys;
    };
    for (const Case& c :
         {Case{"SamePassPhrase", "open sesame", true}, Case{"NoPassPhrase", nullptr, false},
          Case{"OtherPassPhrase", "open barley", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("OrvexLink.key"));
        if (c.phrase != nullptr) {
            QProcess set;
            set.start(BinaryDir() + QStringLiteral("/src/orvex"),
                      {"--config-dir", dir_.path(), "--set-pass-phrase"});
            ASSERT_TRUE(set.waitForStarted(kWaitCapMs));
            set.write(QByteArray(c.phrase) + "\n");
            set.closeWriteChannel();
            ASSERT_TRUE(set.waitForFinished(kWaitCapMs));
            ASSERT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();
            EXPECT_EQ(QFile::permissions(path("OrvexLink.key")) & 0x0077, 0)
                << "owner-only";  // no group or other bits
        }
        Keyd keyd;
        ASSERT_TRUE(keyd.Start({"--id", "DEMO", "--key-file", stationKey}))
            << qPrintable(keyd.Err());
        PrepareKeyingRun(keyd.port());
        Orvex orvex;
        ASSERT_TRUE(StartKeying(orvex));
        if (c.keys) {
            ASSERT_TRUE(keyd.WaitFor("decoded \"K\""))
                << qPrintable(keyd.Out()) << qPrintable(orvex.Err());
            EXPECT_TRUE(keyd.Out().contains("extended stream from"));
        } else {
            ASSERT_TRUE(keyd.WaitFor("did not prove the pass phrase: STOP sent, nothing keyed"))
                << qPrintable(keyd.Out()) << qPrintable(orvex.Err());
        }
        ASSERT_TRUE(orvex.StopWith(SIGTERM)) << qPrintable(orvex.Err());
        ASSERT_TRUE(keyd.StopWith(SIGTERM));
        if (c.keys) {
            ExpectOnlyKs(keyd.Out());
            EXPECT_FALSE(keyd.Out().contains("did not prove"));
        } else {
            EXPECT_FALSE(keyd.Out().contains("key down at")) << qPrintable(keyd.Out());
            EXPECT_FALSE(keyd.Out().contains("extended stream from"));
        }
    }
}

TEST_F(OrvexRun, BadPaddleScriptIsReportedAndTheProgramGoesOn) {
    write("bad.paddle", "100 0E\nfifty 0F\n");
    RunAndStop(SIGTERM, {"--paddle-script", path("bad.paddle")});
    EXPECT_TRUE(stderr_.contains("orvex: paddle script " + path("bad.paddle") + ": line 2: "))
        << qPrintable(stderr_);
    EXPECT_TRUE(stderr_.contains("orvex: paddle script not used\n")) << qPrintable(stderr_);
    EXPECT_EQ(read("Orvex.ini"), QString::fromUtf8(kDefaultOrvexIni));
}

// What Orvex says on the terminal about the files it is given: in English, one line each,
// "orvex: " first, naming the file once; and it then goes on with the defaults.
TEST_F(OrvexRun, EveryLineAboutABadFileIsOneEnglishLineOfOrvexs) {
    QByteArray ini = kDefaultOrvexIni;
    ini.replace("SampleRate=48000", "SampleRate=0");
    write("Orvex.ini", ini);
    write("OrvexExtra.ini", "[Sidetone]\nOutput=\nLatencyFrames=99999\nRiseFallMs=abc\n");
    RunAndStop(SIGTERM, {"--paddle-script", path("missing.paddle")});
    for (const QString& expected : {
             QStringLiteral("orvex: paddle script %1: no such file or directory\n")
                 .arg(path("missing.paddle")),
             QStringLiteral("orvex: paddle script not used\n"),
             QStringLiteral("orvex: OrvexExtra.ini: [Sidetone] LatencyFrames=99999 is not a "
                            "whole number from 16 to 8192; 64 used\n"),
             QStringLiteral("orvex: OrvexExtra.ini: [Sidetone] RiseFallMs=abc is not a whole "
                            "number from 0 to 10; 0 used\n"),
         })
        EXPECT_EQ(stderr_.count(expected), 1) << qPrintable(expected) << qPrintable(stderr_);
    for (const QString& line : stderr_.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Qt's own note on a machine without a login session (the tests' machine), not Orvex's.
        if (line.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) continue;
        EXPECT_TRUE(line.startsWith(QLatin1String("orvex"))) << qPrintable(line);
        for (QChar c : line) EXPECT_LT(c.unicode(), 0x80) << qPrintable(line);
    }
    EXPECT_EQ(read("Orvex.ini"), QString::fromUtf8(ini));  // the rest goes on as usual
}

TEST(OrvexCommandLine, TheSidetoneThatCannotBePreparedIsOneLineOfOrvexs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray ini = kDefaultOrvexIni;
    ini.replace("SampleRate=48000", "SampleRate=0");
    QFile f(QDir(dir.path()).filePath(QStringLiteral("Orvex.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    Orvex orvex;
    ASSERT_TRUE(orvex.Start(dir.path()));
    ASSERT_TRUE(orvex.WaitReady()) << qPrintable(orvex.Err());
    EXPECT_TRUE(orvex.StopWith(SIGTERM));
    EXPECT_TRUE(orvex.Out().contains(
        QLatin1String("orvex: sidetone silent: sample rate 0 Hz is out of range\n")))
        << qPrintable(orvex.Out());
}

TEST(OrvexCommandLine, HelpAndVersionNeedNoDisplayBadOptionsAreRefused) {
    const struct {
        QStringList args;
        int exitCode;
        const char* text;  // on standard output for 0, standard error otherwise
    } cases[] = {
        {{"--version"}, 0, "orvex " ORVEX_VERSION "\n"},
        {{"--help"}, 0, "--virtual-board"},
        {{"--help"}, 0, "--paddle-script <FILE>"},
        {{"--help", "--no-such-option"}, 0, "Usage: orvex [options]"},
        // In English, as every terminal line is, with the usage line (Qt's Japanese texts are
        // for the windows only).
        {{"--config-dir"},
         2,
         "orvex: Missing value after '--config-dir'.\nUsage: orvex [options]\n"},
        {{"--no-such-option"},
         2,
         "orvex: Unknown option 'no-such-option'.\nUsage: orvex [options]\n"},
        {{"extra"}, 2, "orvex: unexpected argument 'extra'\nUsage: orvex [options]\n"},
        {{"--sidetone-latency", "5"},
         2,
         "orvex: --sidetone-latency takes a whole number from 16 to 8192\nUsage: orvex"},
        {{"--sidetone-rise-fall", "11"},
         2,
         "orvex: --sidetone-rise-fall takes a whole number from 0 to 10\nUsage: orvex"},
        // Qt's own options are Qt's: they are not refused as unknown.
        {{"-platform", "offscreen", "--bogus"}, 2, "orvex: Unknown option 'bogus'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        Child orvex;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A window system that cannot be reached: the answer must come before one is needed,
        // a refusal as well as help (the option is named, not the missing display).
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        ASSERT_TRUE(orvex.Start(BinaryDir() + QStringLiteral("/src/orvex"), c.args, env));
        ASSERT_TRUE(orvex.WaitForExit() || c.exitCode != 0) << qPrintable(orvex.Err());
        EXPECT_EQ(orvex.ExitCode(), c.exitCode);
        const QString text = c.exitCode == 0 ? orvex.Out() : orvex.Err();
        EXPECT_TRUE(text.contains(QLatin1String(c.text))) << qPrintable(text);
    }
}

TEST(OrvexCommandLine, WithoutADisplayOneLineSaysSoAndTheExitCodeIsOne) {
    // Qt's own answer was an abort (exit code 134) with advice to reinstall the program.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* platform : {"", "xcb"}) {
        SCOPED_TRACE(platform);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (*platform) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(platform));
        Child orvex;
        ASSERT_TRUE(orvex.Start(BinaryDir() + QStringLiteral("/src/orvex"),
                                {QStringLiteral("--config-dir"), dir.path()}, env));
        ASSERT_FALSE(orvex.WaitForExit());
        EXPECT_EQ(orvex.ExitCode(), 1);
        const QString err = orvex.Err();
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << qPrintable(err);
        EXPECT_TRUE(err.startsWith(QLatin1String("orvex: no display found"))) << qPrintable(err);
        EXPECT_TRUE(err.contains(QLatin1String("xvfb-run orvex"))) << qPrintable(err);
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());  // nothing started, nothing saved
}

}  // namespace
}  // namespace orvex::e2e
