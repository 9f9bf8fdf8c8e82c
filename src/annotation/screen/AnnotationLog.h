#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The screen annotation's log category.
Q_DECLARE_LOGGING_CATEGORY(lcAnnotation) // "app.vantrel.annotation"

} // namespace vantrel
