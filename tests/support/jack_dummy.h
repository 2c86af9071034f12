#pragma once
// A real JACK server for the sidetone's tests and benchmarks: jackd with its dummy driver (no
// sound card) under a private server name, and a client that records every frame it is sent
// together with the server's time of each cycle.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvex::test {

class DummyJackServer {
public:
    // Starts `jackd -r -n <private name> -d dummy -r rate -p period` and waits (up to 10 s)
    // until a client can connect. Running() says whether it did; Error() why not.
    explicit DummyJackServer(uint32_t period, uint32_t rate = 48000);
    ~DummyJackServer();
    DummyJackServer(const DummyJackServer&) = delete;
    DummyJackServer& operator=(const DummyJackServer&) = delete;

    bool Running() const { return running_; }
    // Stops the server now (the destructor does it otherwise). Clients still open see it go
    // and end their threads themselves, which the thread sanitizer needs: libjack cancels a
    // live client thread on close (pthread_cancel), and a cancelled thread ends with the
    // sanitizer's state half set.
    void Stop();
    const std::string& Name() const { return name_; }
    const std::string& Error() const { return error_; }

private:
    std::string name_;
    std::string log_;
    std::string error_;
    pid_t pid_ = -1;
    bool running_ = false;
};

// A dummy server as above, tried again for up to a minute while jackd refuses it because too
// many servers run at once: JACK keeps a few slots for the whole machine, and a parallel test
// run (or two worktrees' suites) fills them for a few seconds at a time. Waiting for a slot
// beats skipping the test. Never null, Running() says.
std::unique_ptr<DummyJackServer> StartDummyJackServer(uint32_t period, uint32_t rate = 48000);

// Records one input port from activation to Stop(). The process callback only copies into a
// buffer sized in advance.
class JackRecorder {
public:
    JackRecorder(const std::string& server, double maxSeconds);
    ~JackRecorder();
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool Open();  // the client and its port, activated
    bool ConnectFrom(const std::string& sourcePort);
    // Ends the recording (the callback writes no more) without deactivating: the recording may
    // be read after this. The client is closed by the destructor, best after the server.
    void Stop();

    uint32_t SampleRate() const { return rate_; }
    // Every frame recorded, by the server's frame count from the first cycle after Open();
    // frames of a cycle the recorder was not run in are NaN.
    const std::vector<float>& Samples() const { return samples_; }
    // The monotonic time (ns) of a recorded frame: the first cycle's start, then 1/S a frame.
    int64_t TimeOfFrame(int64_t frame) const;
    // The same from the frame's own cycle: that cycle's start on the monotonic clock, plus the
    // frame's place in it. A server whose cycles drift from the clock (a dummy driver that
    // sleeps a little long) moves no later frame's time. After Stop(); 0 for a frame of a cycle
    // the recorder was not run in.
    int64_t CycleTimeOfFrame(int64_t frame) const;
    // Cycles whose frames did not follow the previous cycle's (a starved server).
    int Irregular() const { return irregular_; }

    // Called by JACK.
    int Process(uint32_t frames);

private:
    std::string server_;
    void* client_ = nullptr;
    void* port_ = nullptr;
    uint32_t rate_ = 0;
    std::vector<float> buffer_;
    struct Cycle {
        int64_t frame;  // from the first cycle's frame
        int64_t frames;
        int64_t ns;  // the cycle's start, monotonic
    };
    std::vector<Cycle> cycleBuffer_;
    std::atomic<std::size_t> frames_{0};
    std::atomic<std::size_t> cycles_{0};
    int64_t anchorNs_ = 0;  // process thread until Stop()
    uint32_t anchorFrame_ = 0;
    int skipped_ = 0;
    int irregular_ = 0;
    bool stopped_ = false;
    std::atomic<bool> stopping_{false};
    std::vector<float> samples_;  // after Stop()
};

// The marks of a recording of a tone that starts at phase 0 (its first sample is exactly 0)
// and has no other zero sample: [start, end) in the recording's sample positions.
struct Mark {
    int64_t start;
    int64_t end;
};
std::vector<Mark> FindMarks(const std::vector<float>& samples);

}  // namespace orvex::test
