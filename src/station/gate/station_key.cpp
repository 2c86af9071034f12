#include "station/gate/station_key.h"

#include "domain/link/pass_phrase_file.h"

namespace orvex::station {

bool LoadStationKey(const QString& path, StationKey* key, QString* error, QStringList* warnings) {
    const link::PassPhraseFile file = link::ReadPassPhraseFile(path.toStdString());
    if (!file.ok) {
        *error = QStringLiteral("--key-file %1: %2").arg(path, QString::fromStdString(file.error));
        return false;
    }
    if (file.othersCanRead)
        warnings->append(QStringLiteral("--key-file %1 can be read by others than its owner "
                                        "(chmod 600 it)")
                             .arg(path));
    if (!link::CryptoReady()) {
        *error = QStringLiteral("--key-file: the cryptography library could not be started");
        return false;
    }
    link::RandomBytes(key->salt, sizeof key->salt);
    if (!link::DerivePassKey(file.phrase, key->salt, key->passKey)) {
        *error = QStringLiteral("--key-file: the key could not be derived (out of memory)");
        return false;
    }
    key->enabled = true;
    return true;
}

}  // namespace orvex::station
