#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The developer log categories of the areas the platform layer serves, each declared once
// here and shared by the libraries above it that log in the same area. Every category is
// named "app.vantrel.<area>", so QT_LOGGING_RULES="app.vantrel.*=true" shows them all.
Q_DECLARE_LOGGING_CATEGORY(lcCapture)  // "app.vantrel.capture": screen, window and camera capture, input taps
Q_DECLARE_LOGGING_CATEGORY(lcAudio)    // "app.vantrel.capture.audio": PulseAudio sources and streams
Q_DECLARE_LOGGING_CATEGORY(lcHotKeys)  // "app.vantrel.hotkeys": global chords and their grabs
Q_DECLARE_LOGGING_CATEGORY(lcMedia)    // "app.vantrel.media": FFmpeg's own messages
Q_DECLARE_LOGGING_CATEGORY(lcDefaults) // "app.vantrel.defaults": the user-defaults store
Q_DECLARE_LOGGING_CATEGORY(lcMemory)   // "app.vantrel.memory": freed memory given back to the system

} // namespace vantrel
