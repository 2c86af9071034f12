#include "realtime_priority.h"

#include <pthread.h>
#include <sched.h>

#include "platform/realtime/realtime.h"

namespace orvex::keyd {

bool RequestRealtime(int priority) { return orvex::RequestRealtimePriority(priority); }

std::string DescribeScheduling() {
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return "unknown";
    switch (policy) {
        case SCHED_FIFO:
            return "SCHED_FIFO/" + std::to_string(param.sched_priority);
        case SCHED_RR:
            return "SCHED_RR/" + std::to_string(param.sched_priority);
        default:
            return "SCHED_OTHER (normal priority)";
    }
}

}  // namespace orvex::keyd
