#include "station/gate/client_gate.h"

#include <algorithm>
#include <cstring>

namespace orvex::station {

namespace {

bool IsPrintableAscii(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] < link::kIdFirstByte || bytes[i] > link::kIdLastByte) return false;
    }
    return true;
}

}  // namespace

ClientGate::ClientGate(GateSettings settings) : settings_(std::move(settings)) {}

bool ClientGate::IdAllowed(const std::uint8_t* bytes, std::size_t size) const {
    if (settings_.ids.empty()) return true;
    for (const std::string& id : settings_.ids) {
        if (id.size() == size && std::memcmp(id.data(), bytes, size) == 0) return true;
    }
    return false;
}

bool ClientGate::StrayStopDue(const Endpoint& from, std::int64_t nowNs) {
    for (StrayEntry& entry : strays_) {
        if (entry.address.IsSet() && entry.address.SameAddress(from)) {
            if (nowNs - entry.lastStopNs < kStrayStopIntervalNs) return false;
            entry.lastStopNs = nowNs;
            return true;
        }
    }
    // A new address: a free entry, else the one whose last STOP is oldest.
    StrayEntry* victim = nullptr;
    for (StrayEntry& entry : strays_) {
        if (!entry.address.IsSet()) {
            victim = &entry;
            break;
        }
    }
    if (!victim) {
        victim = &*std::min_element(
            strays_.begin(), strays_.end(),
            [](const StrayEntry& a, const StrayEntry& b) { return a.lastStopNs < b.lastStopNs; });
    }
    victim->address = from;
    victim->address.port = 0;
    victim->lastStopNs = nowNs;
    return true;
}

bool ClientGate::OfferDue(std::int64_t nowNs) {
    if (extendedSeen_ || offersSent_ >= kMaxOffers) return false;
    if (offersSent_ > 0 && nowNs - lastOfferNs_ < kOfferRepeatNs) return false;
    ++offersSent_;
    ++counts_.offers;
    lastOfferNs_ = nowNs;
    return true;
}

GateDecision ClientGate::FromOther(const Endpoint& from, std::int64_t nowNs, GateDecision d) {
    // The client being stopped still streams for a moment: its datagrams are dropped quietly.
    if (stopping_.client.IsSet() && from == stopping_.client) {
        ++counts_.stoppingDropped;
        stopping_.sawStatus = true;
        d.kind = DatagramKind::Stopping;
        return d;
    }
    ++counts_.strays;
    d.kind = DatagramKind::Stray;
    if (StrayStopDue(from, nowNs)) {
        ++counts_.strayStops;
        d.reply = Reply::Stop;
    }
    return d;
}

GateDecision ClientGate::Unauthenticated(std::int64_t nowNs, GateDecision d) {
    ++counts_.unauthenticated;
    d.kind = DatagramKind::Unauthenticated;
    d.play = false;
    d.offer = false;
    d.reply = Reply::Stop;
    ++counts_.stopDatagrams;
    stopping_ = Stopping{admitted_, nowNs, nowNs, false};
    admitted_ = Endpoint{};
    return d;
}

GateDecision ClientGate::OnLinkMessage(const std::uint8_t* bytes, std::size_t size,
                                       const Endpoint& from, std::int64_t nowNs, bool fromClient,
                                       GateDecision d) {
    if (!fromClient) return FromOther(from, nowNs, d);
    // Never offered, or not a valid status datagram: nothing of it is played. The next
    // datagram carries the same ticks again.
    if (offersSent_ == 0 || size > link::kMaxMessageSize ||
        link::DecodeStatus(bytes, size, d.extended) != link::DecodeResult::Ok) {
        ++counts_.bad;
        d.kind = DatagramKind::Bad;
        d.bad = size > link::kMaxMessageSize ? BadReason::Oversize : BadReason::Garbage;
        return d;
    }
    if (settings_.authenticate) {
        if (!d.extended.hasMac || !link::Verify(sessionKey_, bytes, size)) {
            if (!proven_) return Unauthenticated(nowNs, d);
            ++counts_.forged;
            d.kind = DatagramKind::Forged;
            return d;
        }
        if (!replay_.Accept(d.extended.sequence)) {
            ++counts_.replayed;
            d.kind = DatagramKind::Replayed;
            return d;
        }
        proven_ = true;
    }
    ++counts_.extended;
    d.kind = DatagramKind::Extended;
    d.extendedStarts = !extendedSeen_;
    extendedSeen_ = true;
    return d;
}

