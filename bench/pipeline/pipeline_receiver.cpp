// The benchmark's UDP receiver (see pipeline_receiver.h).

#include "pipeline_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "domain/link/byte_link.h"

namespace orvex::bench {

namespace {
constexpr std::int64_t kNsPerS = 1'000'000'000;
}

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * kNsPerS + ts.tv_nsec;
}

std::int64_t CpuClockNs(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0;
    return std::int64_t{ts.tv_sec} * kNsPerS + ts.tv_nsec;
}

Receiver::Receiver(std::size_t capacity, bool handshake) : answered_(!handshake) {
    arrivals_.reserve(capacity);
}

Receiver::~Receiver() {
    Stop();
    if (fd_ >= 0) close(fd_);
}

bool Receiver::Open() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    socklen_t len = sizeof addr;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
    port_ = ntohs(addr.sin_port);
    // A short receive timeout lets the thread see the stop flag.
    timeval timeout{0, 50'000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return true;
}

void Receiver::Start(const char* threadName) {
    thread_ = std::thread([this] { Run(); });
    pthread_setname_np(thread_.native_handle(), threadName);
    pthread_getcpuclockid(thread_.native_handle(), &cpuClock_);
}

void Receiver::Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void Receiver::Run() {
    // Where the kernel grants it, the receiver runs real-time, just below the senders, so that
    // what it times is the senders' stream rather than its own wake-ups on a loaded machine.
    // Only the kernel is asked: the measuring end takes nothing from RealtimeKit's budget.
    sched_param param{};
    param.sched_priority = kReceiverPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    char buffer[512];
    while (!stop_.load()) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        const std::int64_t now = MonotonicNs();
        if (n < 0) continue;  // timeout or signal: look at the stop flag
        if (n == 1 && answered_) {
            if (arrivals_.size() < arrivals_.capacity())
                arrivals_.push_back({now, static_cast<std::uint8_t>(buffer[0])});
            else
                ++overflow_;
        } else if (n > 0 && !answered_) {
            sendto(fd_, orvex::link::kOk.data(), orvex::link::kOk.size(), 0,
                   reinterpret_cast<sockaddr*>(&from), fromLen);
            answered_ = true;
        } else {
            ++others_;
        }
    }
}

}  // namespace orvex::bench
