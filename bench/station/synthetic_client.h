#pragma once
// The benchmark's stand-in for Orvex: the status stream it sends, one byte (or one extended
// datagram) per 5 ms tick, every send instant recorded on CLOCK_MONOTONIC so that each edge
// orvex-keyd plays can be matched with the tick that carried it. Used from one thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "domain/link/byte_link.h"
#include "domain/link/link_messages.h"
#include "platform/realtime/mono_clock.h"

namespace orvex::bench {

inline constexpr int64_t kTickNs = 5 * orvex::kNsPerMs;

// Key states, one per tick: Morse of `text` (capitals, digits, blanks) with a unit of 10 ticks
// (24 wpm at 5 ms), read from the keyboard sender's own table.
std::vector<uint8_t> MorseTicks(const std::string& text);

struct ClientRecord {
    std::vector<int64_t> sendNs;  // every datagram, IDs included
    std::vector<int> status;      // -1 for an ID
};

class Client {
public:
    explicit Client(uint16_t relayPort) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(relayPort);
        connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        record_.sendNs.reserve(1 << 20);
        record_.status.reserve(1 << 20);
    }
    ~Client() { close(fd_); }
    bool Identify() {
        record_.sendNs.push_back(orvex::MonotonicNs());
        record_.status.push_back(-1);
        send(fd_, "BENCH", 5, 0);
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) return false;
        char reply[8] = {};
        const ssize_t n = recv(fd_, reply, sizeof reply, 0);
        return n > 0 && orvex::link::IsWord(reply, static_cast<size_t>(n), orvex::link::kOk);
    }
    // Sends key-up bytes on the tick, as Orvex does after "OK", until the station's offer of
    // the extended link comes back (a byte or the offer may be lost on the way). False when
    // none came within two seconds.
    bool AwaitOffer() {
        const int64_t until = orvex::MonotonicNs() + 2000 * orvex::kNsPerMs;
        int64_t at = orvex::MonotonicNs();
        while (orvex::MonotonicNs() < until) {
            const uint8_t up = 0;
            record_.sendNs.push_back(orvex::MonotonicNs());
            record_.status.push_back(up);
            send(fd_, &up, 1, 0);
            at += kTickNs;
            pollfd p{fd_, POLLIN, 0};
            while (orvex::MonotonicNs() < at) {
                const int64_t leftMs = (at - orvex::MonotonicNs()) / orvex::kNsPerMs;
                if (poll(&p, 1, int(std::max<int64_t>(leftMs, 0))) <= 0) continue;
                uint8_t bytes[128];
                const ssize_t n = recv(fd_, bytes, sizeof bytes, 0);
                orvex::link::Offer offer;
                if (n > 0 && orvex::link::DecodeOffer(bytes, size_t(n), offer) ==
                                 orvex::link::DecodeResult::Ok)
                    return true;
            }
        }
        return false;
    }
    // Sends `ticks` on the tick grid starting at `startNs`; returns the next free tick time.
    // `extended`: each tick as an extended datagram numbered from 0, with the last 32 ticks.
    // `skip`: ticks whose datagram is never sent (a burst lost at a chosen place of the over).
    int64_t Play(const std::vector<uint8_t>& ticks, int64_t startNs, bool extended = false,
                 const std::vector<bool>* skip = nullptr) {
        int64_t at = startNs;
        std::vector<uint8_t> sent;
        sent.reserve(ticks.size());
        for (uint8_t key : ticks) {
            orvex::SleepUntilNs(at);
            const uint8_t status = key ? orvex::link::kKeyBit : 0x00;
            sent.push_back(status);
            uint8_t bytes[orvex::link::kMaxStatusSize];
            size_t size = 1;
            bytes[0] = status;
            if (extended) {
                orvex::link::StatusDatagram d;
                d.count = orvex::link::kDefaultHistory;
                d.tickMicros = uint16_t(kTickNs / 1000);
                d.sequence = sent.size() - 1;
                for (int i = 0; i < d.count; ++i) {
                    const int64_t t = int64_t(d.sequence) - (d.count - 1) + i;
                    d.history[i] = t < 0 ? 0 : sent[size_t(t)];
                }
                size = orvex::link::EncodeStatus(d, false, bytes, sizeof bytes);
            }
            // The tick's own instant, not the moment this thread woke for it: an element's sent
            // length is its ticks, and the client's wake-up on a loaded machine is no part of
            // the network or the station.
            record_.sendNs.push_back(at);
            record_.status.push_back(status);
            if (skip && sent.size() <= skip->size() && (*skip)[sent.size() - 1])
                ++skipped_;
            else
                send(fd_, bytes, size, 0);
            at += kTickNs;
        }
        return at;
    }
    const ClientRecord& record() const { return record_; }
    uint64_t skipped() const { return skipped_; }

private:
    int fd_ = -1;
    ClientRecord record_;
    uint64_t skipped_ = 0;
};

}  // namespace orvex::bench
