#pragma once
// Logging category of the controls subsystem (gradient button image loading).

#include <QLoggingCategory>

namespace orvex {
Q_DECLARE_LOGGING_CATEGORY(lcControls)
}  // namespace orvex
