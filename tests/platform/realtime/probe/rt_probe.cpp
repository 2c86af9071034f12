// Asks real-time scheduling the way Orvex's hot threads do and prints what was granted, so that a
// test can run it as a user who is not root (which the test process itself is not).
//
//   orvex_rt_probe [--no-app] NAME:PRIORITY...
//
// For each NAME:PRIORITY, in turn, a plain std::thread (no Qt event loop anywhere: the main
// thread never runs one either) calls RequestRealtime and reports the grant once on standard
// error. Then, on standard output, one line of key=value fields:
//   NAME source=Kernel|RealtimeKit|None policy=SCHED_... priority=N
//        child=<policy of a thread it starts> reset=<policy after ResetToNormalPriority>
//        comm=<the thread's name as the kernel has it> rttime=<RLIMIT_RTTIME soft/hard, us>
//        took_us=<how long RequestRealtime took> detail=<the rest of the line>
// --no-app: no QCoreApplication object.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/realtime/realtime.h"

namespace {

std::string PolicyName(int policy) {
    switch (policy & ~SCHED_RESET_ON_FORK) {
        case SCHED_FIFO:
            return "SCHED_FIFO";
        case SCHED_RR:
            return "SCHED_RR";
        case SCHED_OTHER:
            return "SCHED_OTHER";
        default:
            return std::to_string(policy);
    }
}

const char* SourceName(orvex::RealtimeGrant::Source source) {
    switch (source) {
        case orvex::RealtimeGrant::Source::Kernel:
            return "Kernel";
        case orvex::RealtimeGrant::Source::RealtimeKit:
            return "RealtimeKit";
        case orvex::RealtimeGrant::Source::None:
            return "None";
    }
    return "?";
}

std::string LimitText(rlim_t value) {
    return value == RLIM_INFINITY ? "unlimited" : std::to_string(value);
}

std::string Probe(const std::string& name, int priority) {
    const auto start = std::chrono::steady_clock::now();
    const orvex::RealtimeGrant grant = orvex::RequestRealtime(name.c_str(), priority);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    orvex::ReportGrantOnce(name.c_str(), grant);

    char comm[16] = {};
    pthread_getname_np(pthread_self(), comm, sizeof comm);
    int childPolicy = -1;
    std::thread([&childPolicy] { childPolicy = sched_getscheduler(0); }).join();
    const bool reset = orvex::ResetToNormalPriority();
    rlimit rttime{};
    getrlimit(RLIMIT_RTTIME, &rttime);

    return name + " source=" + SourceName(grant.source) + " policy=" + PolicyName(grant.policy) +
           " priority=" + std::to_string(grant.priority) + " child=" + PolicyName(childPolicy) +
           " reset=" + (reset ? PolicyName(sched_getscheduler(0)) : "failed") + " comm=" + comm +
           " rttime=" + LimitText(rttime.rlim_cur) + "/" + LimitText(rttime.rlim_max) +
           " took_us=" + std::to_string(took.count()) + " detail=" + grant.detail;
}

// The priority lines on standard error as the program writes them: whole, nothing added.
void WriteAsItIs(QtMsgType, const QMessageLogContext&, const QString& text) {
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(WriteAsItIs);
    int first = 1;
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "--no-app") == 0) {
        first = 2;
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--no-app] NAME:PRIORITY...\n", argv[0]);
        return 2;
    }
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto colon = arg.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "not NAME:PRIORITY: %s\n", arg.c_str());
            return 2;
        }
        std::string line;
        std::thread([&] {
            line = Probe(arg.substr(0, colon), std::stoi(arg.substr(colon + 1)));
        }).join();
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    return 0;
}
