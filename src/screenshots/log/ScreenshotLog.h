#pragma once

#include <QLoggingCategory>

namespace vantrel {

// The developer log channel shared by the screenshot road, the capture overlay, the preview
// cards, the screenshots library, the flattening of annotations and the stitch tray's
// image import: category "app.vantrel.screenshot".
//
//     qCInfo(ScreenshotLog::logger) << "...";     // the default level
//     qCWarning(ScreenshotLog::logger) << "...";  // the error level
namespace ScreenshotLog {

// Created on first use and shared by every caller.
const QLoggingCategory& logger();

} // namespace ScreenshotLog
} // namespace vantrel
