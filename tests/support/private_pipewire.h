#pragma once
// A real PipeWire for the sidetone's tests and benchmarks: pipewire and WirePlumber with a
// null sink ("orvex-test-sink", stereo, 48 kHz), on a session bus of their own and a private
// XDG_RUNTIME_DIR, so nothing of the machine's own sound setup is touched or used. Also a
// recorder of the sink's monitor by the graph's clock, and a second client that keeps the sink
// playing (and may hold the quantum), as an operator's other programs do.
//
// Start() points this process's PipeWire clients (and PipeWire's JACK interface) at the
// private daemon by setting XDG_RUNTIME_DIR; the test thread only.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

namespace orvex::test {

class PrivatePipeWire {
public:
    PrivatePipeWire() = default;
    ~PrivatePipeWire();
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    // Why this machine cannot run the private daemon (`alsa`: nor give ALSA programs its device
    // "pipewire", which pipewire-alsa's plugin and configuration do); empty when it can.
    static std::string WhyNotInstalled(bool alsa);

    // Starts dbus-daemon, pipewire and wireplumber and waits (up to 15 s) until the sink is the
    // default one. Error() says why not. After StopDaemons(), starts them again in the same
    // folders, so that clients started meanwhile (with its XDG_RUNTIME_DIR) find it again.
    bool Start();
    // The daemons end, as a sound server that crashed or was stopped; the folders stay.
    void StopDaemons();
    // The daemons end and the folders go.
    void Stop();
    // The sound server stops where it is (SIGSTOP) or goes on (SIGCONT), as one that hangs for a
    // while; its clients stay connected.
    void Freeze(bool frozen);
    bool Running() const { return running_; }
    const std::string& Error() const { return error_; }
    const std::string& RuntimeDir() const { return dir_; }
    static constexpr const char* kSink = "orvex-test-sink";

    // pw-metadata -n settings 0 clock.force-quantum N (0: the graph chooses again).
    bool ForceQuantum(uint32_t frames);
    // Links every output port of node `from` to the input port of node `to` in the same
    // order (pw-link), once both have their ports (up to 10 s).
    bool Link(const std::string& from, const std::string& to);
    // A command line run with the private daemon's environment; its exit status.
    int Run(const std::vector<std::string>& args, std::string* output = nullptr);

private:
    pid_t Spawn(const std::vector<std::string>& args, const std::string& log);

    std::string dir_;
    std::string error_;
    pid_t dbus_ = -1;
    pid_t pipewire_ = -1;
    pid_t wireplumber_ = -1;
    bool running_ = false;
};

// A stream of this process's own on the private daemon: either recording what one node plays
// (linked to it with PrivatePipeWire::Link, so that each cycle's block comes in that cycle) with
// the graph clock's time of each cycle, or playing silence into the sink, asking for
// `latencyFrames` and, when `forceQuantum`, holding the graph at it.
class PipeWireClient {
public:
    enum class Role { Recorder, Holder };
    PipeWireClient(Role role, double maxSeconds, uint32_t latencyFrames = 1024,
                   bool forceQuantum = false);
    ~PipeWireClient();
    PipeWireClient(const PipeWireClient&) = delete;
    PipeWireClient& operator=(const PipeWireClient&) = delete;

    // Connects and waits (up to 10 s) for the first cycle; a recorder waits for nothing (it is
    // linked afterwards).
    bool Open();
    static constexpr const char* kRecorderNode = "orvex-test-recorder";
    // Ends the recording (the callback writes no more); Samples() may be read after it.
    // Irregular() counts the holes from `fromNs` on.
    void Stop(int64_t fromNs = 0);
    void Close();

    uint32_t SampleRate() const { return 48000; }
    // Every frame recorded, one block after the other (as they are played); NaN in a cycle
    // the recorder missed.
    const std::vector<float>& Samples() const { return samples_; }
    // The graph clock's time (monotonic ns) of a recorded frame: its cycle's start, and 1/S a
    // frame within the cycle.
    int64_t TimeOfFrame(int64_t frame) const;
    // Holes in the recording (cycles the recorder missed) from Stop()'s moment on that may hide
    // an edge: sound on one side, silence on the other.
    int Irregular() const { return irregular_; }
    // The quantum of the latest cycle.
    uint32_t Quantum() const { return quantum_.load(std::memory_order_relaxed); }

    // Called by PipeWire on the data thread.
    void Process();

private:
    struct Cycle {
        uint64_t ticks;
        int64_t nowNs;
        uint32_t frames;
    };
    Role role_;
    uint32_t latencyFrames_;
    bool forceQuantum_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    void* listener_ = nullptr;
    std::vector<float> buffer_;
    std::vector<Cycle> cycles_;
    std::atomic<std::size_t> frames_{0};
    std::atomic<std::size_t> cycleCount_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> quantum_{0};
    bool stopped_ = false;
    std::vector<std::pair<int64_t, int64_t>> starts_;  // (first frame, graph time) per cycle
    int irregular_ = 0;
    std::vector<float> samples_;
};

}  // namespace orvex::test
