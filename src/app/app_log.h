#pragma once
// Logging category of the application frame (start-up, power notices, shutdown). Debug lines
// are off unless asked for with QT_LOGGING_RULES="orvex.app.debug=true".

#include <QLoggingCategory>

namespace orvex {
Q_DECLARE_LOGGING_CATEGORY(lcApp)
}  // namespace orvex
