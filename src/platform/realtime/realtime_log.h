#pragma once
// Log category of the hot threads' scheduling ("orvex.realtime"): the one line each hot thread
// writes at its start about the priority it got, a whole line for the operator as it is printed.
// The program decides where it goes (app/terminal_log.h: standard error). Never used once a
// thread runs its real-time loop.

#include <QLoggingCategory>

namespace orvex {
Q_DECLARE_LOGGING_CATEGORY(lcRealtime)
}  // namespace orvex
