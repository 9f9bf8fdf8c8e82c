#pragma once

#include <QMetaType>

namespace vantrel {

// What a gesture on the capture overlay picks: a dragged rectangle or the window under the
// pointer.
enum class CaptureOverlayMode {
    region,
    window,
};

} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::CaptureOverlayMode)
