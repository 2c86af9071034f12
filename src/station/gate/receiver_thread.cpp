#include "station/gate/receiver_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "domain/link/byte_link.h"
#include "platform/realtime/realtime.h"
#include "platform/realtime/rt_section.h"

namespace orvex::station {

ReceiverThread::ReceiverThread(int socketFd, ClientGate& gate, PlayoutThread& playout,
                               const TimingScope& scope, const StationKey* key, AudioSender* audio)
    : fd_(socketFd), gate_(gate), playout_(playout), scope_(scope), key_(key), audio_(audio) {}

ReceiverThread::~ReceiverThread() {
    Stop();
    if (commandFd_ >= 0) ::close(commandFd_);
}

Outcome ReceiverThread::Start() {
    commandFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (commandFd_ < 0)
        return Outcome::Failed(QStringLiteral("eventfd: ") +
                               QString::fromLocal8Bit(std::strerror(errno)));
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, &ready] {
        scheduling_ = RequestRealtimeDescribed("keyd-receive", kReceivePriority, kStationLadder);
        ready.store(true, std::memory_order_release);
        Run();
    });
    while (!ready.load(std::memory_order_acquire)) std::this_thread::yield();
    return Outcome::Done();
}

void ReceiverThread::Stop() {
    if (!thread_.joinable()) return;
    exit_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(commandFd_, &one, sizeof one);
    thread_.join();
}

void ReceiverThread::RequestStop() {
    stopRequested_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(commandFd_, &one, sizeof one);
}

void ReceiverThread::Post(const GateEvent& event) {
    if (!events_.push(event)) lostEvents_.fetch_add(1, std::memory_order_relaxed);
}

void ReceiverThread::SetListener(const Endpoint& to, bool want, int64_t nowNs) {
    if (audio_ == nullptr) return;
    if (!want && !listener_.IsSet()) return;
    AudioListener l;
    if (want) {
        l.to = to;
        l.sign = Authenticated();
        l.key = sessionKey_;
        l.untilNs = nowNs + AudioSender::kRequestLifeNs;
    }
    listener_ = l.to;
    audio_->SetListener(l);
}

void ReceiverThread::Send(const Endpoint& to, const std::uint8_t* bytes, std::size_t length) {
    sockaddr_storage addr{};
    socklen_t addrLength = 0;
    if (!to.ToSockaddr(&addr, &addrLength)) return;
    // A failed answer (the client's port closed) is the client's problem, not the server's.
    [[maybe_unused]] const ssize_t n =
        ::sendto(fd_, bytes, length, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), addrLength);
}

void ReceiverThread::Send(const Endpoint& to, std::string_view word) {
    Send(to, reinterpret_cast<const std::uint8_t*>(word.data()), word.size());
}

void ReceiverThread::SendOffer(const Endpoint& to) {
    link::Offer offer;
    std::memcpy(offer.nonce, nonce_.data(), nonce_.size());
    if (Authenticated()) std::memcpy(offer.salt, key_->salt, sizeof offer.salt);
    offer.audio = audio_ != nullptr;
    std::uint8_t bytes[link::kMaxMessageSize];
    const std::size_t n = link::EncodeOffer(offer, Authenticated(), bytes, sizeof bytes);
    if (n == 0) return;
    if (Authenticated()) link::Sign(sessionKey_, bytes, n);
    Send(to, bytes, n);
}

void ReceiverThread::SendStop(const Endpoint& to) {
    if (!Authenticated() || !proven_.IsSet() || !(to == proven_)) {
        Send(to, link::kStop);
        return;
    }
    link::StopMessage stop;
    std::memcpy(stop.nonce, nonce_.data(), nonce_.size());
    std::uint8_t bytes[link::kMaxMessageSize];
    const std::size_t n = link::EncodeStop(stop, true, bytes, sizeof bytes);
    if (n == 0) return;
    link::Sign(sessionKey_, bytes, n);
    Send(to, bytes, n);
}

