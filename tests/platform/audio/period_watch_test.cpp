// The line about a change of period or latency while an output runs: once per change, measured
// from what the start-up line said.

#include "platform/audio/period_watch.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(PeriodWatch, SaysEachChangeOnceFromWhatTheStartUpLineSaid) {
    PeriodWatch watch;
    EXPECT_EQ(watch.TakeChange("PipeWire quantum"), "");  // no cycle yet
    watch.Store(64, 2'333'333);
    watch.Reported(64, 2'333'333);
    EXPECT_EQ(watch.TakeChange("PipeWire quantum"), "");
    watch.Store(1024, 2'333'333);  // the period first, the latency a cycle later
    EXPECT_EQ(watch.TakeChange("PipeWire quantum"),
              "PipeWire quantum now 1024 frames, latency 2.33 ms");
    watch.Store(1024, 22'333'333);
    EXPECT_EQ(watch.TakeChange("PipeWire quantum"),
              "PipeWire quantum now 1024 frames, latency 22.33 ms");
    EXPECT_EQ(watch.TakeChange("PipeWire quantum"), "");
    watch.Store(1024, 22'333'333);
    EXPECT_EQ(watch.TakeChange("PipeWire quantum"), "");
}

}  // namespace
}  // namespace orvex
