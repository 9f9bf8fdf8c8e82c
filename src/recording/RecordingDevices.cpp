#include "recording/RecordingDevices.h"

#include "platform/ThreadNames.h"
#include "recording/RecordingCoordinator.h"

#include <QThreadPool>

#include <mutex>

namespace vantrel {
namespace {

// One worker reads the microphones for every device list, one read after another. Never
// destroyed, so quitting never waits for a sound server that does not answer.
QThreadPool& devicePool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(30000);
        return made;
    }();
    return *pool;
}

} // namespace

struct RecordingDevices::Channel {
    std::mutex mutex;
    RecordingDevices* owner = nullptr; // cleared, under the lock, as the owner goes
};

RecordingDevices::RecordingDevices(RecordingCoordinator& coordinator, DeviceCatalog devices, QObject* parent)
    : QObject(parent), coordinator_(coordinator), devices_(std::move(devices)), channel_(std::make_shared<Channel>())
{
    channel_->owner = this;
}

RecordingDevices::~RecordingDevices()
{
    std::lock_guard guard(channel_->mutex);
    channel_->owner = nullptr;
}

template <class Info, class Id>
void RecordingDevices::refreshListing(const std::function<QList<Info>()>& listing, QList<Info>& list,
                                      void (RecordingDevices::*changed)(),
                                      std::optional<Id> RecordingSettings::*storedId, DeviceRepairRule rule)
{
    if (!listing)
        return;
    list = listing();
    emit(this->*changed)();
    if (const auto repaired = DeviceCatalog::repairedId(coordinator_.settings().*storedId, list, rule)) {
        RecordingSettings next = coordinator_.settings();
        next.*storedId = *repaired;
        coordinator_.setSettings(next);
    }
}

void RecordingDevices::refreshDevices()
{
    microphoneReadsTaken_ = microphoneReadsStarted_; // reads still under way are older than this one
    refreshListing(devices_.displays, availableDisplays_, &RecordingDevices::availableDisplaysChanged,
                   &RecordingSettings::displayID, DeviceCatalog::displayRule);
    refreshListing(devices_.cameras, availableCameras_, &RecordingDevices::availableCamerasChanged,
                   &RecordingSettings::cameraDeviceID, DeviceCatalog::cameraRule);
    refreshListing(devices_.microphones, availableMicrophones_, &RecordingDevices::availableMicrophonesChanged,
                   &RecordingSettings::microphoneDeviceID, DeviceCatalog::microphoneRule);
    refreshListing(devices_.windows, availableWindows_, &RecordingDevices::availableWindowsChanged,
                   &RecordingSettings::windowID, DeviceCatalog::windowRule);
}

void RecordingDevices::refreshInputDevicesInBackground()
{
    refreshListing(devices_.cameras, availableCameras_, &RecordingDevices::availableCamerasChanged,
                   &RecordingSettings::cameraDeviceID, DeviceCatalog::cameraRule);
    if (!devices_.microphones)
        return;
    const quint64 read = ++microphoneReadsStarted_;
    devicePool().start([listing = devices_.microphones, channel = channel_, read] {
        ThreadNames::nameCurrentThread(ThreadNames::devices);
        QList<AudioDeviceInfo> listed = listing();
        std::lock_guard guard(channel->mutex);
        if (!channel->owner)
            return;
        QMetaObject::invokeMethod(
            channel->owner,
            [owner = channel->owner, read, listed = std::move(listed)] { owner->takeMicrophones(read, listed); },
            Qt::QueuedConnection);
    });
}

void RecordingDevices::takeMicrophones(quint64 read, const QList<AudioDeviceInfo>& listed)
{
    if (read <= microphoneReadsTaken_)
        return; // a later read has been published already
    microphoneReadsTaken_ = read;
    refreshListing(std::function<QList<AudioDeviceInfo>()>([&listed] { return listed; }), availableMicrophones_,
                   &RecordingDevices::availableMicrophonesChanged, &RecordingSettings::microphoneDeviceID,
                   DeviceCatalog::microphoneRule);
}

} // namespace vantrel
