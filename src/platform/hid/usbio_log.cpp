/*
 * Defines the logging category that lcUsbIo messages are filtered by.
 */
#include "platform/hid/usbio_log.h"

namespace orvex {
Q_LOGGING_CATEGORY(lcUsbIo, "orvex.usbio")
}  // namespace orvex
