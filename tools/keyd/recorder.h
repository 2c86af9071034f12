#pragma once
// The status-byte record: one CSV line per status byte, "<arrival time in µs>,<byte>".

#include <QFile>
#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace orvex::keyd {

class Recorder {
public:
    // Creates (or truncates) the file. False with `error` set when it cannot be written.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const { return file_.isOpen(); }
    // Each line is flushed at once so a reader sees it while the server still runs.
    void Record(qint64 timeUs, uint8_t status);
    void Close() { file_.close(); }

private:
    QFile file_;
};

}  // namespace orvex::keyd
