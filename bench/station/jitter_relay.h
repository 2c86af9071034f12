#pragma once
// A network-impairment relay of our own on 127.0.0.1, for the benchmarks and the whole-program
// tests: it sits between a client and the server and impairs both ways. Each way delays every
// datagram by a fixed base plus a random time, may drop it (alone or with the next ones, a
// burst), may send it twice, and may let it overtake others. Started and stopped from one
// thread; it runs a receive thread and one delivery thread per way.
//
// The way to the server takes every datagram as one: a loss may fall on the handshake, a keying
// datagram or a request, as on a real path. The way back delays every datagram of the station
// (OK, NO, STOP, offers, reports, audio) alike, but loses and duplicates only its receive-audio
// frames, so a run measures the audio and not the handshake's retries.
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

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace orvex::bench {

// What one way of the path does to the datagrams that take it.
struct Impairment {
    enum class Shape { None, Uniform, Pareto };
    Shape shape = Shape::Uniform;
    double maxMs = 20;
    double loss = 0;       // probability of dropping a datagram (of starting a burst)
    int burst = 1;         // datagrams dropped in a row by one loss
    double baseMs = 0;     // fixed delay under the random one
    bool reorder = false;  // each datagram its own delay: later ones may overtake
    double duplicate = 0;  // probability of delivering a datagram twice

    // Nothing at all: every datagram passes at once.
    bool Untouched() const {
        return (shape == Shape::None || maxMs <= 0) && baseMs <= 0 && loss <= 0 && duplicate <= 0;
    }
};

// The way to the server is the settings' own fields; the way back is `back`, untouched unless
// set.
struct RelaySettings : Impairment {
    Impairment back{Shape::None, 0};
    unsigned seed = 1;
    // Also on the way back: every Nth receive-audio frame of the station (0: none) starts a loss
    // of `returnBurst` frames in a row, besides any loss of `back`.
    int returnDropEvery = 0;
    int returnBurst = 1;
};

// Room for any UDP datagram either program sends (the longest is an audio frame with its copy
// of the previous one, link/audio_messages.h). A longer one is dropped and counted.
inline constexpr std::size_t kRelayMaxDatagram = 2048;

class JitterRelay {
public:
    JitterRelay(const RelaySettings& settings, uint16_t serverPort);
    ~JitterRelay();

    // Binds both sockets and starts the threads. False on a socket error.
    bool Start();
    void Stop();
    // The port clients send to.
    uint16_t port() const { return port_; }

    // When each client datagram was handed to the server (CLOCK_MONOTONIC ns), in order;
    // dropped ones are not listed. Read after Stop().
    const std::vector<int64_t>& deliveries() const { return deliveries_; }
    uint64_t dropped() const { return dropped_.load(); }
    // Receive-audio frames of the station seen, and those dropped on the way back.
    uint64_t returnAudio() const { return returnAudio_.load(); }
    uint64_t returnDropped() const { return returnDropped_.load(); }
    // Datagrams longer than kRelayMaxDatagram, either way (dropped).
    uint64_t tooLong() const { return tooLong_.load(); }
    // The way back's own precision: the latest a datagram left after its due time, ns. Read
    // after Stop().
    int64_t backLateMaxNs() const { return back_.lateMaxNs; }

private:
    struct Held {
        sockaddr_in to;  // the way back: the client it goes to
        int size = 0;
        std::array<uint8_t, kRelayMaxDatagram> bytes;
    };
    // One way of the path: its draws, and the datagrams it holds by due time.
    struct Lane {
        Impairment impair;
        std::mt19937_64 rng;
        std::mutex mutex;                   // the relay is the network, not the system under test
        std::multimap<int64_t, Held> held;  // by due time; equal times in arrival order
        int64_t lastDueNs = 0;
        int burstLeft = 0;
        int socket = -1;  // where it delivers from
        bool toServer = false;
        int64_t lateMaxNs = 0;  // the deliverer's until Stop()
        std::thread deliverer;
    };
    // True when the lane drops this datagram (a loss, or the rest of a burst).
    static bool Lose(Lane& lane);
    static int64_t Delay(Lane& lane);
    void Hold(Lane& lane, const Held& h, int64_t nowNs);  // with the lane's mutex held
    void Pass(Lane& lane, const Held& h, bool mayLose, int64_t nowNs);
    void Receive();
    void Deliver(Lane& lane);
    void Send(const Lane& lane, const Held& h);

    RelaySettings settings_;
    uint16_t serverPort_;
    int clientSide_ = -1;  // clients send here
    int serverSide_ = -1;  // talks to the server
    uint16_t port_ = 0;
    sockaddr_in client_{};  // receive thread only
    bool haveClient_ = false;
    Lane forth_;
    Lane back_;

    std::vector<int64_t> deliveries_;  // forth_'s deliverer until Stop()
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> returnAudio_{0};
    std::atomic<uint64_t> returnDropped_{0};
    std::atomic<uint64_t> tooLong_{0};
    uint64_t returnCounted_ = 0;  // receive thread only
    int returnBurstLeft_ = 0;
    std::atomic<bool> stop_{false};
    std::thread receiver_;
};

}  // namespace orvex::bench
