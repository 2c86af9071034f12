#pragma once
// Logging categories of the engine, one per subsystem: the control plane ("orvex.engine": the
// sidetone's start-up line and its later changes of period, a paddle script that cannot be used, a
// refused tone format) and the server link ("orvex.link": the pass-phrase file, the pass key). Each
// message is one whole line for the operator, as it is printed; the program (app/terminal_log.h)
// decides where it goes: warnings to standard error, information to standard output. Never used on
// the keying thread.

#include <QLoggingCategory>

namespace orvex {
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcLink)
}  // namespace orvex
