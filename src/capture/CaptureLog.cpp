#include "capture/CaptureLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcCompositor, "app.vantrel.compositor")
// The keystroke monitor has always logged under "com.vantrel", apart from the other areas.
Q_LOGGING_CATEGORY(lcKeystrokes, "com.vantrel.keystrokes")

} // namespace vantrel
