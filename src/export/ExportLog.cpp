#include "export/ExportLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(exportLog, "app.vantrel.export", QtInfoMsg)

} // namespace vantrel
