#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The developer log channel of the export run: "app.vantrel.export".
Q_DECLARE_LOGGING_CATEGORY(lcExport)

} // namespace vantrel
