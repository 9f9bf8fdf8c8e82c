/*
 * Defines the logging category once, enabled from info level upwards by default.
 */
#include "editor/log/EditorLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcEditor, "app.vantrel.editor", QtInfoMsg)

} // namespace vantrel
