// Where the settings files go: override, executable folder, per-user folder.

#include "domain/files/settings_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/temp_dir.h"

namespace orvex {
namespace {

class SettingsFolderTest : public ::testing::Test {
protected:
    QString sub(const QString& relative) const { return QDir::cleanPath(dir.file(relative)); }
    test::TempDir dir;
};

TEST_F(SettingsFolderTest, OverrideWinsAndIsCreated) {
    ASSERT_TRUE(QDir().mkpath(sub("exe")));
    const QString chosen = SettingsFolder(sub("exe"), sub("custom/conf"), sub("xdg"), sub("home"));
    EXPECT_EQ(chosen, sub("custom/conf"));
    EXPECT_TRUE(QFileInfo(chosen).isDir());
    EXPECT_FALSE(QFileInfo::exists(sub("xdg/orvex")));
}

TEST_F(SettingsFolderTest, RelativeOverrideIsMadeAbsolute) {
    const QString chosen = SettingsFolder(sub("exe"), "rel-conf-orvex-test", {}, {});
    EXPECT_TRUE(QDir::isAbsolutePath(chosen));
    EXPECT_EQ(chosen, QDir::cleanPath(QDir::current().filePath("rel-conf-orvex-test")));
    QDir().rmdir(chosen);
}

TEST_F(SettingsFolderTest, WritableExecutableFolderIsUsed) {
    ASSERT_TRUE(QDir().mkpath(sub("exe")));
    EXPECT_EQ(SettingsFolder(sub("exe"), {}, sub("xdg"), sub("home")), sub("exe"));
    EXPECT_FALSE(QFileInfo::exists(sub("xdg/orvex")));
}

TEST_F(SettingsFolderTest, UnusableExecutableFolderFallsBackToPerUserFolder) {
    // A missing executable folder stands in for one that cannot be written (permissions do not
    // stop a privileged test run); the read-only case is checked below where it can be.
    const struct {
        const char* name;
        QString xdg;
        QString home;
        QString expected;
    } cases[] = {
        {"XDG_CONFIG_HOME set", sub("xdg"), sub("home"), sub("xdg/orvex")},
        {"XDG_CONFIG_HOME empty", QString(), sub("home"), sub("home/.config/orvex")},
        {"XDG_CONFIG_HOME relative", QStringLiteral("relative/xdg"), sub("home"),
         sub("home/.config/orvex")},
    };
    for (const auto& c : cases) {
        const QString chosen = SettingsFolder(sub("missing-exe"), {}, c.xdg, c.home);
        EXPECT_EQ(chosen, c.expected) << c.name;
        EXPECT_TRUE(QFileInfo(chosen).isDir()) << c.name;
    }
}

TEST_F(SettingsFolderTest, ReadOnlyExecutableFolderFallsBackToPerUserFolder) {
    ASSERT_TRUE(QDir().mkpath(sub("exe")));
    ASSERT_TRUE(QFile::setPermissions(sub("exe"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (QFileInfo(sub("exe")).isWritable()) {
        QFile::setPermissions(
            sub("exe"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "folder permissions do not stop this process from writing";
    }
    EXPECT_EQ(SettingsFolder(sub("exe"), {}, sub("xdg"), sub("home")), sub("xdg/orvex"));
    QFile::setPermissions(sub("exe"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(SettingsFolderPrefix, SystemFoldersAreTheInstallPrefixesOnly) {
    const struct {
        const char* folder;
        bool system;
    } cases[] = {
        {"/usr/bin", true},       {"/usr/local/bin", true},  {"/usr", true},
        {"/bin", true},           {"/opt/orvex/bin", true},  {"/snap/orvex/1/bin", true},
        {"/usrlocal/bin", false}, {"/home/op/orvex", false}, {"/tmp/build/src", false},
        {"/srv/orvex", false},    {"/optical/orvex", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSystemFolder(QString::fromLatin1(c.folder)), c.system) << c.folder;
}

TEST_F(SettingsFolderTest, InstalledProgramNeverKeepsItsSettingsBesideItself) {
    // /usr/bin is writable when the tests run as root, as an operator who started an installed
    // copy with sudo would: the files must still go to the per-user folder.
    for (const char* exe : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        EXPECT_EQ(SettingsFolder(QString::fromLatin1(exe), {}, sub("xdg"), sub("home")),
                  sub("xdg/orvex"))
            << exe;
    }
    // A per-user folder that cannot be made does not send the files back beside the program.
    ASSERT_TRUE(dir.write("blocker", "x"));
    EXPECT_EQ(SettingsFolder("/usr/bin", {}, sub("blocker"), {}), sub("blocker/orvex"));
}

TEST_F(SettingsFolderTest, PortableMarkerKeepsSettingsBesideACopyUnderASystemPrefix) {
    QTemporaryDir copy(QStringLiteral("/opt/orvex-settings-test-XXXXXX"));
    if (!copy.isValid()) GTEST_SKIP() << "cannot make a folder under /opt as this user";
    const QString folder = QDir::cleanPath(copy.path());
    EXPECT_EQ(SettingsFolder(folder, {}, sub("xdg"), sub("home")), sub("xdg/orvex"));
    QFile marker(QDir(folder).filePath(kPortableMarkerFileName));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_EQ(SettingsFolder(folder, {}, sub("xdg"), sub("home")), folder);
}

TEST_F(SettingsFolderTest, NoUsablePerUserFolderLeavesTheExecutableFolder) {
    // No home at all, and a configuration base that cannot be created (a file is in the way).
    ASSERT_TRUE(dir.write("blocker", "x"));
    EXPECT_EQ(SettingsFolder(sub("missing-exe"), {}, {}, {}), sub("missing-exe"));
    EXPECT_EQ(SettingsFolder(sub("missing-exe"), {}, sub("blocker"), {}), sub("missing-exe"));
}

TEST_F(SettingsFolderTest, IniFilenameJoinsFolderAndFixedName) {
    EXPECT_EQ(IniFilename("/opt/orvex", kMainIniFileName), "/opt/orvex/Orvex.ini");
    EXPECT_EQ(IniFilename("/opt/orvex/", kUsbIoIniFileName), "/opt/orvex/USB_IO.ini");
    EXPECT_EQ(IniFilename("/opt/orvex", kKeyBoardIniFileName), "/opt/orvex/CwKeyBoard.ini");
}

}  // namespace
}  // namespace orvex
