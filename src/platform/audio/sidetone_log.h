#pragma once
// Log category of the sidetone ("orvex.sidetone"). Never used inside the audio callback.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSidetone)
