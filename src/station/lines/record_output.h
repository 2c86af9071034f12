#pragma once
// The record output: every line change, with when it was due and when it was made, handed from
// the playout thread to the event loop through a fixed ring. There it becomes the text report
// ("key down at ..."), the decoder's input and the CSV of what was keyed and when. It is always
// present, whatever else is keyed.

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/realtime/mono_clock.h"
#include "platform/realtime/spsc_ring.h"
#include "station/lines/key_output.h"

namespace orvex::station {

class RecordOutput : public KeyOutput {
public:
    bool Write(const Edge& edge) override {
        Edge e = edge;
        if (e.actualNs == 0) e.actualNs = MonotonicNs();
        if (!ring_.push(e)) overflow_.fetch_add(1, std::memory_order_relaxed);
        return true;  // a full ring loses a report line, never a key release
    }
    void Release() override {}

    // Event loop side.
    std::optional<Edge> Take() { return ring_.pop(); }
    std::uint64_t Overflow() const { return overflow_.load(std::memory_order_relaxed); }

private:
    SpscRing<Edge, 4096> ring_;
    std::atomic<std::uint64_t> overflow_{0};
};

}  // namespace orvex::station
