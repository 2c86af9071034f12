#include "station/port_file.h"

#include <QByteArray>
#include <QSaveFile>

namespace orvex::station {

Outcome WritePortFile(const QString& path, quint16 port) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Outcome::Failed(path + ": " + file.errorString());
    const QByteArray text = QByteArray::number(port) + '\n';
    if (file.write(text) != text.size() || !file.commit())
        return Outcome::Failed(path + ": " + file.errorString());
    return Outcome::Done();
}

}  // namespace orvex::station
