#pragma once
// An output of the station end: something the played key and PTT states are written to. The
// playout thread calls Write() for every change, in order; the serial lines are one output, the
// record (the text report and the CSV of what was keyed and when) another, and a GPIO line can
// be a third without the playout knowing.

#include <cstdint>

#include "station/lines/key_lines.h"

namespace orvex::station {

struct Edge {
    LineState lines;
    std::int64_t scheduledNs = 0;  // when the change was due
    std::int64_t actualNs = 0;     // when the outputs before this one had been written (0: not yet)
    Cause cause = Cause::Stream;
};

class KeyOutput {
public:
    virtual ~KeyOutput() = default;
    // Drives the lines to `edge.lines`. Runs on the playout thread: no allocation, no lock, no
    // logging, no file access. False when the write failed; the caller then releases every
    // output and stops keying.
    virtual bool Write(const Edge& edge) = 0;
    // Both lines to their released (not keyed) level. Called on every way out, possibly more
    // than once; must be safe from a fatal-signal handler (only async-signal-safe calls).
    virtual void Release() = 0;
};

}  // namespace orvex::station
