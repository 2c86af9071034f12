#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSet>

#include "domain/files/extra_settings.h"
#include "domain/logger/listen_address.h"

namespace orvex {

namespace {

// A refused command line: what is wrong, the usage line and where to read more.
CommandLineResult Refused(const QString& why) {
    CommandLineResult result;
    result.action = CommandLineResult::Action::ExitError;
    // Both values go in through a single arg() call, so a "%1" inside the quoted user text stays
    // as typed instead of being replaced in turn.
    result.text = QStringLiteral("%1: %2\nUsage: %1 [options]\nTry '%1 --help' for the options.\n")
                      .arg(QLatin1String(kApplicationName), why);
    return result;
}

// A refused option value: one line naming the option and what it takes, without the usage lines
// (the option itself was understood).
CommandLineResult BadValue(const QString& why) {
    CommandLineResult result;
    result.action = CommandLineResult::Action::ExitError;
    result.text = QStringLiteral("%1: %2\n").arg(QLatin1String(kApplicationName), why);
    return result;
}

// The options Qt's GUI application takes out of the command line itself (with one dash or two),
// and whether each takes the next argument as its value.
bool IsQtOption(const QString& argument, bool* takesValue) {
    static const QSet<QString> withValue{QStringLiteral("platform"),
                                         QStringLiteral("platformpluginpath"),
                                         QStringLiteral("platformtheme"),
                                         QStringLiteral("plugin"),
                                         QStringLiteral("display"),
                                         QStringLiteral("geometry"),
                                         QStringLiteral("title"),
                                         QStringLiteral("name"),
                                         QStringLiteral("session"),
                                         QStringLiteral("style"),
                                         QStringLiteral("stylesheet"),
                                         QStringLiteral("qwindowgeometry"),
                                         QStringLiteral("qwindowtitle"),
                                         QStringLiteral("qwindowicon"),
                                         QStringLiteral("fn"),
                                         QStringLiteral("font"),
                                         QStringLiteral("bg"),
                                         QStringLiteral("background"),
                                         QStringLiteral("fg"),
                                         QStringLiteral("foreground"),
                                         QStringLiteral("btn"),
                                         QStringLiteral("button"),
                                         QStringLiteral("visual"),
                                         QStringLiteral("im"),
                                         QStringLiteral("inputstyle"),
                                         QStringLiteral("qmljsdebugger")};
    static const QSet<QString> flags{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                     QStringLiteral("nograb"),  QStringLiteral("dograb"),
                                     QStringLiteral("sync"),    QStringLiteral("cmap")};
    if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("--")) return false;
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    const bool inline_ = equals >= 0;
    if (inline_) name.truncate(equals);
    if (withValue.contains(name)) {
        *takesValue = !inline_;
        return true;
    }
    *takesValue = false;
    return !inline_ && flags.contains(name);
}

}  // namespace

QStringList WithoutQtOptions(const QStringList& arguments) {
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        bool takesValue = false;
        if (i > 0 && IsQtOption(arguments[i], &takesValue)) {
            if (takesValue) ++i;
            continue;
        }
        out << arguments[i];
    }
    return out;
}

