#pragma once
// Derives the pass key of an authenticated extended link away from the engine thread: Argon2id
// takes a good part of a second on purpose, and that thread runs the link's timers and the
// operator's buttons. One derivation at a time; the result is handed back on the object's own
// thread (derived), with the phrase and salt it was made from, so that the caller can tell a
// key made for a pass phrase that has changed meanwhile. Engine thread only.

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "domain/link/link_auth.h"

namespace orvex {

class PassKeyDerivation : public QObject {
    Q_OBJECT
public:
    struct Salt {
        std::uint8_t bytes[link::kSaltSize];
    };
    // `key` is valid only when `ok` (false: the derivation ran out of memory).
    using Done = std::function<void(const std::string& phrase, const Salt& salt,
                                    const link::LinkKey& key, bool ok)>;

    // How a key is made; link::DerivePassKey but where a test makes it fail.
    using Derive = bool (*)(const std::string& phrase, const std::uint8_t (&salt)[link::kSaltSize],
                            link::LinkKey& out);

    explicit PassKeyDerivation(Done done, QObject* parent = nullptr,
                               Derive derive = &link::DerivePassKey);
    // Waits for a running derivation: its result is posted to this object.
    ~PassKeyDerivation() override;

    // Starts a derivation unless one is running (false then: the caller asks again later).
    bool Start(const std::string& phrase, const Salt& salt);
    bool Running() const { return running_; }

private:
    Done done_;
    Derive derive_;
    std::thread thread_;
    bool running_ = false;
};

}  // namespace orvex
