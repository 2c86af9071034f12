#include "engine/link_handshake.h"

namespace orvex {

LinkHandshake::Action LinkHandshake::Begin(bool addressKnown) {
    if (addressKnown) return Action::SendId;
    phase_ = Phase::AwaitingAddress;
    return Action::None;
}

LinkHandshake::Action LinkHandshake::AddressLookedUp(bool found) {
    if (phase_ != Phase::AwaitingAddress) return Action::None;
    return Finish(found ? Action::SendId : Action::Fail);
}

void LinkHandshake::IdSent(std::int64_t nowMs) {
    phase_ = Phase::AwaitingReply;
    deadlineMs_ = nowMs + timeoutMs_;
}

LinkHandshake::Action LinkHandshake::Reply(ServerDatagram reply) {
    if (phase_ != Phase::AwaitingReply) return Action::None;
    switch (reply) {
        case ServerDatagram::Dropped:
            return Action::None;  // not the server: not a reply
        case ServerDatagram::Admitted:
            return Finish(Action::Admit);
        case ServerDatagram::Refused:
            return Finish(Action::Refuse);
        case ServerDatagram::BadReply:
        case ServerDatagram::Stop:
        case ServerDatagram::Link:
            break;
    }
    return Finish(Action::Fail);
}

LinkHandshake::Action LinkHandshake::Tick(std::int64_t nowMs) {
    if (phase_ != Phase::AwaitingReply || nowMs < deadlineMs_) return Action::None;
    return Finish(Action::Fail);
}

LinkHandshake::Action LinkHandshake::TargetChanged() {
    if (phase_ == Phase::Idle) return Action::None;
    return Finish(Action::Fail);
}

std::int64_t LinkHandshake::RemainingMs(std::int64_t nowMs) const {
    if (phase_ != Phase::AwaitingReply || nowMs >= deadlineMs_) return 0;
    return deadlineMs_ - nowMs;
}

}  // namespace orvex
