#pragma once
// A JACK client of the tests that plays a known signal into one output port: tone bursts of
// kBurstSamples every kPeriodSamples, burst i at the frequency BurstHz(i), so a recording shows
// each burst whole and, by its frequency, which one it is. Raised-cosine edges of 2.5 ms keep
// the codec's task plain. It remembers the monotonic time of its first sample, so a test can
// tell when any of its samples went out. With `steady`, it plays one unbroken tone of kSteadyHz
// instead (for a test that looks for where the sound stops).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orvex::test {

class JackToneSource {
public:
    static constexpr int64_t kPeriodSamples = 4800;  // 100 ms
    static constexpr int64_t kBurstSamples = 2400;   // 50 ms
    static constexpr float kAmplitude = 0.5f;
    static double BurstHz(int64_t burst) { return 500.0 + 125.0 * double(burst % 8); }
    // The signal's sample n (the first sample the port plays is n = 0).
    static float Sample(int64_t n);
    static constexpr double kSteadyHz = 2400.0;
    // The steady tone's sample n (a ramp of 2.5 ms from n = 0, then constant).
    static float SteadySample(int64_t n);

    // The client is called `name`, its port `name`:out.
    explicit JackToneSource(const std::string& server, const std::string& name = "tone",
                            bool steady = false);
    ~JackToneSource();
    JackToneSource(const JackToneSource&) = delete;
    JackToneSource& operator=(const JackToneSource&) = delete;

    bool Open();  // client and port, activated
    // "tone:out" while open.
    const std::string& PortName() const { return portName_; }
    // Monotonic ns of sample 0's cycle start (0 until the first cycle ran).
    int64_t FirstSampleNs() const { return firstNs_.load(std::memory_order_acquire); }
    int64_t SamplesPlayed() const { return played_.load(std::memory_order_acquire); }
    // Monotonic ns at which burst `burst`'s first sample entered the server: the start of the
    // cycle that carried it, plus its place in the cycle. Counted from the cycle it was played
    // in, so a cycle the server skipped (a starved dummy driver) shifts no later burst's time.
    // 0 until it was played, or past the first kMaxStampedBursts.
    static constexpr int64_t kMaxStampedBursts = 1 << 16;
    int64_t BurstNs(int64_t burst) const;
    int64_t BurstsStamped() const { return stamped_.load(std::memory_order_acquire); }
    void Close();

    int Process(uint32_t frames);

private:
    std::string server_;
    std::string name_;
    bool steady_ = false;
    void* client_ = nullptr;
    void* port_ = nullptr;
    std::string portName_;
    std::atomic<int64_t> firstNs_{0};
    std::atomic<int64_t> played_{0};
    std::vector<int64_t> burstNs_;  // sized in advance: the process callback only writes
    std::atomic<int64_t> stamped_{0};
};

}  // namespace orvex::test
