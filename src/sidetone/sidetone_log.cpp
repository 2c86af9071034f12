/*
 * Defines the sidetone logging category, whose name logging rules can filter on.
 */
#include "sidetone/sidetone_log.h"

Q_LOGGING_CATEGORY(lcSidetone, "orvex.sidetone")
