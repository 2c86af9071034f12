#include "platform/realtime/realtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/realtime/realtime_kit.h"

namespace orvex {

namespace {

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// Through pthread_setschedparam rather than sched_setscheduler, so that glibc's copy of the
// thread's scheduling (what pthread_getschedparam answers) stays right. Returns 0 or an errno.
int SetFifo(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

// The calling thread's scheduling, asked of the kernel: RealtimeKit changes it from outside.
RealtimeGrant Granted(RealtimeGrant::Source source) {
    RealtimeGrant grant;
    grant.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    sched_getparam(0, &param);
    grant.priority = param.sched_priority;
    grant.source = grant.policy == SCHED_FIFO || grant.policy == SCHED_RR
                       ? source
                       : RealtimeGrant::Source::None;
    return grant;
}

RealtimeGrant Refused(std::string detail) {
    RealtimeGrant grant;
    grant.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    grant.detail = std::move(detail);
    return grant;
}

}  // namespace

void NameThisThread(const char* threadName) {
    char name[16] = {};  // the kernel keeps 15 characters and the terminator
    std::strncpy(name, threadName, sizeof name - 1);
    pthread_setname_np(pthread_self(), name);
}

RealtimeGrant RequestRealtime(const char* threadName, int priority, PriorityLadder ladder) {
    if (threadName != nullptr) NameThisThread(threadName);
    // Wake-ups on time even where the priority is refused; a real-time thread has no slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    int error = SetFifo(priority);
    if (error == 0) return Granted(RealtimeGrant::Source::Kernel);
    std::string kernel = "kernel: " + ErrnoText(error);
    if (error != EPERM) return Refused(kernel);  // a bad priority: no one else would take it

    // An RLIMIT_RTPRIO below the asked priority: the kernel grants up to the limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
        limit.rlim_cur < static_cast<rlim_t>(priority)) {
        const int fitted = FitPriority(priority, static_cast<int>(limit.rlim_cur), ladder);
        error = SetFifo(fitted);
        if (error == 0) return Granted(RealtimeGrant::Source::Kernel);
        kernel += " (also at " + std::to_string(fitted) + " under RLIMIT_RTPRIO " +
                  std::to_string(limit.rlim_cur) + ": " + ErrnoText(error) + ")";
    }

    const realtime_kit::Answer kit =
        realtime_kit::MakeThreadRealtime(gettid(), priority, kRealtimeKitTimeoutMs, ladder);
    if (!kit.granted) return Refused(kernel + "; RealtimeKit: " + kit.error);
    RealtimeGrant grant = Granted(RealtimeGrant::Source::RealtimeKit);
    if (grant.source == RealtimeGrant::Source::None)
        grant.detail =
            kernel + "; RealtimeKit: granted, but the thread is still at normal priority";
    return grant;
}

bool ResetToNormalPriority() {
    sched_param param{};
    if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) == 0) return true;
    // RealtimeKit's grants carry SCHED_RESET_ON_FORK, which only a privileged thread may clear;
    // keeping the flag, an ordinary thread may still go back to normal priority.
    return pthread_setschedparam(pthread_self(), SCHED_OTHER | SCHED_RESET_ON_FORK, &param) == 0;
}

}  // namespace orvex
