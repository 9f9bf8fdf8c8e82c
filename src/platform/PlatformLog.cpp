/*
 * Defines the logging categories declared in the header, one definition each, for the whole
 * program to link against.
 */
#include "platform/PlatformLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcCapture, "app.vantrel.capture")
Q_LOGGING_CATEGORY(lcAudio, "app.vantrel.capture.audio")
Q_LOGGING_CATEGORY(lcHotKeys, "app.vantrel.hotkeys")
Q_LOGGING_CATEGORY(lcMedia, "app.vantrel.media")
Q_LOGGING_CATEGORY(lcDefaults, "app.vantrel.defaults")
Q_LOGGING_CATEGORY(lcMemory, "app.vantrel.memory")

} // namespace vantrel
