/*
 * Fills a catalog with pointers to the static listing functions; building it reads no device, as
 * each list is fetched only when its member is called.
 */
#include "capture/DeviceCatalog.h"

#include "capture/AudioDevices.h"
#include "capture/CameraCapture.h"
#include "capture/ScreenCaptureManager.h"

namespace vantrel {

DeviceCatalog DeviceCatalog::live()
{
    DeviceCatalog catalog;
    catalog.displays = &ScreenCaptureManager::availableDisplays;
    catalog.windows = &ScreenCaptureManager::availableWindows;
    catalog.cameras = &CameraCapture::availableCameras;
    catalog.microphones = &AudioDevices::availableMicrophones;
    return catalog;
}

} // namespace vantrel
