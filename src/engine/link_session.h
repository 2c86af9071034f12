#pragma once
// Orvex's side of one extended-link session with the station (docs/extended-link.md): which
// offers it takes, and which reports and stops it believes.
//
// Without a pass phrase only an offer without a MAC is taken, and the session's reports and
// stops carry none. With a pass phrase an offer with a MAC is taken only when its MAC is right
// under the session key derived from the pass phrase, the station's salt and the offer's nonce;
// from then on every report and stop must carry a right MAC (reports also a number not seen
// before), and a plain "STOP", which anyone who sees the addresses could send, is no longer
// believed. An offer without a MAC is still taken with a pass phrase: the station simply has no
// key, and the operator's keying goes as it always did.
//
// Deriving the pass key is slow on purpose (Argon2id), so it is not done here: Offer() says
// which salt it needs, the caller derives it away from this thread and hands it back with
// SetPassKey(); the last one is kept, and the station keeps its salt for as long as it runs.
//
// Pure: no socket, no thread, no clock.

#include <cstdint>
#include <optional>
#include <string>

#include "domain/link/link_auth.h"
#include "domain/link/link_messages.h"
#include "engine/offer_refusal.h"

namespace orvex {

class LinkSession {
public:
    enum class OfferVerdict {
        Take,         // switch to the extended stream (Authenticated() tells how)
        NeedPassKey,  // authenticated offer: derive the pass key for PendingSalt() first
        Ignore,       // not an offer this side can take (malformed, no pass phrase, wrong MAC)
    };

    // The operator's pass phrase; empty: none. A new one forgets the derived pass key.
    void SetPassPhrase(const std::string& phrase);
    const std::string& PassPhrase() const { return passPhrase_; }

    // An offer of `size` bytes as received.
    OfferVerdict Offer(const std::uint8_t* bytes, std::size_t size);
    // Why the last offer was ignored (None when it was not, or was malformed).
    OfferRefusal LastRefusal() const { return lastRefusal_; }
    const std::uint8_t (&PendingSalt() const)[link::kSaltSize] { return pendingSalt_; }
    // The pass key for `salt`, derived from the present pass phrase.
    void SetPassKey(const std::uint8_t (&salt)[link::kSaltSize], const link::LinkKey& key);

    // The session taken by the last Take; reports and stops are judged against it.
    bool Authenticated() const { return authenticated_; }
    const link::LinkKey& SessionKey() const { return sessionKey_; }
    // A report of the session (plain or detailed), or nothing when it is malformed, forged,
    // replayed or not newer than the last one taken (the station sends each report twice
    // under one number, the detailed form first).
    std::optional<link::LinkReport> Report(const std::uint8_t* bytes, std::size_t size);
    // True when these bytes are the station's stop of this session.
    bool Stop(const std::uint8_t* bytes, std::size_t size) const;
    // A plain "STOP" counts only outside an authenticated session.
    bool PlainStopCounts() const { return !authenticated_; }

    // The connection ended: the next offer starts a new session. The pass key is kept.
    void End();

private:
    std::string passPhrase_;
    OfferRefusal lastRefusal_ = OfferRefusal::None;
    bool passKeyKnown_ = false;
    std::uint8_t passKeySalt_[link::kSaltSize] = {};
    link::LinkKey passKey_;
    std::uint8_t pendingSalt_[link::kSaltSize] = {};

    bool active_ = false;
    bool authenticated_ = false;
    std::uint8_t nonce_[link::kNonceSize] = {};
    link::LinkKey sessionKey_;
    link::ReplayWindow reports_;
    std::uint32_t lastReport_ = 0;  // the number of the last report taken
};

}  // namespace orvex
