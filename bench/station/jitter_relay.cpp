#include "jitter_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "domain/link/audio_messages.h"
#include "platform/realtime/mono_clock.h"

namespace orvex::bench {

static_assert(orvex::link::kMaxAudioSize <= kRelayMaxDatagram,
              "the relay holds the longest audio frame");

namespace {

int64_t Now() { return orvex::MonotonicNs(); }

void Realtime(int priority) {
    sched_param p{};
    p.sched_priority = priority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// The station's audio frames: the extended link's head with type 6.
bool IsAudio(const uint8_t* bytes, int size) {
    return size > 5 && bytes[0] == 0xF0 && bytes[1] == 0x58 &&
           bytes[3] == static_cast<uint8_t>(orvex::link::kAudioType);
}

}  // namespace

JitterRelay::JitterRelay(const RelaySettings& settings, uint16_t serverPort)
    : settings_(settings), serverPort_(serverPort) {
    forth_.impair = settings;
    forth_.rng.seed(settings.seed);
    forth_.toServer = true;
    back_.impair = settings.back;
    // Draws of their own, so the way back does not change the way to the server's.
    back_.rng.seed(settings.seed * 7919u + 17u);
    deliveries_.reserve(1 << 20);
}

JitterRelay::~JitterRelay() {
    Stop();
    if (clientSide_ >= 0) ::close(clientSide_);
    if (serverSide_ >= 0) ::close(serverSide_);
}

bool JitterRelay::Start() {
    clientSide_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    serverSide_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = Loopback(0);
    if (::bind(clientSide_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return false;
    if (::bind(serverSide_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return false;
    sockaddr_in server = Loopback(serverPort_);
    if (::connect(serverSide_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
        return false;
    socklen_t length = sizeof any;
    ::getsockname(clientSide_, reinterpret_cast<sockaddr*>(&any), &length);
    port_ = ntohs(any.sin_port);
    forth_.socket = serverSide_;
    back_.socket = clientSide_;
    receiver_ = std::thread([this] { Receive(); });
    forth_.deliverer = std::thread([this] { Deliver(forth_); });
    if (!settings_.back.Untouched()) back_.deliverer = std::thread([this] { Deliver(back_); });
    return true;
}

void JitterRelay::Stop() {
    if (stop_.exchange(true)) return;
    if (receiver_.joinable()) receiver_.join();
    if (forth_.deliverer.joinable()) forth_.deliverer.join();
    if (back_.deliverer.joinable()) back_.deliverer.join();
}

int64_t JitterRelay::Delay(Lane& lane) {
    const Impairment& s = lane.impair;
    const double maxNs = s.maxMs * 1e6;
    const int64_t base = int64_t(s.baseMs * 1e6);
    switch (s.shape) {
        case Impairment::Shape::None:
            return base;
        case Impairment::Shape::Uniform:
            return base + int64_t(std::uniform_real_distribution<double>(0, maxNs)(lane.rng));
        case Impairment::Shape::Pareto: {
            // Pareto with shape 1.5 and scale maxMs/40, shifted to start at 0, cut at maxMs.
            const double scale = maxNs / 40;
            const double u = std::uniform_real_distribution<double>(1e-12, 1.0)(lane.rng);
            const double x = scale / std::pow(u, 1.0 / 1.5) - scale;
            return base + int64_t(std::min(x, maxNs));
        }
    }
    return 0;
}

bool JitterRelay::Lose(Lane& lane) {
    std::uniform_real_distribution<double> chance(0, 1);
    // One draw per datagram outside a burst, whatever the settings: the same seed gives the
    // same delays with and without loss.
    if (lane.burstLeft == 0 && chance(lane.rng) < lane.impair.loss)
        lane.burstLeft = std::max(lane.impair.burst, 1);
    if (lane.burstLeft == 0) return false;
    --lane.burstLeft;
    return true;
}

void JitterRelay::Pass(Lane& lane, const Held& h, bool mayLose, int64_t nowNs) {
    std::lock_guard<std::mutex> lock(lane.mutex);
    if (mayLose && Lose(lane)) {
        if (lane.toServer)
            dropped_.fetch_add(1);
        else
            returnDropped_.fetch_add(1);
        return;
    }
    Hold(lane, h, nowNs);
    std::uniform_real_distribution<double> chance(0, 1);
    if (mayLose && chance(lane.rng) < lane.impair.duplicate) Hold(lane, h, nowNs);
}

void JitterRelay::Receive() {
    Realtime(30);
    Held h{};
    while (!stop_.load()) {
        pollfd fds[2] = {{clientSide_, POLLIN, 0}, {serverSide_, POLLIN, 0}};
        if (::poll(fds, 2, 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            // MSG_TRUNC: the datagram's whole length, to tell one that did not fit.
            h.size = int(::recvfrom(clientSide_, h.bytes.data(), h.bytes.size(), MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&from), &length));
            const int64_t now = Now();
            if (h.size > int(h.bytes.size())) {
                tooLong_.fetch_add(1);
            } else if (h.size >= 0) {
                client_ = from;
                haveClient_ = true;
                Pass(forth_, h, true, now);
            }
        }
        if (fds[1].revents & POLLIN) {
            h.size = int(::recv(serverSide_, h.bytes.data(), h.bytes.size(), MSG_TRUNC));
            const int64_t now = Now();
            if (h.size > int(h.bytes.size())) {
                tooLong_.fetch_add(1);
                continue;
            }
            if (h.size < 0 || !haveClient_) continue;
            const bool audio = IsAudio(h.bytes.data(), h.size);
            if (audio) returnAudio_.fetch_add(1);
            if (audio && settings_.returnDropEvery > 0) {
                if (returnBurstLeft_ == 0 &&
                    ++returnCounted_ % uint64_t(settings_.returnDropEvery) == 0)
                    returnBurstLeft_ = std::max(1, settings_.returnBurst);
                if (returnBurstLeft_ > 0) {
                    --returnBurstLeft_;
                    returnDropped_.fetch_add(1);
                    continue;
                }
            }
            h.to = client_;
            if (settings_.back.Untouched())
                Send(back_, h);  // at once, as a path of no length
            else
                Pass(back_, h, audio, now);
        }
    }
}

void JitterRelay::Hold(Lane& lane, const Held& h, int64_t nowNs) {
    int64_t due = nowNs + Delay(lane);
    if (!lane.impair.reorder) {
        due = std::max(due, lane.lastDueNs);
        lane.lastDueNs = due;
    }
    // A multimap puts an equal time after those held already: in order within one instant.
    lane.held.emplace(due, h);
}

void JitterRelay::Send(const Lane& lane, const Held& h) {
    if (lane.toServer)
        ::send(serverSide_, h.bytes.data(), size_t(h.size), 0);
    else
        ::sendto(clientSide_, h.bytes.data(), size_t(h.size), 0,
                 reinterpret_cast<const sockaddr*>(&h.to), sizeof h.to);
}

void JitterRelay::Deliver(Lane& lane) {
    Realtime(30);
    Held h{};
    while (!stop_.load()) {
        bool due = false;
        int64_t dueNs = 0;
        int64_t wakeNs = Now() + 200000;
        {
            std::lock_guard<std::mutex> lock(lane.mutex);
            if (!lane.held.empty()) {
                const auto first = lane.held.begin();
                if (first->first <= Now()) {
                    dueNs = first->first;
                    h = first->second;
                    lane.held.erase(first);
                    due = true;
                } else {
                    // A datagram that overtakes this one can be held meanwhile: look again
                    // at least every 200 us, but wake at this one's time exactly.
                    wakeNs = lane.impair.reorder ? std::min(wakeNs, first->first) : first->first;
                }
            }
        }
        if (!due) {
            orvex::SleepUntilNs(wakeNs);
            continue;
        }
        Send(lane, h);
        const int64_t sent = Now();
        if (lane.toServer) deliveries_.push_back(sent);
        lane.lateMaxNs = std::max(lane.lateMaxNs, sent - dueNs);
    }
}

}  // namespace orvex::bench
