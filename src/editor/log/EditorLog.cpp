#include "editor/log/EditorLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(editorLog, "app.vantrel.editor", QtInfoMsg)

} // namespace vantrel
