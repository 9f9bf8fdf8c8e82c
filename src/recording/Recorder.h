#pragma once

#include "capture/DeviceCatalog.h"

#include <QObject>

#include <memory>

namespace vantrel {

class AppPreferences;
class Clock;
class CountdownOverlay;
class LiveDrawing;
class RecordingChrome;
class RecordingCoordinator;
class RecordingDevices;
class RecordingHotKeys;
class RecordingRecoveryHandOver;
class Telemetry;

// Screen recording as the application has it: the coordinator (the state machine from
// trigger to file, with the stored settings), the device lists, the hot keys, the chrome on
// screen and the hand-over of recordings a crash left unfinished, made in that order and
// wired to each other. The parts go in the reverse order, so a recording still running when
// the recorder goes is finished with nothing left to tell.
//
// Main thread only. The composition root makes one for the whole run.
class Recorder final : public QObject {
    Q_OBJECT
public:
    // `clock` (the recording's and the control bar's time), `preferences`, `telemetry` and
    // `countdown` must outlive the recorder; `devices` supplies the device lists.
    Recorder(Clock& clock, AppPreferences& preferences, Telemetry& telemetry, CountdownOverlay& countdown,
             DeviceCatalog devices = {}, QObject* parent = nullptr);
    ~Recorder() override;

    RecordingCoordinator& coordinator() const { return *coordinator_; }
    RecordingDevices& devices() const { return *devices_; }
    RecordingHotKeys& hotKeys() const { return *hotKeys_; }
    RecordingChrome& chrome() const { return *chrome_; }
    RecordingRecoveryHandOver& recovery() const { return *recovery_; }

    // Drawing on the live screen, held weakly; set by the application.
    void setLiveDrawing(LiveDrawing* drawing);

private:
    std::unique_ptr<RecordingCoordinator> coordinator_;
    std::unique_ptr<RecordingDevices> devices_;
    std::unique_ptr<RecordingHotKeys> hotKeys_;
    std::unique_ptr<RecordingChrome> chrome_;
    std::unique_ptr<RecordingRecoveryHandOver> recovery_;
};

} // namespace vantrel
