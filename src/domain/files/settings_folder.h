#pragma once
// Where the three settings files live, and their fixed names.
//
// The folder of the executable is used when it can be written and is a build or a portable copy
// (a copy unpacked into a folder of the user's keeps its settings beside the program). An
// installed copy must not: either it cannot write there, and losing every setting silently
// would be a fault, or it runs as root and would leave files in /usr/bin that no package owns.
// Both fall back to the per-user configuration folder. The command-line option --config-dir
// overrides both.

#include <QString>

namespace orvex {

// Fixed file names; they do not follow the executable's name.
inline constexpr char kMainIniFileName[] = "Orvex.ini";
inline constexpr char kUsbIoIniFileName[] = "USB_IO.ini";
inline constexpr char kKeyBoardIniFileName[] = "CwKeyBoard.ini";

// A file of this name beside the executable marks a portable copy: its settings stay beside it
// even under a system prefix.
inline constexpr char kPortableMarkerFileName[] = "orvex.portable";

// Whether `folder` (resolved through symbolic links) lies under a prefix where the system's
// packages install programs: /usr (with /usr/local), /bin, /sbin, /lib*, /opt, /etc, /snap, /app.
bool IsSystemFolder(const QString& folder);

// The folder for the settings files (absolute, no trailing separator):
//   1. `configDirOverride` when not empty (created if missing);
//   2. else `exeFolder` when it is a folder this process can write, and either not a system
//      folder (see IsSystemFolder) or marked portable (kPortableMarkerFileName in it);
//   3. else `xdgConfigHome`/orvex, or `home`/.config/orvex when XDG_CONFIG_HOME is empty or
//      relative (created if missing).
// When the per-user folder cannot be determined (no home) or created, `exeFolder` is returned
// when it is not a system folder (reads then find what is there and writes fail without
// changing anything), else the per-user folder's path as it would be (writes then fail too);
// with no home at all, `exeFolder` in every case.
QString SettingsFolder(const QString& exeFolder, const QString& configDirOverride,
                       const QString& xdgConfigHome, const QString& home);

// The same rule for the running program: the executable's folder from QCoreApplication (which
// must exist), XDG_CONFIG_HOME and HOME from the environment.
QString SettingsFolder(const QString& configDirOverride = {});

// A window's IniFilename: the full path of `fileName` in `folder`.
QString IniFilename(const QString& folder, const QString& fileName);

}  // namespace orvex