CommandLineResult ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Orvex keys a radio transmitter in Morse code over the network.\n"
                       "No option is needed for normal use."));
    // Built by hand rather than addHelpOption()/addVersionOption(): those print and exit
    // through QCoreApplication, which does not exist yet when the command line is read.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version and exit."));
    const QCommandLineOption configDirOption(
        QStringLiteral("config-dir"),
        QStringLiteral("Keep the settings files (Orvex.ini, USB_IO.ini, CwKeyBoard.ini) in DIR "
                       "instead of the program's folder or ~/.config/orvex."),
        QStringLiteral("DIR"));
    const QCommandLineOption virtualBoardOption(
        QStringLiteral("virtual-board"),
        QStringLiteral("List the virtual USB-IO board (chosen when no board is remembered). "
                       "Left Ctrl and Right Ctrl are then its dot and dash contacts."));
    const QCommandLineOption paddleScriptOption(
        QStringLiteral("paddle-script"),
        QStringLiteral("Drive the virtual board's J2 from FILE: lines \"<ms> <J2 in hex>\", "
                       "'#' starts a comment."),
        QStringLiteral("FILE"));
    const QCommandLineOption outputOption(
        QStringLiteral("sidetone-output"),
        QStringLiteral("Play the sidetone on NAME: \"pipewire\" (PipeWire's own stream), "
                       "\"jack\" (a running JACK server, PipeWire's JACK interface included), "
                       "\"default\" (the default sound device) or a sound device's name. "
                       "Default: PipeWire when it runs, else JACK when a server runs, else the "
                       "default sound device."),
        QStringLiteral("NAME"));
    const QCommandLineOption latencyOption(
        QStringLiteral("sidetone-latency"),
        QStringLiteral("Ask the sound device for blocks of FRAMES frames, and PipeWire for a "
                       "node latency of FRAMES (16 to 8192, default 64). PipeWire's quantum and "
                       "a JACK server's period are followed as they are."),
        QStringLiteral("FRAMES"));
    const QCommandLineOption riseFallOption(
        QStringLiteral("sidetone-rise-fall"),
        QStringLiteral("Ramp each edge of the sidetone over MS milliseconds (0 to 10, "
                       "default 0: switched at full amplitude)."),
        QStringLiteral("MS"));
    const QCommandLineOption statsOption(
        QStringLiteral("sidetone-stats"),
        QStringLiteral("At exit, print how many sidetone edges came too late for their sample "
                       "or were dropped."));
    const QCommandLineOption receiveOption(
        QStringLiteral("rx-audio"),
        QStringLiteral("Ask a station that offers it for its receive audio: on or off "
                       "(default on)."),
        QStringLiteral("on|off"));
    const QCommandLineOption receiveVolumeOption(
        QStringLiteral("rx-volume"), QStringLiteral("Receive audio volume, 0 to 100 (default 70)."),
        QStringLiteral("N"));
    const QCommandLineOption receiveMuteOption(
        QStringLiteral("rx-mute"),
        QStringLiteral("Mute the receive audio while keying (on, the default) or not (off)."),
        QStringLiteral("on|off"));
    const QCommandLineOption receiveHangOption(
        QStringLiteral("rx-hang"),
        QStringLiteral("Keep the receive audio muted MS milliseconds after each key-up (0 to "
                       "2000, default 200)."),
        QStringLiteral("MS"));
    const QCommandLineOption cwdaemonOption(
        QStringLiteral("cwdaemon"),
        QStringLiteral("Key text from loggers that speak cwdaemon's UDP protocol, on PORT of "
                       "127.0.0.1 and ::1 (default 6789), or on ADDR when given (then anyone "
                       "who can reach it can key the transmitter)."),
        QStringLiteral("[ADDR:]PORT"));
    const QCommandLineOption rigctldOption(
        QStringLiteral("rigctld"),
        QStringLiteral("Key Morse from loggers that use Hamlib's network rig (rigctld's "
                       "protocol), on PORT of 127.0.0.1 and ::1 (default 4532), or on ADDR."),
        QStringLiteral("[ADDR:]PORT"));
    const QCommandLineOption passPhraseOption(
        QStringLiteral("set-pass-phrase"),
        QStringLiteral("Read the pass phrase of an authenticated station from standard input, "
                       "keep it (owner-only) as OrvexLink.key in the settings folder, and exit."));
    QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a picture of each window in DIR."),
                                        QStringLiteral("DIR"));
    screenshotOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption connectOption(QStringLiteral("connect-at-start"),
                                     QStringLiteral("Press the connect button at start."));
    connectOption.setFlags(QCommandLineOption::HiddenFromHelp);

    parser.addOptions({helpOption, versionOption, configDirOption, virtualBoardOption,
                       paddleScriptOption, outputOption, latencyOption, riseFallOption, statsOption,
                       cwdaemonOption, rigctldOption, passPhraseOption, screenshotOption,
                       connectOption, receiveOption, receiveVolumeOption, receiveMuteOption,
                       receiveHangOption});

    CommandLineResult result;
    // Help and version win over a bad argument elsewhere on the line, as users expect.
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(helpOption)) {
        result.action = CommandLineResult::Action::ExitOk;
        // The parser names the program after the path it was started by (or a placeholder
        // before the application object exists); the usage line should say "orvex".
        result.text = parser.helpText();
        const qsizetype lineEnd = result.text.indexOf(QLatin1Char('\n'));
        result.text.replace(
            0, lineEnd, QStringLiteral("Usage: %1 [options]").arg(QLatin1String(kApplicationName)));
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = CommandLineResult::Action::ExitOk;
        result.text = QStringLiteral("%1 %2\n").arg(QLatin1String(kApplicationName),
                                                    QLatin1String(kApplicationVersion));
        return result;
    }
    if (!parsed) {
        // Worded here rather than taken from the parser's errorText(): that one follows Qt's
        // installed translation, and the terminal's lines are in English.
        const QStringList unknown = parser.unknownOptionNames();
        return Refused(unknown.isEmpty()
                           ? QStringLiteral("Missing value after '%1'.").arg(arguments.last())
                           : QStringLiteral("Unknown option '%1'.").arg(unknown.first()));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Refused(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    }

    CommandLineOptions& o = result.options;
    o.configDir = parser.value(configDirOption);
    o.virtualBoard = parser.isSet(virtualBoardOption);
    o.paddleScript = parser.value(paddleScriptOption);
    o.screenshotDir = parser.value(screenshotOption);
    o.connectAtStart = parser.isSet(connectOption);
    o.sidetoneStats = parser.isSet(statsOption);
    o.setPassPhrase = parser.isSet(passPhraseOption);
    if (parser.isSet(outputOption)) o.sidetoneOutput = parser.value(outputOption);
    const auto number = [&](const QCommandLineOption& option, int lo, int hi,
                            std::optional<int>& into) {
        if (!parser.isSet(option)) return true;
        bool ok = false;
        const int v = parser.value(option).toInt(&ok);
        if (!ok || v < lo || v > hi) {
            result = Refused(QStringLiteral("--%1 takes a whole number from %2 to %3")
                                 .arg(option.names().first())
                                 .arg(lo)
                                 .arg(hi));
            return false;
        }
        into = v;
        return true;
    };
    const auto onOff = [&](const QCommandLineOption& option, std::optional<bool>& into) {
        if (!parser.isSet(option)) return true;
        const QString v = parser.value(option);
        if (v != QLatin1String("on") && v != QLatin1String("off")) {
            result = BadValue(QStringLiteral("--%1 takes on or off").arg(option.names().first()));
            return false;
        }
        into = v == QLatin1String("on");
        return true;
    };
    if (!number(latencyOption, kMinLatencyFrames, kMaxLatencyFrames, o.sidetoneLatency) ||
        !number(riseFallOption, 0, kMaxRiseFallMs, o.sidetoneRiseFall) ||
        !number(receiveVolumeOption, 0, 100, o.receiveVolume) ||
        !number(receiveHangOption, 0, kMaxReceiveHangMs, o.receiveHangMs) ||
        !onOff(receiveOption, o.receiveAudio) || !onOff(receiveMuteOption, o.receiveMute))
        return result;
    const auto listen = [&](const QCommandLineOption& option, int defaultPort,
                            std::optional<QString>& into) {
        if (!parser.isSet(option)) return true;
        QString why;
        const QString value = parser.value(option);
        if (!ParseListenAddress(value, defaultPort, &why)) {
            result = BadValue(
                QStringLiteral("--%1 takes [ADDR:]PORT: %2")
                    .arg(option.names().first(), why.isEmpty() ? QStringLiteral("empty") : why));
            return false;
        }
        into = value;
        return true;
    };
    if (!listen(cwdaemonOption, kDefaultCwdaemonPort, o.cwdaemon) ||
        !listen(rigctldOption, kDefaultRigctldPort, o.rigctld))
        return result;
    // An empty folder name would silently mean "the usual folder": say so instead.
    if (parser.isSet(configDirOption) && o.configDir.isEmpty())
        return Refused(QStringLiteral("--config-dir needs a folder"));
    // A file of that name would take no settings file, and every setting would be lost at exit.
    if (const QFileInfo dir(o.configDir); !o.configDir.isEmpty() && dir.exists() && !dir.isDir())
        return Refused(QStringLiteral("--config-dir %1 is not a folder").arg(o.configDir));
    return result;
}

}  // namespace orvex
