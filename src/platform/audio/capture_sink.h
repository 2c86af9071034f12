#pragma once
// Where a sound input's samples go: called by the input's real-time thread (a JACK process
// callback) with each block as it comes, 48 kHz mono floats in -1..1, and the monotonic time of
// the block's first sample. The sink must not wait, allocate or lock: it copies and returns.

#include <cstddef>
#include <cstdint>

namespace orvex {

class CaptureSink {
public:
    virtual void OnCapture(const float* samples, std::size_t frames,
                           std::int64_t firstSampleNs) noexcept = 0;

protected:
    ~CaptureSink() = default;
};

}  // namespace orvex
