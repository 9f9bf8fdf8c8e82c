/*
 * Builds the recording parts around one coordinator, which every other part takes by reference,
 * and takes them down explicitly so that none outlives what it refers to.
 */
#include "recording/Recorder.h"

#include "recording/RecordingChrome.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingDevices.h"
#include "recording/RecordingHotKeys.h"
#include "recording/RecordingRecoveryHandOver.h"

namespace vantrel {

// Members are initialised in the order the class declares them, not the order of this list; moving
// hotKeys_ below chrome_ there would hand the chrome a null pointer's target.
Recorder::Recorder(Clock& clock, AppPreferences& preferences, Telemetry& telemetry, CountdownOverlay& countdown,
                   DeviceCatalog devices, QObject* parent)
    : QObject(parent),
      coordinator_(std::make_unique<RecordingCoordinator>(clock, preferences, telemetry, countdown)),
      devices_(std::make_unique<RecordingDevices>(*coordinator_, std::move(devices))),
      hotKeys_(std::make_unique<RecordingHotKeys>(*coordinator_)),
      chrome_(std::make_unique<RecordingChrome>(*coordinator_, *hotKeys_, clock)),
      recovery_(std::make_unique<RecordingRecoveryHandOver>(*coordinator_))
{
    // A window recording reads the lists again first, so that it records a window that is
    // still there.
    coordinator_->deviceRefresher = [devices = devices_.get()] { devices->refreshDevicesInBackground(); };
}

Recorder::~Recorder()
{
    // The hook holds a raw pointer to the device lists, so it is emptied before they go.
    coordinator_->deviceRefresher = {};
    recovery_.reset();
    // The chrome's destructor clears its hooks in the coordinator, which must therefore still
    // exist here.
    chrome_.reset();
    hotKeys_.reset();
    devices_.reset();
    coordinator_.reset();
}

void Recorder::setLiveDrawing(LiveDrawing* drawing)
{
    coordinator_->setLiveDrawing(drawing);
}

} // namespace vantrel

#include "moc_Recorder.cpp"