void ReceiverThread::SendReport(std::int64_t nowNs) {
    const ScopeBank& bank = scope_.Live();
    const FeedCounts& feed = feed_.Counts();
    auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
    };
    link::LinkReport report;
    report.sequence = ++reportNumber_;
    report.playoutMicros = clamp(
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, bank.delayNs.load()) / kNsPerUs));
    report.jitterMicros =
        clamp(static_cast<std::uint64_t>(jitterNs_ / static_cast<double>(kNsPerUs)));
    report.recovered = clamp(feed.recovered);
    // Lost for good as the scope counts them: ticks missing inside a burst. The feed's own
    // count also takes the ticks of every pause in sending (a client numbers its ticks on),
    // which are no loss: after each pause the client showed thousands of lost ticks.
    report.lost = clamp(bank.lostTicks.load(std::memory_order_relaxed));
    report.late = clamp(bank.late.load(std::memory_order_relaxed));
    report.watchdogReleases = clamp(bank.watchdogReleases.load(std::memory_order_relaxed) +
                                    bank.keydownReleases.load(std::memory_order_relaxed) +
                                    bank.tuneReleases.load(std::memory_order_relaxed) +
                                    bank.overReleases.load(std::memory_order_relaxed));
    // The detailed report first, then the plain one under the same number, for a client that
    // knows only the plain one (a client that took the detailed one drops it as seen).
    report.gapsStretched = clamp(bank.gapsStretched.load(std::memory_order_relaxed));
    report.marksStretched = clamp(bank.marksStretched.load(std::memory_order_relaxed));
    report.stretchedMicros = clamp(static_cast<std::uint64_t>(std::max<std::int64_t>(
                                       0, bank.stretchedNs.load(std::memory_order_relaxed))) /
                                   static_cast<std::uint64_t>(kNsPerUs));
    report.longestRun = clamp(longestRun_);
    longestRun_ = 0;
    for (const bool detailed : {true, false}) {
        report.detailed = detailed;
        std::uint8_t bytes[link::kMaxMessageSize];
        const std::size_t n = link::EncodeReport(report, Authenticated(), bytes, sizeof bytes);
        if (n == 0) return;
        if (Authenticated()) link::Sign(sessionKey_, bytes, n);
        Send(gate_.Admitted(), bytes, n);
    }
    reportsSent_.fetch_add(1, std::memory_order_relaxed);
    nextReportNs_ = nowNs + kReportIntervalNs;
}

void ReceiverThread::StartSession() {
    feed_.Reset();
    proven_ = Endpoint{};
    reportNumber_ = 0;
    nextReportNs_ = kNever;
    transitKnown_ = false;
    jitterNs_ = 0;
    longestRun_ = 0;
    // A nonce nobody can guess ties the session's messages to this session alone. Were the
    // kernel's generator to fail, a nonce of zeros still works without a key.
    nonce_.fill(0);
    [[maybe_unused]] const ssize_t got = ::getrandom(nonce_.data(), nonce_.size(), 0);
    if (Authenticated()) {
        std::uint8_t nonce[link::kNonceSize];
        std::memcpy(nonce, nonce_.data(), sizeof nonce);
        link::DeriveSessionKey(key_->passKey, nonce, sessionKey_);
        gate_.SetSessionKey(sessionKey_);
    }
}

void ReceiverThread::MeasureJitter(const link::StatusDatagram& datagram, std::int64_t nowNs) {
    // The transit time of a datagram less that of the one before, as RTP measures its jitter:
    // the sender's clock is the tick number, so reordering and loss do not count as jitter.
    const std::int64_t transit = nowNs - static_cast<std::int64_t>(datagram.sequence) *
                                             static_cast<std::int64_t>(datagram.tickMicros) *
                                             kNsPerUs;
    if (transitKnown_) {
        const double d = static_cast<double>(transit > lastTransitNs_ ? transit - lastTransitNs_
                                                                      : lastTransitNs_ - transit);
        jitterNs_ += (d - jitterNs_) / 16.0;
    }
    transitKnown_ = true;
    lastTransitNs_ = transit;
}

void ReceiverThread::PlayExtended(const link::StatusDatagram& datagram, std::int64_t nowNs) {
    // The datagrams lost in a row before this one. A pause in sending (the client numbers its
    // ticks on) is no loss: a run counts only when datagrams came within half a second, as the
    // playout itself tells a burst of losses from a new burst of keying.
    if (feed_.Started() && datagram.sequence > feed_.LastTick() + 1 &&
        nowNs - lastExtendedNs_ < PlayoutSchedule::kMinBurstGapNs)
        longestRun_ =
            std::max<std::uint64_t>(longestRun_, datagram.sequence - feed_.LastTick() - 1);
    lastExtendedNs_ = nowNs;
    std::uint8_t ticks[link::kMaxHistory];
    std::uint64_t first = 0;
    const int n = feed_.Take(datagram, ticks, &first);
    const std::int64_t tickNs = static_cast<std::int64_t>(datagram.tickMicros) * kNsPerUs;
    for (int i = 0; i < n; ++i)
        playout_.Push(Arrival{Arrival::Kind::Tick, nowNs, ticks[i],
                              first + static_cast<std::uint64_t>(i), tickNs});
}

