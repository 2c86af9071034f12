#include "station/lines/recorder.h"

namespace orvex::station {

bool Recorder::Open(const QString& path, QString* error) {
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file_.errorString();
        return false;
    }
    return true;
}

void Recorder::WriteLine(const char* line, int length) {
    if (!file_.isOpen()) return;
    file_.write(line, length);
    file_.flush();
}

}  // namespace orvex::station
