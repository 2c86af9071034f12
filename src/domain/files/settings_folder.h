#pragma once
// Where the three settings files live, and their fixed names.
//
// The folder of the executable is used when it can be written (a portable install keeps its
// settings beside the program). An installed copy usually cannot write there, and losing every
// setting silently would be a fault, so it falls back to the per-user configuration folder.
// The command-line option --config-dir overrides both.

#include <QString>

namespace orvex {

// Fixed file names; they do not follow the executable's name.
inline constexpr char kMainIniFileName[] = "Orvex.ini";
inline constexpr char kUsbIoIniFileName[] = "USB_IO.ini";
inline constexpr char kKeyBoardIniFileName[] = "CwKeyBoard.ini";

// The folder for the settings files (absolute, no trailing separator):
//   1. `configDirOverride` when not empty (created if missing);
//   2. else `exeFolder` when it is a folder this process can write;
//   3. else `xdgConfigHome`/orvex, or `home`/.config/orvex when XDG_CONFIG_HOME is empty or
//      relative (created if missing).
// When the per-user folder cannot be determined (no home) or created, `exeFolder` is returned:
// reads then find what is there and writes fail without changing anything.
QString SettingsFolder(const QString& exeFolder, const QString& configDirOverride,
                       const QString& xdgConfigHome, const QString& home);

// The same rule for the running program: the executable's folder from QCoreApplication (which
// must exist), XDG_CONFIG_HOME and HOME from the environment.
QString SettingsFolder(const QString& configDirOverride = {});

// A window's IniFilename: the full path of `fileName` in `folder`.
QString IniFilename(const QString& folder, const QString& fileName);

}  // namespace orvex
