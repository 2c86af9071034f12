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

bool IsSystemFolder(const QString& folder) {
    // Resolved first: /bin and /lib are links into /usr on a merged system, and a link from a
    // user's folder to an installed program still runs the installed copy.
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty()) path = QDir::cleanPath(QDir(folder).absolutePath());
    static const char* const kPrefixes[] = {"/usr",    "/bin", "/sbin", "/lib",  "/lib32", "/lib64",
                                            "/libx32", "/opt", "/etc",  "/snap", "/app"};
    for (const char* prefix : kPrefixes) {
        const QString p = QString::fromLatin1(prefix);
        if (path == p || path.startsWith(p + QLatin1Char('/'))) return true;
    }
    return false;
}

QString SettingsFolder(const QString& exeFolder, const QString& configDirOverride,
                       const QString& xdgConfigHome, const QString& home) {
    const QString exe = QDir::cleanPath(QDir(exeFolder).absolutePath());
    if (!configDirOverride.isEmpty()) {
        const QString made = ensureFolder(configDirOverride);
        return made.isEmpty() ? QDir::cleanPath(QDir(configDirOverride).absolutePath()) : made;
    }

    const QFileInfo exeInfo(exe);
    const bool exeIsSystem =
        !exeFolder.isEmpty() && IsSystemFolder(exe) &&
        !QFileInfo::exists(QDir(exe).filePath(QString::fromLatin1(kPortableMarkerFileName)));
    if (!exeFolder.isEmpty() && exeInfo.isDir() && exeInfo.isWritable() && !exeIsSystem) return exe;

    // XDG base directory rule: a relative XDG_CONFIG_HOME is invalid and ignored.
    QString base;
    if (!xdgConfigHome.isEmpty() && QDir::isAbsolutePath(xdgConfigHome))
        base = xdgConfigHome;
    else if (!home.isEmpty() && QDir::isAbsolutePath(home))
        base = QDir(home).filePath(QStringLiteral(".config"));
    if (base.isEmpty()) return exe;

    const QString perUser = QDir(base).filePath(QStringLiteral("orvex"));
    const QString made = ensureFolder(perUser);
    if (!made.isEmpty()) return made;
    return exeIsSystem ? QDir::cleanPath(perUser) : exe;
}

QString SettingsFolder(const QString& configDirOverride) {
    return SettingsFolder(QCoreApplication::applicationDirPath(), configDirOverride,
                          qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("HOME"));
}

QString IniFilename(const QString& folder, const QString& fileName) {
    return QDir(folder).filePath(fileName);
}

}  // namespace orvex
