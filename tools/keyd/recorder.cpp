#include "recorder.h"

#include <cstdio>

namespace orvex::keyd {

bool Recorder::Open(const QString& path, QString* error) {
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file_.errorString();
        return false;
    }
    return true;
}

void Recorder::Record(qint64 timeUs, uint8_t status) {
    if (!file_.isOpen()) return;
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%lld,%u\n", static_cast<long long>(timeUs),
                                static_cast<unsigned>(status));
    file_.write(line, n);
    file_.flush();
}

}  // namespace orvex::keyd
