#pragma once
// The loggers' listeners' log category ("orvex.logger"): bind results, refused requests.

#include <QLoggingCategory>

namespace orvex {
Q_DECLARE_LOGGING_CATEGORY(lcLogger)
}
