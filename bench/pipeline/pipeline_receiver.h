#pragma once
// The receiving end of the pipeline benchmark, shared by the pipeline and its reference sender so
// that both streams are timed by the same code: a UDP socket on 127.0.0.1 and a thread that
// stamps every one-byte datagram (CLOCK_MONOTONIC, right after recvfrom() returns).

#include <time.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "pipeline_bench.h"

namespace orvex::bench {

// The receivers' real-time priority, below the senders' (the tick's and the reference's).
inline constexpr int kReceiverPriority = 30;

std::int64_t MonotonicNs();
// CPU time of the thread behind `clock` (pthread_getcpuclockid), in nanoseconds.
std::int64_t CpuClockNs(clockid_t clock);

class Receiver {
public:
    // `handshake`: the first datagram is the keying server's ID request and is answered "OK";
    // without it every one-byte datagram counts from the first.
    Receiver(std::size_t capacity, bool handshake);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    bool Open();
    void Start(const char* threadName);
    void Stop();
    std::uint16_t Port() const { return port_; }
    // The receiving thread's CPU clock; valid between Start() and Stop().
    clockid_t CpuClock() const { return cpuClock_; }
    // After Stop().
    const std::vector<Arrival>& Arrivals() const { return arrivals_; }
    std::size_t Overflow() const { return overflow_; }
    std::size_t Others() const { return others_; }

private:
    void Run();

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    clockid_t cpuClock_{};
    std::atomic<bool> stop_{false};
    bool answered_ = false;
    std::vector<Arrival> arrivals_;
    std::size_t overflow_ = 0;
    std::size_t others_ = 0;
};

}  // namespace orvex::bench
