// Orvex on a desktop's sound stack: a private PipeWire (with WirePlumber and a null sink) behind
// ALSA's default device, and every ALSA plugin a desktop has (PipeWire's, and the JACK and Pulse
// plugins of libasound2-plugins, installed by scripts/install-deps.sh). The start must stay
// quiet, whatever the plugins print while PortAudio lists the devices, and the sidetone must
// still find its output.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "processes.h"
#include "support/library_thread_skip.h"

namespace orvex::e2e {
namespace {

// The ALSA plugins of a desktop, where Debian puts them.
bool DesktopAlsaPluginsInstalled() {
    const QStringList dirs =
        QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu")}, QDir::Dirs);
    for (const QString& dir : dirs) {
        const QString base = QStringLiteral("/usr/lib/") + dir + QStringLiteral("/alsa-lib/");
        if (QFile::exists(base + QStringLiteral("libasound_module_pcm_jack.so")) &&
            QFile::exists(base + QStringLiteral("libasound_module_pcm_pipewire.so")))
            return true;
    }
    return false;
}

class DesktopSound : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DesktopAlsaPluginsInstalled())
            << "pipewire-alsa and libasound2-plugins are missing: run scripts/install-deps.sh";
        ASSERT_TRUE(runtime_.isValid());
        QFile::setPermissions(runtime_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        for (const char* name : {"PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PULSE_SERVER",
                                 "DBUS_SESSION_BUS_ADDRESS", "JACK_DEFAULT_SERVER"})
            env_.remove(QString::fromLatin1(name));

        ASSERT_TRUE(pipewire_.Start(QStringLiteral("pipewire"), {}, env_));
        ASSERT_TRUE(WaitUntil([&] {
                        return PwCli({QStringLiteral("info"), QStringLiteral("0")})
                                   .contains(QStringLiteral("id: 0")) ||
                               !pipewire_.Running();
                    }) &&
                    pipewire_.Running())
            << qPrintable(pipewire_.Err());
        ASSERT_TRUE(wireplumber_.Start(QStringLiteral("wireplumber"), {}, env_));
        PwCli(
            {QStringLiteral("create-node"), QStringLiteral("adapter"),
             QStringLiteral("{ factory.name=support.null-audio-sink node.name=orvex-test-sink "
                            "media.class=Audio/Sink object.linger=true audio.position=[FL FR] }")});
        ASSERT_TRUE(WaitUntil([&] {
            return PwCli({QStringLiteral("ls"), QStringLiteral("Node")})
                .contains(QStringLiteral("orvex-test-sink"));
        }));
    }

    void TearDown() override {
        // Only a child that runs is signalled (a process id of 0 would be this test's group).
        if (wireplumber_.Running()) wireplumber_.StopWith(SIGTERM);
        if (pipewire_.Running()) pipewire_.StopWith(SIGTERM);
    }

    QString PwCli(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral("pw-cli"), args);
        if (!p.waitForFinished(kWaitCapMs)) {
            p.kill();
            p.waitForFinished();
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir runtime_;
    QProcessEnvironment env_;
    Child pipewire_;
    Child wireplumber_;
};

TEST_F(DesktopSound, TheStartSaysOnlyOrvexsOwnLinesAndTheSidetoneFindsTheDefaultDevice) {
    ORVEX_SKIP_IF_LIBRARY_THREADS_END("PortAudio");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // ALSA's JACK plugin names its client after the program; a long name makes it print its
    // warning about the name, as the tests' own executables do.
    const QString program =
        folder.filePath(QStringLiteral("orvex-on-a-desktop-with-every-alsa-plugin"));
    ASSERT_TRUE(QFile::link(BinaryDir() + QStringLiteral("/src/orvex"), program));
    QProcessEnvironment env = env_;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Child orvex;
    ASSERT_TRUE(orvex.Start(
        program,
        {QStringLiteral("--config-dir"), folder.path(), QStringLiteral("--virtual-board"),
         QStringLiteral("--sidetone-output"), QStringLiteral("default")},
        env));
    ASSERT_TRUE(orvex.WaitFor(QStringLiteral("orvex-sidetone:")));
    EXPECT_TRUE(orvex.StopWith(SIGTERM));
    const QString err = orvex.Out() + orvex.Err();
    EXPECT_TRUE(err.contains(QStringLiteral("orvex-sidetone: ALSA, device default")))
        << qPrintable(err);
    for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(QStringLiteral("orvex")))
            << "a stray line: " << qPrintable(line);
}

}  // namespace
}  // namespace orvex::e2e
