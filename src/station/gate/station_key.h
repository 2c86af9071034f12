#pragma once
// The station's side of an authenticated link: the pass key derived once at start from the
// pass phrase of --key-file and a salt drawn for this run. Every admitted client's session key
// is derived from it and the session's nonce (link_auth.h).

#include <QString>
#include <QStringList>
#include <cstdint>

#include "domain/link/link_auth.h"
#include "station/outcome.h"

namespace orvex::station {

struct StationKey {
    bool enabled = false;
    std::uint8_t salt[link::kSaltSize] = {};
    link::LinkKey passKey;
};

// Reads the pass phrase from `path` and derives the pass key under a fresh salt. Failed when the
// file cannot be used; `warnings` gets a file that others may read.
Outcome LoadStationKey(const QString& path, StationKey* key, QStringList* warnings);

}  // namespace orvex::station
