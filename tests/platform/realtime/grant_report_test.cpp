// The line each hot thread reports about the scheduling it got, and that it is reported once:
// as a warning of its logging category, which the program writes to the terminal as it is.
#include <gtest/gtest.h>
#include <sched.h>

#include <QString>
#include <QStringList>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/realtime/realtime.h"
#include "platform/realtime/realtime_log.h"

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

// What the hot threads log, as "<type> <category>: <message>" (any thread may log).
std::mutex g_mutex;
QStringList* g_logged = nullptr;
void Record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::lock_guard lock(g_mutex);
    if (g_logged == nullptr) return;
    const char* kind = type == QtWarningMsg ? "warning" : "other";
    g_logged->append(QString::fromLatin1(kind) + ' ' + QString::fromLatin1(context.category) +
                     ": " + text);
}

TEST(GrantReport, ReportsOncePerThreadNameAsARealtimeWarning) {
    const RealtimeGrant kernel{Source::Kernel, SCHED_FIFO, 40, ""};
    const RealtimeGrant refused{Source::None, SCHED_OTHER, 0, "kernel: Operation not permitted"};
    QStringList logged;
    g_logged = &logged;
    const QtMessageHandler before = qInstallMessageHandler(Record);
    testing::internal::CaptureStderr();
    ReportGrantOnce("test-once-a", kernel);
    ReportGrantOnce("test-once-a", kernel);   // the same thread started again
    ReportGrantOnce("test-once-a", refused);  // even when the outcome differs
    std::thread([&] {
        for (int i = 0; i < 3; ++i) ReportGrantOnce("test-once-b", refused);
    }).join();
    const std::string written = testing::internal::GetCapturedStderr();
    qInstallMessageHandler(before);
    g_logged = nullptr;

    EXPECT_EQ(logged, (QStringList{"warning orvex.realtime: test-once-a: SCHED_FIFO 40 (kernel)",
                                   "warning orvex.realtime: test-once-b: normal priority "
                                   "(real-time refused: kernel: Operation not permitted)"}));
    EXPECT_EQ(written, "") << "the program, not the platform, writes to the terminal";
}

}  // namespace
}  // namespace orvex
