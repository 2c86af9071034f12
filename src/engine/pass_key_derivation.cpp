#include "engine/pass_key_derivation.h"

namespace orvex {

PassKeyDerivation::PassKeyDerivation(Done done, QObject* parent, Derive derive)
    : QObject(parent), done_(std::move(done)), derive_(derive) {}

PassKeyDerivation::~PassKeyDerivation() {
    if (thread_.joinable()) thread_.join();
}

bool PassKeyDerivation::Start(const std::string& phrase, const Salt& salt) {
    if (running_) return false;
    if (thread_.joinable()) thread_.join();
    running_ = true;
    // The destructor joins the thread, so `this` is alive when the result is posted to it.
    thread_ = std::thread([this, phrase, salt, derive = derive_] {
        link::LinkKey key;
        const bool ok = derive(phrase, salt.bytes, key);
        QMetaObject::invokeMethod(
            this,
            [this, phrase, salt, key, ok] {
                running_ = false;
                done_(phrase, salt, key, ok);
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace orvex
