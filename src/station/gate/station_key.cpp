#include "station/gate/station_key.h"

#include "domain/link/pass_phrase_file.h"

namespace orvex::station {

Outcome LoadStationKey(const QString& path, StationKey* key, QStringList* warnings) {
    const link::PassPhraseFile file = link::ReadPassPhraseFile(path.toStdString());
    if (!file.ok)
        return Outcome::Failed(
            QStringLiteral("--key-file %1: %2").arg(path, QString::fromStdString(file.error)));
    if (file.othersCanRead)
        warnings->append(QStringLiteral("--key-file %1 can be read by others than its owner "
                                        "(chmod 600 it)")
                             .arg(path));
    if (!link::CryptoReady())
        return Outcome::Failed(
            QStringLiteral("--key-file: the cryptography library could not be started"));
    link::RandomBytes(key->salt, sizeof key->salt);
    if (!link::DerivePassKey(file.phrase, key->salt, key->passKey))
        return Outcome::Failed(
            QStringLiteral("--key-file: the key could not be derived (out of memory)"));
    key->enabled = true;
    return Outcome::Done();
}

}  // namespace orvex::station
