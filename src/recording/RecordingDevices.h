#pragma once

#include "capture/AudioDeviceInfo.h"
#include "capture/CameraInfo.h"
#include "capture/DeviceCatalog.h"
#include "capture/DisplayInfo.h"
#include "capture/WindowInfo.h"
#include "recording/settings/RecordingSettings.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class RecordingCoordinator;

// The displays, cameras, microphones and windows a recording can use, as the recorder shows
// them. Each refresh publishes the lists it read and repairs the coordinator's stored ids
// that name a device no longer listed (DeviceCatalog's rules).
//
// Main thread only; the background microphone reads come back to it there. Made once by
// the recorder and kept for the whole run.
class RecordingDevices final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<vantrel::DisplayInfo> availableDisplays READ availableDisplays NOTIFY availableDisplaysChanged)
    Q_PROPERTY(QList<vantrel::CameraInfo> availableCameras READ availableCameras NOTIFY availableCamerasChanged)
    Q_PROPERTY(QList<vantrel::WindowInfo> availableWindows READ availableWindows NOTIFY availableWindowsChanged)
    Q_PROPERTY(QList<vantrel::AudioDeviceInfo> availableMicrophones READ availableMicrophones NOTIFY
                   availableMicrophonesChanged)
public:
    // `devices` supplies the lists; a listing it lacks is not refreshed. `coordinator` keeps
    // the stored ids and must outlive this object.
    RecordingDevices(RecordingCoordinator& coordinator, DeviceCatalog devices = {}, QObject* parent = nullptr);
    ~RecordingDevices() override;

    QList<DisplayInfo> availableDisplays() const { return availableDisplays_; }
    QList<CameraInfo> availableCameras() const { return availableCameras_; }
    QList<WindowInfo> availableWindows() const { return availableWindows_; }
    QList<AudioDeviceInfo> availableMicrophones() const { return availableMicrophones_; }

    // The settings window's refresh of the two lists it shows, which never waits on the
    // sound server: the cameras are read at once, the microphones on a worker thread
    // ("vt-devices"); each list is published, and its stored id repaired (DeviceCatalog's
    // rules), on the main thread once it is read. Returns at once. Reads run one after
    // another, so the list read last is the one left published. Displays and windows are
    // left alone, so an id the user never chose is not stored by looking.
    void refreshInputDevicesInBackground();
    // The refresh of every list, for the panels: the displays, cameras and windows are read
    // (and their stored ids repaired) at once, the microphones on the worker as
    // refreshInputDevicesInBackground() reads them. Returns at once.
    void refreshDevicesInBackground();

signals:
    void availableDisplaysChanged();
    void availableCamerasChanged();
    void availableWindowsChanged();
    void availableMicrophonesChanged();

private:
    template <class Info, class Id>
    void refreshListing(const std::function<QList<Info>()>& listing, QList<Info>& list,
                        void (RecordingDevices::*changed)(), std::optional<Id> RecordingSettings::*storedId,
                        DeviceRepairRule rule);
    // A microphone list read in the background, numbered by the start of its read.
    void takeMicrophones(quint64 read, const QList<AudioDeviceInfo>& listed);

    RecordingCoordinator& coordinator_;
    DeviceCatalog devices_;
    quint64 microphoneReadsStarted_ = 0;
    quint64 microphoneReadsTaken_ = 0; // the newest read published so far

    QList<DisplayInfo> availableDisplays_;
    QList<CameraInfo> availableCameras_;
    QList<WindowInfo> availableWindows_;
    QList<AudioDeviceInfo> availableMicrophones_;
};

} // namespace vantrel
