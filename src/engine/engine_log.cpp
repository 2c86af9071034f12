#include "engine/engine_log.h"

namespace orvex {
Q_LOGGING_CATEGORY(lcEngine, "orvex.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLink, "orvex.link", QtInfoMsg)
}  // namespace orvex
