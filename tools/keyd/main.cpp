// orvex-keyd: the reference keying server. Answers Orvex's ID handshake, receives its status
// bytes, prints key transitions and the decoded Morse text, records the bytes, and sends
// "STOP" on SIGUSR1. Used by the tests, the demo and timing measurements.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <csignal>
#include <cstdio>

#include "key_server.h"
#include "signal_pipe.h"

namespace {

// "ADDR:PORT" with a literal address; the port may be 0 to let the system choose.
bool ParseListen(const QString& text, QHostAddress* address, quint16* port) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok, 10);
    if (!ok || value > 65535 || !address->setAddress(host)) return false;
    *port = static_cast<quint16>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvex-keyd"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEX_KEYD_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reference keying server for Orvex. Replies \"OK\" to admitted IDs and \"NO\" to others,\n"
        "records and decodes the status bytes, sends \"STOP\" to the admitted client on SIGUSR1,\n"
        "exits cleanly on SIGINT and SIGTERM."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("UDP address and port (default 127.0.0.1:50004; port 0 picks one)."),
        QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:50004"));
    const QCommandLineOption idOption(
        QStringLiteral("id"),
        QStringLiteral("Admit this ID (repeatable). Without any, every ID is admitted."),
        QStringLiteral("ID"));
    const QCommandLineOption silentOption(QStringLiteral("silent"),
                                          QStringLiteral("Never answer an ID."));
    const QCommandLineOption recordOption(
        QStringLiteral("record"),
        QStringLiteral("Write one CSV line per status byte: arrival time in µs, byte."),
        QStringLiteral("FILE"));
    parser.addOptions({listenOption, idOption, silentOption, recordOption});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);

    orvex::keyd::ServerOptions options;
    if (!ParseListen(parser.value(listenOption), &options.address, &options.port)) {
        err << "orvex-keyd: bad --listen value: " << parser.value(listenOption) << Qt::endl;
        return 2;
    }
    options.ids = parser.values(idOption);
    options.silent = parser.isSet(silentOption);
    options.recordPath = parser.value(recordOption);

    orvex::keyd::KeyServer server(options, out);
    QString error;
    if (!server.Open(&error)) {
        err << "orvex-keyd: " << error << Qt::endl;
        return 1;
    }

    orvex::keyd::SignalPipe signalPipe({SIGINT, SIGTERM, SIGUSR1});
    QObject::connect(&signalPipe, &orvex::keyd::SignalPipe::received, &app, [&server](int number) {
        if (number == SIGUSR1) {
            server.SendStop();
        } else {
            QCoreApplication::quit();
        }
    });

    out << "listening on " << server.LocalAddress().toString() << ':' << server.LocalPort()
        << Qt::endl;
    const int rc = QCoreApplication::exec();
    server.PrintSummary();
    return rc;
}
