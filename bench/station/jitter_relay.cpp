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

#include "platform/realtime/mono_clock.h"

namespace orvex::bench {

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

}  // namespace

JitterRelay::JitterRelay(const RelaySettings& settings, uint16_t serverPort)
    : settings_(settings), serverPort_(serverPort), rng_(settings.seed) {
    held_.reserve(1 << 16);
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
    receiver_ = std::thread([this] { Receive(); });
    deliverer_ = std::thread([this] { Deliver(); });
    return true;
}

void JitterRelay::Stop() {
    if (stop_.exchange(true)) return;
    if (receiver_.joinable()) receiver_.join();
    if (deliverer_.joinable()) deliverer_.join();
}

int64_t JitterRelay::Delay() {
    const double maxNs = settings_.maxMs * 1e6;
    const int64_t base = int64_t(settings_.baseMs * 1e6);
    switch (settings_.shape) {
        case RelaySettings::Shape::None:
            return base;
        case RelaySettings::Shape::Uniform:
            return base + int64_t(std::uniform_real_distribution<double>(0, maxNs)(rng_));
        case RelaySettings::Shape::Pareto: {
            // Pareto with shape 1.5 and scale maxMs/40, shifted to start at 0, cut at maxMs.
            const double scale = maxNs / 40;
            const double u = std::uniform_real_distribution<double>(1e-12, 1.0)(rng_);
            const double x = scale / std::pow(u, 1.0 / 1.5) - scale;
            return base + int64_t(std::min(x, maxNs));
        }
    }
    return 0;
}

void JitterRelay::Receive() {
    Realtime(30);
    while (!stop_.load()) {
        pollfd fds[2] = {{clientSide_, POLLIN, 0}, {serverSide_, POLLIN, 0}};
        if (::poll(fds, 2, 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            Held h{};
            socklen_t length = sizeof h.from;
            h.size = int(::recvfrom(clientSide_, h.bytes, sizeof h.bytes, 0,
                                    reinterpret_cast<sockaddr*>(&h.from), &length));
            const int64_t now = Now();
            if (h.size >= 0) {
                client_ = h.from;
                haveClient_.store(true);
                std::lock_guard<std::mutex> lock(mutex_);
                std::uniform_real_distribution<double> chance(0, 1);
                if (burstLeft_ == 0 && chance(rng_) < settings_.loss)
                    burstLeft_ = std::max(settings_.burst, 1);
                if (burstLeft_ > 0) {
                    --burstLeft_;
                    ++dropped_;
                } else {
                    Hold(h, now);
                    if (chance(rng_) < settings_.duplicate) Hold(h, now);
                }
            }
        }
        if (fds[1].revents & POLLIN) {
            uint8_t bytes[128];
            const ssize_t n = ::recv(serverSide_, bytes, sizeof bytes, 0);
            if (n >= 0 && haveClient_.load())
                ::sendto(clientSide_, bytes, size_t(n), 0, reinterpret_cast<sockaddr*>(&client_),
                         sizeof client_);
        }
    }
}

void JitterRelay::Hold(Held h, int64_t nowNs) {
    h.dueNs = nowNs + Delay();
    if (!settings_.reorder) {
        h.dueNs = std::max(h.dueNs, lastDueNs_);
        lastDueNs_ = h.dueNs;
        held_.push_back(h);
        return;
    }
    // Kept in due order from next_ on: a quick datagram goes before slower ones held earlier.
    const auto at =
        std::upper_bound(held_.begin() + long(next_), held_.end(), h.dueNs,
                         [](int64_t due, const Held& other) { return due < other.dueNs; });
    held_.insert(at, h);
}

void JitterRelay::Deliver() {
    Realtime(30);
    while (!stop_.load()) {
        Held h{};
        int64_t wakeNs = Now() + 200000;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ < held_.size()) {
                if (held_[next_].dueNs <= Now()) {
                    h = held_[next_];
                    ++next_;
                } else {
                    // A datagram that overtakes this one can be held meanwhile: look again
                    // at least every 200 us, but wake at this one's time exactly.
                    wakeNs = settings_.reorder ? std::min(wakeNs, held_[next_].dueNs)
                                               : held_[next_].dueNs;
                }
            }
        }
        if (h.size == 0 && h.dueNs == 0) {
            orvex::SleepUntilNs(wakeNs);
            continue;
        }
        ::send(serverSide_, h.bytes, size_t(h.size), 0);
        const int64_t sent = Now();
        std::lock_guard<std::mutex> lock(mutex_);
        deliveries_.push_back(sent);
    }
}

}  // namespace orvex::bench
