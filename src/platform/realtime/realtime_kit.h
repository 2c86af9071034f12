#pragma once
// The client side of RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus): the desktop
// service that raises a thread of an ordinary user's process to real-time scheduling, within
// limits it sets itself and under a watchdog of its own.

#include <sys/types.h>

#include <string>

#include "platform/realtime/priority_ladder.h"

namespace orvex::realtime_kit {

struct Answer {
    bool granted = false;
    int askedPriority = 0;  // the priority asked for, after fitting under the service's maximum
    std::string error;      // why not, when not granted
};

// Reads the service's MaxRealtimePriority and RTTimeUSecMax, lowers this process's
// RLIMIT_RTTIME (soft and hard) to at most the latter, and asks MakeThreadRealtime for thread
// `tid` (a kernel thread id of this process) at `priority` fitted under the former. Each bus
// call waits at most `timeoutMs`. Blocking; needs no event loop on the calling thread.
Answer MakeThreadRealtime(pid_t tid, int priority, int timeoutMs,
                          PriorityLadder ladder = kPriorityLadder);

}  // namespace orvex::realtime_kit
