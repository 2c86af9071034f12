// The engine's lines, and the hot threads' priority lines of the platform, reach the terminal as
// whole lines, exactly as they were logged:
// warnings on standard error, information on standard output, nothing added. Messages of other
// categories still go to the handler that was there before.

#include "app/terminal_log.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <cstdio>
#include <thread>

#include "engine/engine_log.h"
#include "platform/realtime/realtime.h"

namespace orvex {
namespace {

Q_LOGGING_CATEGORY(lcOther, "orvex.terminal-test")

QList<QString>* g_passedOn = nullptr;
void Record(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (g_passedOn) g_passedOn->append(QString::fromLatin1(context.category) + ": " + text);
}

// Everything written to descriptor `fd` while `f` runs.
template <typename F>
QByteArray Captured(int fd, F&& f) {
    std::fflush(nullptr);
    char path[] = "/tmp/orvex-terminal-XXXXXX";
    const int file = ::mkstemp(path);
    EXPECT_GE(file, 0);
    ::unlink(path);
    const int saved = ::dup(fd);
    ::dup2(file, fd);
    f();
    std::fflush(nullptr);
    ::dup2(saved, fd);
    ::close(saved);
    QByteArray out;
    ::lseek(file, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    ::close(file);
    return out;
}

TEST(TerminalLog, EngineLinesAreWrittenWholeAndOtherCategoriesPassedOn) {
    QList<QString> passedOn;
    g_passedOn = &passedOn;
    const QtMessageHandler before = qInstallMessageHandler(Record);
    InstallTerminalLog();

    const QByteArray err = Captured(STDERR_FILENO, [] {
        qCWarning(lcEngine, "orvex-sidetone: %s", "ALSA, device default");
        qCWarning(lcLink, "orvex: %s: %s", "/tmp/key", "not a pass-phrase file");
        qCWarning(lcEngine, "orvex: paddle script not used");
        ReportGrantOnce("terminal-tick", {RealtimeGrant::Source::Kernel, SCHED_FIFO, 40, ""});
        std::thread([] {
            ReportGrantOnce("terminal-read",
                            {RealtimeGrant::Source::None, SCHED_OTHER, 0, "kernel: EPERM"});
        }).join();
    });
    EXPECT_EQ(err,
              "orvex-sidetone: ALSA, device default\n"
              "orvex: /tmp/key: not a pass-phrase file\n"
              "orvex: paddle script not used\n"
              "terminal-tick: SCHED_FIFO 40 (kernel)\n"
              "terminal-read: normal priority (real-time refused: kernel: EPERM)\n");

    const QByteArray out = Captured(STDOUT_FILENO, [] {
        qCInfo(lcEngine, "orvex: sidetone silent: sample rate %d Hz is out of range", 5);
    });
    EXPECT_EQ(out, "orvex: sidetone silent: sample rate 5 Hz is out of range\n");

    qCWarning(lcOther, "not the engine's");
    qCInfo(lcOther, "nor this");
    EXPECT_EQ(passedOn, (QList<QString>{"orvex.terminal-test: not the engine's",
                                        "orvex.terminal-test: nor this"}));

    qInstallMessageHandler(before);
    g_passedOn = nullptr;
}

}  // namespace
}  // namespace orvex
