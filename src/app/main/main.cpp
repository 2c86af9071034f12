// orvex: the keying client. Reads the command line, then starts the three windows.

#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "app/command_line.h"
#include "app/no_display.h"
#include "app/orvex_application.h"
#include "app/pass_phrase_command.h"
#include "app/qt_translations.h"
#include "app/terminal_log.h"
#include "domain/files/ini_update.h"
#include "platform/audio/chosen_output.h"
#include "platform/audio/quiet_audio_probe.h"
#include "platform/audio/single_tone.h"

namespace {

// Prints the parser's answer and gives the exit code, or -1 to go on.
int Answer(const orvex::CommandLineResult& result) {
    using Action = orvex::CommandLineResult::Action;
    switch (result.action) {
        case Action::ExitOk:
            std::fputs(qPrintable(result.text), stdout);
            return 0;
        case Action::ExitError:
            std::fputs(qPrintable(result.text), stderr);
            return 2;
        case Action::Run:
            break;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // The whole command line first, without a GUI (Qt's own options set aside): --help and
    // --version must work on a machine with no display, and a bad option is named before
    // anything else is tried.
    QStringList raw;
    for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    const orvex::CommandLineResult early = orvex::ParseCommandLine(orvex::WithoutQtOptions(raw));
    if (early.action != orvex::CommandLineResult::Action::Run) return Answer(early);
    if (early.action == orvex::CommandLineResult::Action::Run && early.options.setPassPhrase)
        return orvex::SetPassPhraseCommand(argc, argv, early.options.configDir);

    // Before any thread exists: it sets a variable of the environment.
    orvex::KeepJackServerStopped();
    // The settings file is read later, once the settings folder is known: the command line's
    // block size, or the default one.
    orvex::AskSoundServersForSmallBlocks(early.options.sidetoneLatency.value_or(64), 48000);

    // The engine's lines for the terminal, from the first one on.
    orvex::InstallTerminalLog();
    // No window system to be found is one line and exit code 1, not Qt's abort.
    orvex::ExitCleanlyWithoutDisplay();
    QApplication app(argc, argv);
    orvex::DisplayFound();
    QApplication::setApplicationName(QLatin1String(orvex::kApplicationName));
    QApplication::setApplicationVersion(QLatin1String(orvex::kApplicationVersion));
    // The main window decides when the program ends, not the last window standing.
    QApplication::setQuitOnLastWindowClosed(false);

    // Parsed again now that Qt has taken its own options (-platform, -display ...) out.
    const orvex::CommandLineResult result = orvex::ParseCommandLine(QApplication::arguments());
    if (const int rc = Answer(result); rc >= 0) return rc;
    // Before the first window: Qt's own texts in the windows' language. After the command line,
    // whose answers stay in English with the other lines of the terminal.
    orvex::InstallQtJapanese(app);
    if (!result.options.paddleScript.isEmpty() && !result.options.virtualBoard)
        std::fputs("orvex: --paddle-script drives only the virtual board (--virtual-board)\n",
                   stderr);

    // A window's settings that do not reach the disk (read-only folder, full disk) are one line
    // here; the program goes on, and ends, as it would have.
    orvex::SetIniSaveFailureHandler([](const QString& path, const QString& reason) {
        std::fprintf(stderr, "orvex: settings not saved to %s: %s\n", qPrintable(path),
                     qPrintable(reason));
    });

    orvex::OrvexApplication orvex(result.options);
    QObject::connect(&orvex, &orvex::OrvexApplication::mainWindowClosed, &app,
                     &QCoreApplication::quit);
    orvex.Start();
    const int rc = QApplication::exec();
    // The engine has closed the tone by now: its counts are final.
    const orvex::Sidetone& tone = orvex::SingleTone();
    if (result.options.sidetoneStats || tone.LateEdges() > 0 || tone.DroppedEdges() > 0)
        std::fprintf(stderr, "orvex-sidetone: %llu edges late for their sample, %llu dropped\n",
                     static_cast<unsigned long long>(tone.LateEdges()),
                     static_cast<unsigned long long>(tone.DroppedEdges()));
    return rc;
}
