/*
 * Defines the application's logging category with info as its default threshold.
 */
#include "app/app_log.h"

namespace orvex {
Q_LOGGING_CATEGORY(lcApp, "orvex.app", QtInfoMsg)
}  // namespace orvex
