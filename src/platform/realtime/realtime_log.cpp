#include "platform/realtime/realtime_log.h"

namespace orvex {
Q_LOGGING_CATEGORY(lcRealtime, "orvex.realtime", QtInfoMsg)
}  // namespace orvex
