#include "engine/link_session.h"

#include <cstring>

namespace orvex {

void LinkSession::SetPassPhrase(const std::string& phrase) {
    if (phrase == passPhrase_) return;
    passPhrase_ = phrase;
    passKeyKnown_ = false;
    passKey_ = link::LinkKey{};
}

LinkSession::OfferVerdict LinkSession::Offer(const std::uint8_t* bytes, std::size_t size) {
    lastRefusal_ = OfferRefusal::None;
    link::Offer offer;
    if (link::DecodeOffer(bytes, size, offer) != link::DecodeResult::Ok)
        return OfferVerdict::Ignore;
    if (!offer.hasMac) {
        active_ = true;
        authenticated_ = false;
        std::memcpy(nonce_, offer.nonce, sizeof nonce_);
        reports_.Reset();
        lastReport_ = 0;
        return OfferVerdict::Take;
    }
    // The station authenticates: without the pass phrase this side cannot take part (the
    // station then answers the one-byte stream with "STOP").
    if (passPhrase_.empty()) {
        lastRefusal_ = OfferRefusal::NoPassPhrase;
        return OfferVerdict::Ignore;
    }
    if (!passKeyKnown_ || std::memcmp(passKeySalt_, offer.salt, sizeof passKeySalt_) != 0) {
        std::memcpy(pendingSalt_, offer.salt, sizeof pendingSalt_);
        return OfferVerdict::NeedPassKey;
    }
    link::LinkKey sessionKey;
    link::DeriveSessionKey(passKey_, offer.nonce, sessionKey);
    // A wrong MAC: another pass phrase at the station, or a forgery. Either way, no session.
    if (!link::Verify(sessionKey, bytes, size)) {
        lastRefusal_ = OfferRefusal::WrongMac;
        return OfferVerdict::Ignore;
    }
    active_ = true;
    authenticated_ = true;
    sessionKey_ = sessionKey;
    std::memcpy(nonce_, offer.nonce, sizeof nonce_);
    reports_.Reset();
    lastReport_ = 0;
    return OfferVerdict::Take;
}

void LinkSession::SetPassKey(const std::uint8_t (&salt)[link::kSaltSize],
                             const link::LinkKey& key) {
    std::memcpy(passKeySalt_, salt, sizeof passKeySalt_);
    passKey_ = key;
    passKeyKnown_ = true;
}

std::optional<link::LinkReport> LinkSession::Report(const std::uint8_t* bytes, std::size_t size) {
    if (!active_) return std::nullopt;
    link::LinkReport report;
    if (link::DecodeReport(bytes, size, report) != link::DecodeResult::Ok) return std::nullopt;
    if (report.hasMac != authenticated_) return std::nullopt;
    if (authenticated_) {
        if (!link::Verify(sessionKey_, bytes, size)) return std::nullopt;
        if (!reports_.Accept(report.sequence)) return std::nullopt;
    } else if (report.sequence <= lastReport_) {
        // The plain twin of a detailed report already taken, or one overtaken.
        return std::nullopt;
    }
    lastReport_ = report.sequence;
    return report;
}

bool LinkSession::Stop(const std::uint8_t* bytes, std::size_t size) const {
    if (!active_) return false;
    link::StopMessage stop;
    if (link::DecodeStop(bytes, size, stop) != link::DecodeResult::Ok) return false;
    if (std::memcmp(stop.nonce, nonce_, sizeof nonce_) != 0) return false;
    if (!authenticated_) return !stop.hasMac;
    return stop.hasMac && link::Verify(sessionKey_, bytes, size);
}

void LinkSession::End() {
    active_ = false;
    authenticated_ = false;
    sessionKey_ = link::LinkKey{};
    std::memset(nonce_, 0, sizeof nonce_);
    reports_.Reset();
    lastReport_ = 0;
}

}  // namespace orvex
