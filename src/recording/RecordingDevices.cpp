/*
 * Reads the device lists, publishes each one with its change signal and then repairs the stored id
 * that belongs to it. Cameras, displays and windows are read on the calling thread. Microphones
 * are read on a one-thread pool and return through takeMicrophones(), which sends the finished
 * list through the same refreshListing() step. Two counters number the microphone reads, so an
 * older result cannot replace a newer one.
 */
#include "recording/RecordingDevices.h"

#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"
#include "recording/RecordingCoordinator.h"

namespace vantrel {
namespace {

// One worker reads the microphones for every device list, one read after another, so the
// newest list is published last. The quit waits for a read 2 s at most: a sound server that
// does not answer holds nothing up.
BackgroundPool& devicePool()
{
    return BackgroundPool::application(ThreadNames::devices, 1, BackgroundPool::quitWaitForOutsideWorkMs);
}

} // namespace

RecordingDevices::RecordingDevices(RecordingCoordinator& coordinator, DeviceCatalog devices, QObject* parent)
    : QObject(parent), coordinator_(coordinator), devices_(std::move(devices))
{
}

RecordingDevices::~RecordingDevices() = default;

template <class Info, class Id>
void RecordingDevices::refreshListing(const std::function<QList<Info>()>& listing, QList<Info>& list,
                                      void (RecordingDevices::*changed)(),
                                      std::optional<Id> RecordingSettings::*storedId, DeviceRepairRule rule)
{
    if (!listing)
        return;
    list = listing();
    emit(this->*changed)();
    // The settings are fetched after the signal, so a change its receivers made directly is kept.
    // They are written back only when the rule gives a replacement id.
    if (const auto repaired = DeviceCatalog::repairedId(coordinator_.settings().*storedId, list, rule)) {
        RecordingSettings next = coordinator_.settings();
        next.*storedId = *repaired;
        coordinator_.setSettings(next);
    }
}

void RecordingDevices::refreshInputDevicesInBackground()
{
    refreshListing(devices_.cameras, availableCameras_, &RecordingDevices::availableCamerasChanged,
                   &RecordingSettings::cameraDeviceID, DeviceCatalog::cameraRule);
    if (!devices_.microphones)
        return;
    const quint64 read = ++microphoneReadsStarted_;
    // The job holds its own copy of the listing, so the worker touches no member of this object.
    devicePool().runThenCallback([listing = devices_.microphones] { return listing(); }, this,
                                 [this, read](QList<AudioDeviceInfo> listed) { takeMicrophones(read, listed); });
}

void RecordingDevices::refreshDevicesInBackground()
{
    refreshListing(devices_.displays, availableDisplays_, &RecordingDevices::availableDisplaysChanged,
                   &RecordingSettings::displayID, DeviceCatalog::displayRule);
    refreshListing(devices_.windows, availableWindows_, &RecordingDevices::availableWindowsChanged,
                   &RecordingSettings::windowID, DeviceCatalog::windowRule);
    refreshInputDevicesInBackground();
}

void RecordingDevices::takeMicrophones(quint64 read, const QList<AudioDeviceInfo>& listed)
{
    // With read 3 already taken, a late read 2 is dropped here, since 2 <= 3.
    if (read <= microphoneReadsTaken_)
        return; // a later read has been published already
    microphoneReadsTaken_ = read;
    // Capturing by reference is enough, because refreshListing() calls the listing before it
    // returns.
    refreshListing(std::function<QList<AudioDeviceInfo>()>([&listed] { return listed; }), availableMicrophones_,
                   &RecordingDevices::availableMicrophonesChanged, &RecordingSettings::microphoneDeviceID,
                   DeviceCatalog::microphoneRule);
}

} // namespace vantrel

#include "moc_RecordingDevices.cpp"
