#pragma once
// What the sidetone's tests and benchmarks share when they key the tone through a real sound
// server: sleeping to an edge's moment, a percentile of the figures, a JACK output to a private
// server, whether the libjack this process runs is PipeWire's, the environment that runs a
// program with PipeWire's libjack, and a receive-audio source that adds a known level. Called
// from the keying and checking threads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/jack_output.h"
#include "platform/audio/receive_audio_source.h"

namespace orvex::test {

// Sleeps until `ns` on the monotonic clock, through interruptions.
void SleepUntil(int64_t ns);

// The p-th fraction (0..1] of `v` by rank (p = 1 is the largest); NaN when empty.
double Percentile(std::vector<double> v, double p);

// A JACK output to the server named `server`, its port connected nowhere (the test connects
// its recorder), with `marginMs` beyond one period.
std::unique_ptr<JackOutput> JackOutputTo(const std::string& server, double marginMs);

// Whether the libjack this process runs is PipeWire's (pw-jack's library path).
bool PipeWiresLibJack();

// This process's environment with LD_LIBRARY_PATH set to `dir` alone, as pw-jack runs a
// program, ready for posix_spawn.
class LibraryPathEnvironment {
public:
    explicit LibraryPathEnvironment(const char* dir);
    char** Envp() { return envp_.data(); }

private:
    std::vector<std::string> env_;
    std::vector<char*> envp_;
};

// Adds a level of exactly 0.25 to every sample it is given, once per block after the tone,
// and counts its blocks and the rate it was last given.
class LevelSource : public ReceiveAudioSource {
public:
    void MixInto(float* out, std::size_t frames, const BlockClock&,
                 std::uint32_t rate) noexcept override {
        for (std::size_t i = 0; i < frames; ++i) out[i] += 0.25f;
        blocks.fetch_add(1, std::memory_order_relaxed);
        lastRate.store(rate, std::memory_order_relaxed);
    }
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint32_t> lastRate{0};
};

}  // namespace orvex::test
