#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The movie writer's log category.
Q_DECLARE_LOGGING_CATEGORY(lcWriter) // "app.vantrel.writer"

} // namespace vantrel
