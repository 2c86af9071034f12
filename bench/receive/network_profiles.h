#pragma once
// The network profiles the receive-audio benches measure, named and set once for both: the
// in-process model (receive_audio_bench.cpp) draws its own delays from them, and the
// whole-program bench (receive_relay_bench.cpp) hands each to the relay for both ways.

#include "jitter_relay.h"

namespace orvex::bench {

struct NetworkProfile {
    const char* name;
    Impairment way;
};

inline Impairment Way(Impairment::Shape shape, double baseMs, double maxMs, bool reorder,
                      double loss, int burst) {
    Impairment w;
    w.shape = shape;
    w.baseMs = baseMs;
    w.maxMs = maxMs;
    w.reorder = reorder;
    w.loss = loss;
    w.burst = burst;
    return w;
}

inline const NetworkProfile kNetworkProfiles[] = {
    {"clean", Way(Impairment::Shape::None, 10, 0, false, 0, 1)},
    {"jitter 0-20 ms, reordered", Way(Impairment::Shape::Uniform, 10, 20, true, 0, 1)},
    {"120 +- 40 ms, 5 % loss", Way(Impairment::Shape::Uniform, 80, 80, true, 0.05, 1)},
    {"bursts of 5 lost", Way(Impairment::Shape::None, 10, 0, false, 0.005, 5)},
    {"1 % loss, 0-80 ms Pareto", Way(Impairment::Shape::Pareto, 10, 80, false, 0.01, 1)},
};

}  // namespace orvex::bench
