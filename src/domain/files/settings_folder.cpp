#include "domain/files/settings_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orvex {
namespace {

// Creates the folder when missing; the absolute, cleaned path, or empty when it cannot be made.
QString ensureFolder(const QString& folder) {
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!QDir().mkpath(path)) return {};
    return path;
}

}  // namespace

QString SettingsFolder(const QString& exeFolder, const QString& configDirOverride,
                       const QString& xdgConfigHome, const QString& home) {
    const QString exe = QDir::cleanPath(QDir(exeFolder).absolutePath());
    if (!configDirOverride.isEmpty()) {
        const QString made = ensureFolder(configDirOverride);
        return made.isEmpty() ? QDir::cleanPath(QDir(configDirOverride).absolutePath()) : made;
    }

    const QFileInfo exeInfo(exe);
    if (!exeFolder.isEmpty() && exeInfo.isDir() && exeInfo.isWritable()) return exe;

    // XDG base directory rule: a relative XDG_CONFIG_HOME is invalid and ignored.
    QString base;
    if (!xdgConfigHome.isEmpty() && QDir::isAbsolutePath(xdgConfigHome))
        base = xdgConfigHome;
    else if (!home.isEmpty() && QDir::isAbsolutePath(home))
        base = QDir(home).filePath(QStringLiteral(".config"));
    if (base.isEmpty()) return exe;

    const QString made = ensureFolder(QDir(base).filePath(QStringLiteral("orvex")));
    return made.isEmpty() ? exe : made;
}

QString SettingsFolder(const QString& configDirOverride) {
    return SettingsFolder(QCoreApplication::applicationDirPath(), configDirOverride,
                          qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("HOME"));
}

QString IniFilename(const QString& folder, const QString& fileName) {
    return QDir(folder).filePath(fileName);
}

}  // namespace orvex
