#pragma once

#include "capture/AudioDeviceInfo.h"
#include "capture/CameraInfo.h"
#include "capture/DisplayInfo.h"
#include "capture/WindowInfo.h"

#include <QList>

#include <functional>

namespace vantrel {

// Where the recorder's device lists come from: one listing per kind of device. A listing
// that is empty (no function) is not available in this build; the recorder then keeps that
// list as it is and leaves the matching stored id alone instead of "repairing" it against
// a list that was never read.
struct DeviceCatalog {
    std::function<QList<DisplayInfo>()> displays;
    std::function<QList<CameraInfo>()> cameras;
    std::function<QList<AudioDeviceInfo>()> microphones;
    std::function<QList<WindowInfo>()> windows;
};

} // namespace vantrel
