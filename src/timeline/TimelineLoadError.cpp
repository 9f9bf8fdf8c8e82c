#include "timeline/TimelineLoadError.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vantrel {

bool TimelineLoadError::isTimeout() const
{
    return std::holds_alternative<TimedOut>(value_);
}

QString TimelineLoadError::errorDescription() const
{
    if (const auto* error = std::get_if<ExportError>(&value_))
        return error->errorDescription();
    if (isTimeout())
        //: Video editor: loading a movie took longer than the editor waits
        return QCoreApplication::translate("TimelineLoadError", "Capture took too long and was cancelled. Try again.");
    const auto& unreadable = std::get<Unreadable>(value_);
    //: Video editor: a file could not be opened as a movie; %1 is the file name
    return QCoreApplication::translate("TimelineLoadError", "Could not open %1 as a video.")
        .arg(QFileInfo(unreadable.path).fileName());
}

QString TimelineLoadError::logDescription() const
{
    if (const auto* unreadable = std::get_if<Unreadable>(&value_))
        return unreadable->reason.message;
    return errorDescription();
}

} // namespace vantrel