void ReceiverThread::Receive() {
    for (;;) {
        std::uint8_t buffer[ClientGate::kMaxDatagramBytes + 1];
        sockaddr_storage addr{};
        socklen_t addrLength = sizeof addr;
        // MSG_TRUNC: the real size of an oversize datagram, though only the start is read.
        const ssize_t size = ::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&addr), &addrLength);
        const std::int64_t now = MonotonicNs();
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            continue;  // an error report queued on the socket (ICMP): read past it
        }
        const Endpoint from =
            Endpoint::FromSockaddr(reinterpret_cast<sockaddr*>(&addr), addrLength);
        const GateDecision d = gate_.OnDatagram(buffer, static_cast<std::size_t>(size), from, now);
        switch (d.reply) {
            case Reply::Ok:
                Send(from, link::kOk);
                break;
            case Reply::No:
                Send(from, link::kNo);
                break;
            case Reply::Stop:
                SendStop(from);
                break;
            case Reply::None:
                break;
        }
        if (d.sessionStarts || d.kind == DatagramKind::Unauthenticated) SetListener({}, false, now);
        if (d.kind == DatagramKind::AudioRequest) SetListener(from, d.audioWant, now);
        if (d.sessionStarts) {
            playout_.Push(Arrival{Arrival::Kind::Session, now, 0});
            StartSession();
        }
        if (d.offer) SendOffer(from);
        if (d.play) playout_.Push(Arrival{Arrival::Kind::Byte, now, d.playStatus});
        if (d.kind == DatagramKind::Unauthenticated)
            playout_.Push(Arrival{Arrival::Kind::Stop, now, 0});
        if (d.kind == DatagramKind::Extended) {
            if (Authenticated()) proven_ = from;
            if (d.extendedStarts) nextReportNs_ = now + kReportIntervalNs;
            MeasureJitter(d.extended, now);
            PlayExtended(d.extended, now);
        }
        // Stray bytes are reported only when they are answered, at most once a second per
        // address; bytes of a client being stopped and replayed datagrams not at all.
        if (d.kind == DatagramKind::Stopping || d.kind == DatagramKind::Replayed ||
            d.kind == DatagramKind::AudioEarly ||
            (d.kind == DatagramKind::Stray && d.reply != Reply::Stop))
            continue;
        GateEvent e;
        e.kind = GateEvent::Kind::Datagram;
        e.atNs = now;
        e.peer = from;
        e.decision = d;
        e.size = static_cast<std::uint32_t>(std::min<ssize_t>(size, UINT32_MAX));
        e.length = static_cast<std::uint8_t>(
            std::min<std::size_t>(static_cast<std::size_t>(size), ClientGate::kMaxIdBytes));
        std::memcpy(e.bytes.data(), buffer, e.length);
        Post(e);
    }
}

void ReceiverThread::Run() {
    // Real-time from here to the end: a test build counts what this thread allocates or locks.
    rt::Section section;
    while (!exit_.load(std::memory_order_acquire)) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {commandFd_, POLLIN, 0}};
        const std::int64_t timer =
            std::min(gate_.NextTimerNs(), gate_.ExtendedRunning() ? nextReportNs_ : kNever);
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (timer < kNever) {
            timeout = ToTimespec(std::max<std::int64_t>(0, timer - MonotonicNs()));
            timeoutPtr = &timeout;
        }
        ::ppoll(fds, 2, timeoutPtr, nullptr);
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(commandFd_, &count, sizeof count);
        }
        if (exit_.load(std::memory_order_acquire)) break;
        if (fds[0].revents & POLLIN) Receive();
        const std::int64_t now = MonotonicNs();
        if (stopRequested_.exchange(false, std::memory_order_acq_rel)) {
            const Endpoint client = gate_.RequestStop(now);
            GateEvent e;
            e.atNs = now;
            e.peer = client;
            SetListener({}, false, now);
            if (client.IsSet()) {
                SendStop(client);
                playout_.Push(Arrival{Arrival::Kind::Stop, now, 0});
                e.kind = GateEvent::Kind::StopSent;
            } else {
                e.kind = GateEvent::Kind::StopNoClient;
            }
            Post(e);
        }
        if (gate_.ExtendedRunning() && now >= nextReportNs_) SendReport(now);
        if (now >= gate_.NextTimerNs()) {
            const Endpoint again = gate_.OnTimer(now);
            if (again.IsSet()) {
                SendStop(again);
                GateEvent e;
                e.kind = GateEvent::Kind::StopRepeated;
                e.atNs = now;
                e.peer = again;
                Post(e);
            }
        }
    }
}

}  // namespace orvex::station
