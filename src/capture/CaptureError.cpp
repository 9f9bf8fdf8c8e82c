/*
 * Maps each capture failure to one translated sentence for the user, looked up in the
 * "CaptureError" translation context. The switch has no default branch, so a compiler that checks
 * enum switches can point out an enumerator added without a message.
 */
#include "capture/CaptureError.h"

#include <QCoreApplication>

namespace vantrel {

QString errorDescription(CaptureError error)
{
    switch (error) {
    case CaptureError::noDisplayAvailable:
        //: Capture error
        return QCoreApplication::translate("CaptureError", "No display available to record.");
    case CaptureError::invalidRegion:
        //: Capture error
        return QCoreApplication::translate("CaptureError", "That capture region is not valid.");
    case CaptureError::windowNotFound:
        //: Capture error
        return QCoreApplication::translate("CaptureError", "No window available to record.");
    case CaptureError::timeout:
        //: Capture error
        return QCoreApplication::translate("CaptureError", "Capture took too long and was cancelled. Try again.");
    }
    // Reached only by a value outside the enumerators; the result is then a null string.
    return {};
}

} // namespace vantrel