GateDecision ClientGate::OnDatagram(const std::uint8_t* bytes, std::size_t size,
                                    const Endpoint& from, std::int64_t nowNs) {
    ++counts_.datagrams;
    GateDecision d;
    const bool fromClient = admitted_.IsSet() && from == admitted_;
    if (fromClient) admittedSeenNs_ = nowNs;

    auto bad = [&](BadReason reason) {
        ++counts_.bad;
        d.kind = DatagramKind::Bad;
        d.bad = reason;
        // Malformed input from the client that holds the key takes its slot as key up (on the
        // design's stream: on the extended one, the next datagram repeats the slot's tick).
        d.play = fromClient && !extendedSeen_ && !settings_.authenticate;
        d.playStatus = 0;
        return d;
    };

    // An empty datagram from anyone else is the ID datagram of an empty ID (a client whose ID
    // field is empty sends just that): it is answered as any other ID, so the client is not
    // left waiting for a reply that never comes. From the admitted client it is malformed.
    if (size == 0 && fromClient) return bad(BadReason::Empty);
    if (size >= 2 && bytes[0] == link::kMagic0 && bytes[1] == link::kMagic1)
        return OnLinkMessage(bytes, size, from, nowNs, fromClient, d);
    if (size > kMaxIdBytes) return bad(BadReason::Oversize);
    if (size == 1) {
        const std::uint8_t status = bytes[0];
        if (!link::IsStatusByte(status)) return bad(BadReason::Garbage);
        if (fromClient) {
            ++counts_.statusBytes;
            d.kind = DatagramKind::Status;
            // Once the client keys on the extended stream, a design byte of it (one that was
            // overtaken, say) would key out of turn.
            d.play = !extendedSeen_ && !settings_.authenticate;
            d.playStatus = status;
            d.offer = OfferDue(nowNs);
            // With a key, a client still on design bytes once every offer has had its second
            // has not taken the authenticated extension: it cannot key here.
            if (settings_.authenticate && !extendedSeen_ && !d.offer && offersSent_ >= kMaxOffers &&
                nowNs - lastOfferNs_ >= kOfferRepeatNs)
                return Unauthenticated(nowNs, d);
            return d;
        }
        return FromOther(from, nowNs, d);
    }
    if (!IsPrintableAscii(bytes, size)) return bad(BadReason::Garbage);

    ++counts_.ids;
    d.kind = DatagramKind::Id;
    if (settings_.silent) {
        d.id = IdOutcome::Silent;
        return d;
    }
    if (!IdAllowed(bytes, size)) {
        ++counts_.refused;
        d.id = IdOutcome::Refused;
        d.reply = Reply::No;
        return d;
    }
    if (admitted_.IsSet() && !fromClient && nowNs - admittedSeenNs_ < kActiveWindowNs) {
        ++counts_.refused;
        ++counts_.busy;
        d.id = IdOutcome::Busy;
        d.reply = Reply::No;
        return d;
    }
    ++counts_.admitted;
    admitted_ = from;
    admittedSeenNs_ = nowNs;
    offersSent_ = 0;
    extendedSeen_ = false;
    proven_ = false;
    replay_.Reset();
    sessionKey_ = link::LinkKey{};
    if (stopping_.client.IsSet() && from == stopping_.client) stopping_ = Stopping{};
    d.id = IdOutcome::Admitted;
    d.reply = Reply::Ok;
    d.sessionStarts = true;
    return d;
}

Endpoint ClientGate::RequestStop(std::int64_t nowNs) {
    if (!admitted_.IsSet()) return Endpoint{};
    ++counts_.stops;
    ++counts_.stopDatagrams;
    stopping_ = Stopping{admitted_, nowNs, nowNs, false};
    const Endpoint client = admitted_;
    admitted_ = Endpoint{};
    return client;
}

std::int64_t ClientGate::NextTimerNs() const {
    if (!stopping_.client.IsSet()) return kNever;
    return stopping_.lastStopNs + kStopRepeatNs;
}

Endpoint ClientGate::OnTimer(std::int64_t nowNs) {
    if (!stopping_.client.IsSet() || nowNs < NextTimerNs()) return Endpoint{};
    // The stream has stopped (nothing since the last STOP), or it is time to give up.
    if (!stopping_.sawStatus || nowNs - stopping_.sinceNs >= kStopRepeatForNs) {
        stopping_ = Stopping{};
        return Endpoint{};
    }
    stopping_.sawStatus = false;
    stopping_.lastStopNs = nowNs;
    ++counts_.stopDatagrams;
    return stopping_.client;
}

}  // namespace orvex::station
