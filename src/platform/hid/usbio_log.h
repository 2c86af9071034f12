#pragma once
// Logging category of the USB-IO subsystem (HID layer, hot-plug monitor, tick thread).

#include <QLoggingCategory>

namespace orvex {
Q_DECLARE_LOGGING_CATEGORY(lcUsbIo)
}  // namespace orvex
