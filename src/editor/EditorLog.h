#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The video editor's developer log lines.
Q_DECLARE_LOGGING_CATEGORY(editorLog)

} // namespace vantrel
