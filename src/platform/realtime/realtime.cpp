#include "platform/realtime/realtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace orvex {

bool RequestRealtimePriority(int priority) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace orvex
