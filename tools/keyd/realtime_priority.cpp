/*
 * Requests real-time scheduling on the two-step ladder and returns the grant described as text.
 */
#include "realtime_priority.h"

#include "platform/realtime/realtime.h"

namespace orvex::keyd {

std::string RequestRealtimeFor(const char* threadName, int priority) {
    return orvex::DescribeGrant(threadName,
                                orvex::RequestRealtime(threadName, priority, kKeydLadder));
}

}  // namespace orvex::keyd
