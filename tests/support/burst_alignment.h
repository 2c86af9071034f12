#pragma once
// Where each tone burst of the tests' known signal (jack_tone_source.h) lies in a recording, to
// the sample: the lag of best correlation with the burst as it was sent, searched around where
// the bursts' period puts it. For the receive audio's tests and benchmarks, which measure the
// delay from capture to output burst by burst.

#include <cstdint>
#include <vector>

namespace orvex::test {

struct BurstAt {
    std::int64_t burst;     // which burst of the signal (its number from the signal's start)
    std::int64_t position;  // the recording's sample where its first sample lies
    double match;           // correlation with the burst sent, 0..1 (1: the very burst)
};

// Every burst found whole in `recording`: the first one is taken at the first place where a
// burst starts whole after 20 ms of quiet; its number by its frequency (of eight); each next one a
// period on from the last one found, within 20 ms either way, so a delay that moves a little at a
// time is followed; after two missed in a row, the next one that starts whole after a silence.
// Bursts whose match is below `minMatch` are left out.
std::vector<BurstAt> FindBursts(const std::vector<float>& recording, double minMatch = 0.5);

// A burst's way through: the time its first sample was captured, and the time it was output.
struct BurstDelay {
    std::int64_t burst;
    std::int64_t captureNs;  // the source's time of burst * kPeriodSamples
    std::int64_t outputNs;   // the recording's time of the burst's position
    double Ms() const { return static_cast<double>(outputNs - captureNs) / 1e6; }
};

// Each burst's delay from capture to output. The source's first sample (its number 0) went out
// at `firstSampleNs`; the recording's sample 0 at `recordingStartNs`, one sample each 1/rate on,
// both on CLOCK_MONOTONIC. The bursts' frequencies repeat every eight, so FindBursts knows their
// numbers only within a cycle of eight: they are renumbered here (in `bursts` too) as the cycle
// that puts the first one less than a cycle after its capture.
std::vector<BurstDelay> BurstDelays(std::vector<BurstAt>& bursts, std::int64_t firstSampleNs,
                                    std::int64_t recordingStartNs, double rate = 48000);

}  // namespace orvex::test
