#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The log categories of the background services.
Q_DECLARE_LOGGING_CATEGORY(lcTelemetry) // "app.vantrel.telemetry": usage events
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)    // "app.vantrel.update": update checks
Q_DECLARE_LOGGING_CATEGORY(lcCrash)     // "app.vantrel.crash": crash records

} // namespace vantrel
