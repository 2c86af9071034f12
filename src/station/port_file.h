#pragma once
// --port-file: the UDP port orvex-keyd bound, written for whoever started it (a script, a test,
// a benchmark) so that it never has to read the port out of the report. Written once, by main
// on the event loop, after the "listening on" line.
//
// The file holds the port in decimal and a newline ("50004\n"). It is replaced atomically (a
// temporary file beside it, then a rename), so a reader that sees the file sees all of it.

#include <QString>
#include <QtGlobal>

#include "station/outcome.h"

namespace orvex::station {

Outcome WritePortFile(const QString& path, quint16 port);

}  // namespace orvex::station
