#include <sched.h>

#include <QString>
#include <mutex>
#include <set>

#include "platform/realtime/realtime.h"
#include "platform/realtime/realtime_log.h"

namespace orvex {

namespace {

const char* PolicyName(int policy) {
    switch (policy) {
        case SCHED_FIFO:
            return "SCHED_FIFO";
        case SCHED_RR:
            return "SCHED_RR";
        default:
            return "SCHED_OTHER";
    }
}

}  // namespace

std::string DescribeGrant(const char* threadName, const RealtimeGrant& grant) {
    std::string line = threadName != nullptr ? threadName : "thread";
    line += ": ";
    switch (grant.source) {
        case RealtimeGrant::Source::Kernel:
        case RealtimeGrant::Source::RealtimeKit:
            line += PolicyName(grant.policy);
            line += ' ' + std::to_string(grant.priority);
            line += grant.source == RealtimeGrant::Source::Kernel ? " (kernel)" : " (RealtimeKit)";
            break;
        case RealtimeGrant::Source::None:
            line += "normal priority";
            // With an empty detail the line ends at "normal priority", without empty brackets.
            if (!grant.detail.empty()) line += " (real-time refused: " + grant.detail + ")";
            break;
    }
    return line;
}

void ReportGrantOnce(const char* threadName, const RealtimeGrant& grant) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(threadName != nullptr ? threadName : "").second) return;
    }
    // A whole line for the operator; the program writes it in one piece, so that lines of
    // threads starting together do not interleave.
    qCWarning(lcRealtime).noquote() << QString::fromStdString(DescribeGrant(threadName, grant));
}

std::string RequestRealtimeDescribed(const char* threadName, int priority, PriorityLadder ladder) {
    return DescribeGrant(threadName, RequestRealtime(threadName, priority, ladder));
}

}  // namespace orvex
