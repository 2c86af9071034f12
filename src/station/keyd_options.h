#pragma once
// orvex-keyd's command line: the options, their defaults, and the checks that refuse a
// combination that cannot work before anything is opened.

#include <QCommandLineParser>
#include <QString>

#include "station/gate/client_gate.h"
#include "station/gate/endpoint.h"
#include "station/lines/serial_lines_output.h"
#include "station/outcome.h"
#include "station/playout/playout_core.h"

namespace orvex::station {

struct KeydOptions {
    Endpoint listen = Endpoint::Ipv4(0x7F000001, 50004);
    GateSettings gate;
    QString portFilePath;  // once listening: the bound port, for whoever started the station
    QString recordPath;    // CSV of received status bytes
    QString edgeLogPath;   // CSV of played edges
    QString keyFilePath;   // pass phrase of the authenticated link; empty: no authentication
    PlayoutSettings playout;
    GuardSettings guard;
    bool serial = false;
    SerialSettings serialSettings;
    bool pttShown = false;  // report PTT changes (a PTT line, a lead or a tail was asked for)
};

// Adds every option to `parser` (help and version included).
void AddKeydOptions(QCommandLineParser& parser);

// Reads the parsed options. Failed for a bad value or a combination that cannot work (a PTT
// lead the playout delay cannot cover, for one); `warnings` gets what is allowed but probably
// not meant.
Outcome ReadKeydOptions(const QCommandLineParser& parser, KeydOptions* options,
                        QStringList* warnings);

// "ADDR:PORT" with a literal IPv4 or IPv6 address ("[::1]:50004"); the port may be 0.
bool ParseListen(const QString& text, Endpoint* endpoint);

}  // namespace orvex::station
