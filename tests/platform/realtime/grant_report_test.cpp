// The line each hot thread prints about the scheduling it got, and that it is printed once.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "platform/realtime/realtime.h"

namespace orvex {
namespace {

using Source = RealtimeGrant::Source;

TEST(GrantReport, DescribesEachOutcome) {
    struct Case {
        const char* thread;
        RealtimeGrant grant;
        const char* line;
    } cases[] = {
        {"orvex-tick", {Source::Kernel, SCHED_FIFO, 40, ""}, "orvex-tick: SCHED_FIFO 40 (kernel)"},
        {"orvex-tick",
         {Source::RealtimeKit, SCHED_RR, 20, ""},
         "orvex-tick: SCHED_RR 20 (RealtimeKit)"},
        {"orvex-read",
         {Source::RealtimeKit, SCHED_FIFO, 19, ""},
         "orvex-read: SCHED_FIFO 19 (RealtimeKit)"},
        {"orvex-tick",
         {Source::None, SCHED_OTHER, 0,
          "kernel: Operation not permitted; RealtimeKit: no system bus"},
         "orvex-tick: normal priority (real-time refused: kernel: Operation not permitted; "
         "RealtimeKit: no system bus)"},
        {"orvex-read", {Source::None, SCHED_OTHER, 0, ""}, "orvex-read: normal priority"},
        {nullptr, {Source::Kernel, SCHED_FIFO, 36, ""}, "thread: SCHED_FIFO 36 (kernel)"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeGrant(c.thread, c.grant), c.line);
}

TEST(GrantReport, PrintsOncePerThreadName) {
    const RealtimeGrant kernel{Source::Kernel, SCHED_FIFO, 40, ""};
    const RealtimeGrant refused{Source::None, SCHED_OTHER, 0, "kernel: Operation not permitted"};
    testing::internal::CaptureStderr();
    ReportGrantOnce("test-once-a", kernel);
    ReportGrantOnce("test-once-a", kernel);   // the same thread started again
    ReportGrantOnce("test-once-a", refused);  // even when the outcome differs
    std::thread([&] {
        for (int i = 0; i < 3; ++i) ReportGrantOnce("test-once-b", refused);
    }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "test-once-a: SCHED_FIFO 40 (kernel)\n"
              "test-once-b: normal priority (real-time refused: kernel: Operation not "
              "permitted)\n");
}

}  // namespace
}  // namespace orvex
