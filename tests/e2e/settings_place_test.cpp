// Where the real program keeps its settings when no folder is given: never beside an installed
// copy (not even one run as root), always beside a build.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "processes.h"

namespace orvex::e2e {
namespace {

struct Placed {
    bool besideProgram;
    bool perUser;
};

// Runs `program` with a home of its own, without --config-dir, until its start-up is done,
// then ends it as a session manager would; says where Orvex.ini was written.
Placed RunFrom(const QString& program, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvex.app.debug=true"));
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    Child orvex;
    EXPECT_TRUE(orvex.Start(program, {QStringLiteral("--virtual-board")}, env));
    EXPECT_TRUE(orvex.WaitFor(QStringLiteral("orvex.app: board ready"))) << qPrintable(orvex.Err());
    EXPECT_TRUE(orvex.StopWith(SIGTERM)) << qPrintable(orvex.Err());
    const QString beside = QFileInfo(program).absolutePath();
    return {QFile::exists(QDir(beside).filePath(QStringLiteral("Orvex.ini"))),
            QFile::exists(QDir(home).filePath(QStringLiteral(".config/orvex/Orvex.ini")))};
}

TEST(SettingsPlace, AnInstalledCopyWritesToThePerUserFolderABuildBesideItself) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    // A copy under /usr, as a package installs it; root may write there, and must not.
    QTemporaryDir installed(QStringLiteral("/usr/local/lib/orvex-settings-e2e-XXXXXX"));
    if (!installed.isValid()) GTEST_SKIP() << "cannot place a copy under /usr as this user";
    const QString copy = installed.filePath(QStringLiteral("orvex"));
    ASSERT_TRUE(QFile::copy(BinaryDir() + QStringLiteral("/src/orvex"), copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner));
    const Placed fromUsr = RunFrom(copy, home.path());
    EXPECT_FALSE(fromUsr.besideProgram);
    EXPECT_TRUE(fromUsr.perUser);

    // The same program in a folder of the user's (a build, or a portable copy).
    QTemporaryDir portable;
    ASSERT_TRUE(portable.isValid());
    QTemporaryDir otherHome;
    const QString own = portable.filePath(QStringLiteral("orvex"));
    ASSERT_TRUE(QFile::copy(BinaryDir() + QStringLiteral("/src/orvex"), own));
    const Placed fromOwn = RunFrom(own, otherHome.path());
    EXPECT_TRUE(fromOwn.besideProgram);
    EXPECT_FALSE(fromOwn.perUser);
}

}  // namespace
}  // namespace orvex::e2e
