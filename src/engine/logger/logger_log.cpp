#include "engine/logger/logger_log.h"

namespace orvex {
Q_LOGGING_CATEGORY(lcLogger, "orvex.logger")
}
