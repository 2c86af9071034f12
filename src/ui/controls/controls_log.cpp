/*
 * Defines the category that reports button images which fail to load.
 */
#include "ui/controls/controls_log.h"

namespace orvex {
Q_LOGGING_CATEGORY(lcControls, "orvex.controls")
}  // namespace orvex
