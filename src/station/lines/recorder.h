#pragma once
// A CSV record written line by line: each line is flushed at once, so a reader sees it while
// the server still runs. Used on the event loop only.

#include <QFile>
#include <QString>
#include <QtGlobal>

#include "station/outcome.h"

namespace orvex::station {

class Recorder {
public:
    // Creates (or truncates) the file. Failed ("<path>: <reason>") when it cannot be written.
    Outcome Open(const QString& path);
    bool IsOpen() const { return file_.isOpen(); }
    void WriteLine(const char* line, int length);
    void Close() { file_.close(); }

private:
    QFile file_;
};

}  // namespace orvex::station
