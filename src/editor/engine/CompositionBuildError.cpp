#include "editor/engine/CompositionBuildError.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vantrel {

QString CompositionBuildError::errorDescription() const
{
    if (const auto* error = std::get_if<ExportError>(&value_))
        return error->errorDescription();
    //: Video editor: a movie on the timeline could not be read while the timeline was built; %1 is the file name
    return QCoreApplication::translate("CompositionBuildError", "Could not read %1.")
        .arg(QFileInfo(std::get<SourceFailure>(value_).path).fileName());
}

QString CompositionBuildError::statusText() const
{
    //: Video editor status line after the timeline could not be built; %1 is the reason
    return QCoreApplication::translate("CompositionBuildError", "Could not build the timeline: %1")
        .arg(errorDescription());
}

QString CompositionBuildError::logDescription() const
{
    if (const auto* failure = std::get_if<SourceFailure>(&value_))
        return failure->reason.message;
    return errorDescription();
}

} // namespace vantrel
