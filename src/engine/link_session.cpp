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
        TakeAudio(offer.audio);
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
    TakeAudio(offer.audio);
    return OfferVerdict::Take;
}

void LinkSession::TakeAudio(bool offered) {
    audioOffered_ = offered;
    frames_.Reset();
    audioRequests_ = 0;
}

bool LinkSession::Audio(const std::uint8_t* bytes, std::size_t size, link::AudioFrame& out) {
    if (!active_ || !audioOffered_) return false;
    if (link::DecodeAudio(bytes, size, out) != link::DecodeResult::Ok) return false;
    if (out.hasMac != authenticated_) return false;
    if (authenticated_ && !link::Verify(sessionKey_, bytes, size)) return false;
    return frames_.Accept(out.sequence);
}

std::size_t LinkSession::AudioRequest(bool want, std::uint8_t* out, std::size_t capacity) {
    if (!active_) return 0;
    const link::AudioRequest request{++audioRequests_, want, authenticated_};
    const std::size_t n = link::EncodeAudioRequest(request, authenticated_, out, capacity);
    if (n != 0 && authenticated_) link::Sign(sessionKey_, out, n);
    return n;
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
    TakeAudio(false);
}

}  // namespace orvex
