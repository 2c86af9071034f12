// orvex-keyd: the station end of Orvex. Answers the ID handshake, replays the admitted client's
// status bytes on its own cadence behind a playout delay, keys a serial port's DTR/RTS lines
// (or only reports), guards against a stuck key, decodes and records. SIGUSR1 sends "STOP" to
// the client, SIGUSR2 prints the timing scope, SIGINT, SIGTERM and SIGHUP end it; every way out
// releases the lines.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <csignal>

#include "platform/signals/signal_pipe.h"
#include "station/key_server.h"
#include "station/keyd_options.h"
#include "station/lines/serial_lines_output.h"
#include "station/port_file.h"

namespace {

// A crash must not leave the transmitter keyed: release the lines, then die as before.
void OnFatalSignal(int number) {
    orvex::station::SerialLinesOutput::ReleaseAllFromSignal();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

}  // namespace

int main(int argc, char** argv) {
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(s, OnFatalSignal);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvex-keyd"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEX_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The station end of Orvex. Replies \"OK\" to admitted IDs and \"NO\" to others, replays\n"
        "the admitted client's status bytes behind a playout delay, keys the DTR/RTS lines of a\n"
        "serial port or only reports, records and decodes. SIGUSR1 sends \"STOP\" to the client,\n"
        "SIGUSR2 prints the timing scope; SIGINT, SIGTERM and SIGHUP end it cleanly. Every way\n"
        "out releases the key and PTT lines."));
    orvex::station::AddKeydOptions(parser);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // Parsed here rather than by process(), which ends a bad command line with status 1: a bad
    // option, a missing value (--id without an ID) and a stray argument are all status 2, as
    // the man page says, and nothing is opened for them.
    const bool parsed = parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
    if (!parsed || !parser.positionalArguments().isEmpty()) {
        err << "orvex-keyd: "
            << (parsed ? QStringLiteral("unexpected argument '%1'")
                             .arg(parser.positionalArguments().first())
                       : parser.errorText())
            << Qt::endl
            << "Try 'orvex-keyd --help' for the options." << Qt::endl;
        return 2;
    }

    orvex::station::KeydOptions options;
    QStringList warnings;
    if (const auto read = orvex::station::ReadKeydOptions(parser, &options, &warnings); !read.ok) {
        err << "orvex-keyd: " << read.error << Qt::endl;
        return 2;
    }
    for (const QString& w : warnings) err << "orvex-keyd: warning: " << w << Qt::endl;

    orvex::station::KeyServer server(options, out);
    if (const orvex::station::Outcome opened = server.Open(); !opened.ok) {
        err << "orvex-keyd: " << opened.error << Qt::endl;
        return 1;
    }

    int exitCode = 0;
    orvex::SignalPipe signalPipe({SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2});
    QObject::connect(&signalPipe, &orvex::SignalPipe::received, &app, [&server](int number) {
        if (number == SIGUSR1) {
            server.SendStop();
        } else if (number == SIGUSR2) {
            server.PrintScope();
        } else {
            QCoreApplication::quit();
        }
    });
    QObject::connect(&server, &orvex::station::KeyServer::outputFailed, &app, [&exitCode] {
        exitCode = 1;
        QCoreApplication::quit();
    });

    out << "listening on " << server.LocalEndpoint() << Qt::endl;
    if (!options.portFilePath.isEmpty()) {
        const orvex::station::Outcome written =
            orvex::station::WritePortFile(options.portFilePath, server.LocalPort());
        if (!written.ok) {
            err << "orvex-keyd: " << written.error << Qt::endl;
            server.Finish();
            return 1;
        }
    }
    const int rc = QCoreApplication::exec();
    server.Finish();
    return rc != 0 ? rc : exitCode;
}
