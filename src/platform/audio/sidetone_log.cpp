/*
 * Defines the log category object that the sidetone code writes to.
 */
#include "platform/audio/sidetone_log.h"

Q_LOGGING_CATEGORY(lcSidetone, "orvex.sidetone")
