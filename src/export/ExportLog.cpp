/*
 * Defines the export log category, silent below info level by default.
 */
#include "export/ExportLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcExport, "app.vantrel.export", QtInfoMsg)

} // namespace vantrel
