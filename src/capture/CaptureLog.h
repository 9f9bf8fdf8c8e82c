#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The log categories of the recording pipeline's own areas; its capture lines go to
// lcCapture of platform/PlatformLog.h.
Q_DECLARE_LOGGING_CATEGORY(lcCompositor) // "app.vantrel.compositor": the per-frame drawing
Q_DECLARE_LOGGING_CATEGORY(lcKeystrokes) // "com.vantrel.keystrokes": the keystroke tap and its pill

} // namespace vantrel
