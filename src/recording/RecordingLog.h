#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The recorder's log category.
Q_DECLARE_LOGGING_CATEGORY(lcRecording) // "app.vantrel.recording"

} // namespace vantrel
