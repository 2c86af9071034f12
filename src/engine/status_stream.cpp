#include "engine/status_stream.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "domain/keyer/sw_info.h"

namespace orvex {

void StatusStream::Retarget(const SendTarget& target) {
    if (target.extended && !target_.extended) {
        started_ = false;
        tick_ = 0;
        std::memset(history_, 0, sizeof history_);
    }
    if (target.fd >= 0 && target_.fd < 0) quiet_ = false;
    target_ = target;
}

void StatusStream::BeginTick(std::uint8_t swInfo) {
    if (started_) {
        ++tick_;
    } else {
        started_ = true;
        tick_ = 0;
    }
    history_[tick_ % kHistoryRing] = StatusByte(swInfo, false);
}

void StatusStream::Record(std::uint8_t byte) {
    if (target_.extended && started_) history_[tick_ % kHistoryRing] = byte;
}

void StatusStream::SendStatus(std::uint8_t byte) {
    Record(byte);
    if (!readySend_.load()) return;
    Send(byte);
}

void StatusStream::FlushRequested() {
    if (!sendRequested_) return;
    // A switch click on the extended stream: this tick's datagram goes out even while the
    // stream is paused, so the switches reach the station as they did with one byte.
    if (target_.extended && started_) Send(history_[tick_ % kHistoryRing]);
    sendRequested_ = false;
}

void StatusStream::Send(std::uint8_t byte) {
    if (target_.fd < 0 || quiet_) return;
    if (!target_.resolved) {
        if (target_.lookupDue) lookupWanted_.store(true);
        return;
    }
    sendRequested_ = false;
    const void* bytes = &byte;
    std::size_t size = 1;
    std::uint8_t datagram[link::kMaxStatusSize];
    if (target_.extended && started_) {
        // This tick and the ones before it: a datagram lost on the way is rebuilt by the next.
        link::StatusDatagram d;
        d.count = link::kDefaultHistory;
        d.tickMicros = target_.tickMicros;
        d.sequence = tick_;
        for (int i = 0; i < d.count; ++i) {
            const std::uint64_t back = static_cast<std::uint64_t>(d.count - 1 - i);
            d.history[i] = back > tick_ ? 0 : history_[(tick_ - back) % kHistoryRing];
        }
        size = link::EncodeStatus(d, target_.authenticated, datagram, sizeof datagram);
        if (target_.authenticated && size > 0) link::Sign(target_.key, datagram, size);
        bytes = datagram;
    }
    ssize_t n = -1;
    // An earlier datagram's "port unreachable" fails one send (the link's control thread shows
    // it); this datagram has not gone yet, so it is sent again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        n = ::sendto(target_.fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&target_.address), sizeof target_.address);
        if (n >= 0 || errno != ECONNREFUSED) break;
    }
    if (n == static_cast<ssize_t>(size) && size > 0) {
        if (sendFailed_) {
            sendFailed_ = false;
            sendRecovered_.store(true);
        }
    } else if (!sendFailed_) {
        // Contained: one line in the log, and the tick goes on.
        sendFailed_ = true;
        sendError_.store(errno != 0 ? errno : EIO);
    }
}

void StatusStream::PollStop(std::uint8_t swInfo) {
    if (!stop_.exchange(false)) return;
    // The stream ends here, on this step; the control plane performs the rest of the stop
    // ("サーバーが停止しました", the button, the socket) when it next looks.
    readySend_.store(false);
    connected_.store(false);
    stopSeen_.store(true);
    // The station asked to stop, perhaps in the middle of a mark: it hears the key go up now.
    SendKeyUpAndFallQuiet(swInfo);
}

void StatusStream::SendKeyUpAndFallQuiet(std::uint8_t swInfo) {
    if (quiet_) return;
    const std::uint8_t up = StatusByte(swInfo, false);
    // On the extended link the key-up is a tick of its own, the one after the last: the
    // station plays it one tick after the last mark it has, and its history says the same.
    if (target_.extended && started_) {
        ++tick_;
        history_[tick_ % kHistoryRing] = up;
    }
    Send(up);
    quiet_ = true;
}

StatusStream::Notices StatusStream::TakeNotices() {
    Notices n;
    n.stopSeen = stopSeen_.exchange(false);
    n.sendError = sendError_.exchange(0);
    n.sendRecovered = sendRecovered_.exchange(false);
    n.lookupWanted = lookupWanted_.exchange(false);
    return n;
}

}  // namespace orvex
