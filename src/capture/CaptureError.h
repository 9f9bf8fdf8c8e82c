#pragma once

#include <QString>

namespace vantrel {

// Why a capture could not run. The message of each case is shown to the user.
enum class CaptureError {
    noDisplayAvailable,
    invalidRegion,
    windowNotFound,
    timeout,
};

// The localised user-facing message of the error.
QString errorDescription(CaptureError error);

} // namespace vantrel
