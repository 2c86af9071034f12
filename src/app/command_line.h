#pragma once
// Orvex's command line. Nothing on it is needed for normal use: the settings folder, the board
// and the paddle all have their ordinary defaults. The options exist for operators without a
// board (the virtual board and its keyboard paddle), for portable or side-by-side settings
// folders, and for the whole-program tests and the screenshot script.

#include <QString>
#include <QStringList>
#include <optional>

namespace orvex {

struct CommandLineOptions {
    QString configDir;          // --config-dir DIR: the settings folder (empty: the usual rule)
    bool virtualBoard = false;  // --virtual-board: list the virtual USB-IO board
    QString paddleScript;       // --paddle-script FILE: drive the virtual board's J2 from a file
    // The sidetone's output, for this run, over OrvexExtra.ini (unset: the file's value).
    std::optional<QString>
        sidetoneOutput;  // --sidetone-output NAME ("pipewire", "jack", "default", a device)
    std::optional<int> sidetoneLatency;   // --sidetone-latency FRAMES
    std::optional<int> sidetoneRiseFall;  // --sidetone-rise-fall MS
    bool sidetoneStats = false;           // --sidetone-stats: late and dropped edges at exit
    // The station's receive audio, over OrvexExtra.ini's [ReceiveAudio] (unset: the file's).
    std::optional<bool> receiveAudio;  // --rx-audio on|off
    std::optional<int> receiveVolume;  // --rx-volume N
    std::optional<bool> receiveMute;   // --rx-mute on|off
    std::optional<int> receiveHangMs;  // --rx-hang MS
    // The loggers' ways in, for this run, over OrvexExtra.ini: "[ADDR:]PORT" (checked).
    std::optional<QString> cwdaemon;  // --cwdaemon [ADDR:]PORT
    std::optional<QString> rigctld;   // --rigctld [ADDR:]PORT
    // --set-pass-phrase: read the extended link's pass phrase from standard input, write it to
    // "OrvexLink.key" in the settings folder (owner-only) and exit.
    bool setPassPhrase = false;
    // Hidden options, for the screenshot script and the whole-program tests; not in --help.
    QString screenshotDir;        // --screenshot DIR: grab the three windows into DIR, then quit
    bool connectAtStart = false;  // --connect-at-start: press "接続" once the board is ready
};

struct CommandLineResult {
    enum class Action {
        Run,        // start the program with `options`
        ExitOk,     // --help or --version: print `text` on standard output, exit 0
        ExitError,  // a bad command line: print `text` on standard error, exit 2
    };
    Action action = Action::Run;
    CommandLineOptions options;
    QString text;
};

// The application name and version the parser reports ("orvex", and the project's version from
// the build, the same that orvex-keyd and the package report).
inline constexpr char kApplicationName[] = "orvex";
inline constexpr char kApplicationVersion[] = ORVEX_VERSION;

// Parses `arguments` (the program name first, as QCoreApplication::arguments() gives them).
// Needs no application object, so it can run before the GUI is set up and print --help on a
// machine without a display.
CommandLineResult ParseCommandLine(const QStringList& arguments);

// `arguments` without the options that Qt's GUI application takes itself (-platform NAME,
// -display D, --style=S, -reverse ...), so that the line can be judged before the application
// object exists: a bad option is then named even where no display could be opened.
QStringList WithoutQtOptions(const QStringList& arguments);

}  // namespace orvex
