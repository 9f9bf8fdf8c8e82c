/*
 * Defines the recorder's log category once for all its users.
 */
#include "recording/RecordingLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcRecording, "app.vantrel.recording")

} // namespace vantrel
