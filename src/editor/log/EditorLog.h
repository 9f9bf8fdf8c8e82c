#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The developer log channel of the video editor and its recordings library:
// "app.vantrel.editor". Debug lines (the library's listings) are off unless the logging
// rules turn them on.
Q_DECLARE_LOGGING_CATEGORY(lcEditor)

} // namespace vantrel
