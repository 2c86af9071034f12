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

// Every burst found whole in `recording`: the first one is taken where a burst starts after
// 20 ms of quiet; its number by its frequency; the next ones a period on each. Bursts whose match
// is below `minMatch` are left out.
std::vector<BurstAt> FindBursts(const std::vector<float>& recording, double minMatch = 0.5);

}  // namespace orvex::test
