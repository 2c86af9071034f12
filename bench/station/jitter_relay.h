#pragma once
// A network-impairment relay of our own on 127.0.0.1, for the orvex-keyd benchmark: it sits
// between a client and the server, delays every client-to-server datagram by a fixed base plus
// a random time, may drop it (alone or with the next ones, a burst), may send it twice, and may
// let it overtake others; server-to-client datagrams (OK, NO, STOP, offers) go back at once.
//
// By default delays keep the order of the datagrams (a later one is never delivered before an
// earlier one), as a queue in a real network does: jitter bunches datagrams, it does not swap
// them. With `reorder` each datagram keeps its own delay, so a quick one overtakes slow ones,
// as on paths that spread packets over several links.
//
//   uniform   delay uniform in [0, maxMs]
//   pareto    Pareto-tailed (shape 1.5, scale maxMs / 40), cut at maxMs: mostly a few
//             hundred microseconds, now and then tens of milliseconds

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orvex::bench {

struct RelaySettings {
    enum class Shape { None, Uniform, Pareto };
    Shape shape = Shape::Uniform;
    double maxMs = 20;
    double loss = 0;       // probability of dropping a client datagram (of starting a burst)
    int burst = 1;         // datagrams dropped in a row by one loss
    double baseMs = 0;     // fixed delay under the random one
    bool reorder = false;  // each datagram its own delay: later ones may overtake
    double duplicate = 0;  // probability of delivering a datagram twice
    unsigned seed = 1;
};

class JitterRelay {
public:
    JitterRelay(const RelaySettings& settings, uint16_t serverPort);
    ~JitterRelay();

    // Binds both sockets and starts the two threads. False on a socket error.
    bool Start();
    void Stop();
    // The port clients send to.
    uint16_t port() const { return port_; }

    // When each client datagram was handed to the server (CLOCK_MONOTONIC ns), in order;
    // dropped ones are not listed. Read after Stop().
    const std::vector<int64_t>& deliveries() const { return deliveries_; }
    uint64_t dropped() const { return dropped_; }

private:
    struct Held {
        int64_t dueNs;
        sockaddr_in from;
        uint8_t bytes[128];
        int size;
    };
    void Hold(Held h, int64_t nowNs);  // with the mutex held
    void Receive();
    void Deliver();
    int64_t Delay();

    RelaySettings settings_;
    uint16_t serverPort_;
    int clientSide_ = -1;  // clients send here
    int serverSide_ = -1;  // talks to the server
    uint16_t port_ = 0;
    sockaddr_in client_{};
    std::atomic<bool> haveClient_{false};
    std::mt19937_64 rng_;

    std::mutex mutex_;        // the relay is the network, not the system under test
    std::vector<Held> held_;  // in delivery order from next_ on
    size_t next_ = 0;
    int burstLeft_ = 0;
    int64_t lastDueNs_ = 0;
    std::vector<int64_t> deliveries_;
    uint64_t dropped_ = 0;
    std::atomic<bool> stop_{false};
    std::thread receiver_;
    std::thread deliverer_;
};

}  // namespace orvex::bench
