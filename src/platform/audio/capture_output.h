#pragma once
// An output without a device, for tests and measurements: samples flow only when the test pulls
// them, through the same renderer an audio callback uses. It records the formula values, the
// values after the volume, and the sample positions at which each ToneOn and ToneOff was taken
// up; it counts opens and closes so that a test can see how many outputs were open at a time.
// Like a device's callback, Pull may run on another thread than Open and Close: a lock keeps them
// apart, so that after Close returns the renderer is not touched (tests pull on the keying
// thread while the engine thread rebuilds the tone).

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/audio_output.h"

namespace orvex {

class CaptureOutput : public AudioOutput, private EdgeObserver {
public:
    struct Switch {
        int64_t position;  // index into Samples() of the first sample after the switch
        bool on;
        friend bool operator==(const Switch&, const Switch&) = default;
    };

    bool Open(const WaveFormat& format, ToneRenderer& renderer) override;
    void Close() override;
    bool IsOpen() const override;

    // Makes the following opens fail, as when there is no sound card.
    void SetOpenFails(bool fails) { openFails_ = fails; }

    // A made-up clock, as a device gives one: the sample pulled `n`-th since the open stands for
    // the monotonic time originNs + n / S, and edges sound `latencyNs` after their time. Without
    // it every edge plays at the next block's start, as untimed ones do. Set before the open.
    void UseClock(int64_t originNs, int64_t latencyNs);
    // The time the clock gives the sample at `position` in Samples().
    int64_t TimeOfPosition(int64_t position) const;

    // Pulls n samples in blocks of `blockSize` (0: one block), as a device would. Returns the
    // number recorded: 0 when not open.
    std::size_t Pull(std::size_t n, std::size_t blockSize = 0);

    // Forgets the recorded samples and switches; positions start again at 0.
    void ClearRecording();

    const std::vector<int32_t>& Samples() const { return samples_; }  // formula values
    const std::vector<int32_t>& Played() const { return played_; }    // after the volume
    const std::vector<Switch>& Switches() const { return switches_; }
    const WaveFormat& Format() const { return format_; }

    int Opens() const { return opens_; }    // successful opens
    int Closes() const { return closes_; }  // closes of an open output
    int OpenedWhileOpen() const { return openedWhileOpen_; }

private:
    void OnEdge(std::size_t offset, bool on) noexcept override;

    mutable std::mutex mutex_;  // renderer_ between the puller and the opener
    ToneRenderer* renderer_ = nullptr;
    WaveFormat format_;
    bool openFails_ = false;
    int opens_ = 0;
    int closes_ = 0;
    int openedWhileOpen_ = 0;
    std::vector<int32_t> samples_;
    std::vector<int32_t> played_;
    std::vector<Switch> switches_;
    bool clocked_ = false;
    int64_t originNs_ = 0;
    int64_t latencyNs_ = 0;
    int64_t pulled_ = 0;          // samples pulled since the open
    int64_t recordingStart_ = 0;  // value of pulled_ at position 0 of Samples()
    std::size_t blockAt_ = 0;     // position of the block being rendered
};

}  // namespace orvex
