#pragma once
// What a step of setting the station up came to: done, or the one line that says why not.
// Every step returns one (opening the records, the key file, the socket, the serial port, the
// threads, the port file) and nothing below main() writes an error to the terminal: main alone
// decides what reaches it, as "orvex-keyd: <error>". Event loop only.

#include <QString>
#include <utility>

namespace orvex::station {

struct Outcome {
    bool ok = true;
    QString error;  // set when !ok: what could not be done and why, without the program's name

    static Outcome Done() { return {}; }
    static Outcome Failed(QString why) { return {false, std::move(why)}; }
};

}  // namespace orvex::station
