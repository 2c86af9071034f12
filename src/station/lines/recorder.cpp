#include "station/lines/recorder.h"

namespace orvex::station {

Outcome Recorder::Open(const QString& path) {
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Outcome::Failed(path + QStringLiteral(": ") + file_.errorString());
    return Outcome::Done();
}

void Recorder::WriteLine(const char* line, int length) {
    if (!file_.isOpen()) return;
    file_.write(line, length);
    file_.flush();
}

}  // namespace orvex::station
