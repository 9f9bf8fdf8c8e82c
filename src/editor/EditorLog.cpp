/*
 * Defines the category function that the header declares for the editor's logging.
 */
#include "editor/EditorLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(editorLog, "app.vantrel.editor")

} // namespace vantrel
