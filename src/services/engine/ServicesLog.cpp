/*
 * Defines the log categories its header declares, so each exists once.
 */
#include "services/engine/ServicesLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcTelemetry, "app.vantrel.telemetry")
Q_LOGGING_CATEGORY(lcUpdate, "app.vantrel.update")
Q_LOGGING_CATEGORY(lcCrash, "app.vantrel.crash")

} // namespace vantrel
