#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "app/HotKeyOwner.h"
#include "app/ModeHotKeySet.h"
#include "capture/AudioDeviceInfo.h"
#include "capture/CameraInfo.h"
#include "capture/CaptureMode.h"
#include "capture/DeviceCatalog.h"
#include "capture/DisplayInfo.h"
#include "capture/RecordingPipeline.h"
#include "capture/WindowInfo.h"
#include "recording/RecordingClock.h"
#include "recording/RecordingRecovery.h"
#include "recording/RecordingSessionOutcome.h"
#include "recording/settings/RecordingSettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace vantrel {

class AnnotationController;
class AppPreferences;
class Clock;
class CountdownOverlay;
class RecordingControlBar;
class RegionIndicator;
class RegionSelector;
class Telemetry;
class TimerHandle;
class VideoWriter;
enum class RecordingNotice;

using CaptureModeHotKeys = std::map<CaptureMode, HotKeyCombo>;

// The one owner of screen recording, from trigger to file: its stored settings
// ("recording.settings"), the record hot key (number 1) and the per-mode hot keys
// (11 to 13), the device lists, the status the control panel shows, and the operations that
// trigger, route or cancel a recording.
//
// A recording moves through idle, countdown (when one is set), starting, recording, paused
// and finishing. The coordinator keeps that state, its published fields and its chrome; the
// RecordingPipeline it configures at every start does the work from grab to file (the
// capture stream of the chosen display, region or window with its audio, the 60 fps render
// loop composing zoom, cursor, webcam and keystrokes, the movie writer). Stop finishes and
// judges the file, discard deletes it. Files are named "recording-yyyy-MM-dd_HH-mm-ss.mp4"
// in the videos folder.
//
// Main thread only; the pipeline's render loop and audio callbacks touch none of its
// fields. Created once at launch and kept for the whole run.
class RecordingCoordinator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedTextChanged)
    Q_PROPERTY(double micLevel READ micLevel NOTIFY micLevelChanged)
    Q_PROPERTY(QUrl lastOutputURL READ lastOutputURL NOTIFY lastOutputURLChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(int clickCount READ clickCount NOTIFY clickCountChanged)
    Q_PROPERTY(bool inputMonitoringGranted READ inputMonitoringGranted NOTIFY inputMonitoringGrantedChanged)
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY screenRecordingGrantedChanged)
    Q_PROPERTY(vantrel::HotKeyCombo recordHotKey READ recordHotKey NOTIFY recordHotKeyChanged)
    Q_PROPERTY(bool recordHotKeyRegistered READ isRecordHotKeyRegistered NOTIFY recordHotKeyRegisteredChanged)
    Q_PROPERTY(vantrel::CaptureModeHotKeys modeHotKeys READ modeHotKeys NOTIFY modeHotKeysChanged)
    Q_PROPERTY(QList<vantrel::DisplayInfo> availableDisplays READ availableDisplays NOTIFY availableDisplaysChanged)
    Q_PROPERTY(QList<vantrel::CameraInfo> availableCameras READ availableCameras NOTIFY availableCamerasChanged)
    Q_PROPERTY(QList<vantrel::WindowInfo> availableWindows READ availableWindows NOTIFY availableWindowsChanged)
    Q_PROPERTY(QList<vantrel::AudioDeviceInfo> availableMicrophones READ availableMicrophones NOTIFY
                   availableMicrophonesChanged)
    Q_PROPERTY(vantrel::RecordingSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)

public:
    static constexpr quint32 recordHotKeyNumber = 1;
    static constexpr quint32 modeHotKeyBaseNumber = 11;
    static QString recordActionId() { return QStringLiteral("record"); }
    static QString modeActionPrefix() { return QStringLiteral("record.mode"); }
    static QString settingsKey() { return QStringLiteral("recording.settings"); }
    // Ctrl+Alt+R, stored as R with option and command: the record key's default.
    static HotKeyCombo defaultRecordHotKey();

    // Loads the stored settings and hot keys, registers the keys and checks screen and input
    // access. `clock` times the recording and its elapsed display; `preferences` gives the
    // countdown, the videos folder and whether the editor opens after a recording;
    // `telemetry` takes the usage events; `countdown` is shown before a recording. All four
    // must outlive the coordinator. `devices` supplies the device lists; a listing it lacks is
    // not refreshed.
    RecordingCoordinator(Clock& clock, AppPreferences& preferences, Telemetry& telemetry, CountdownOverlay& countdown,
                         DeviceCatalog devices = {}, QObject* parent = nullptr);
    ~RecordingCoordinator() override;

    bool isRecording() const { return isRecording_; }
    bool isPaused() const { return isPaused_; }
    double elapsed() const { return elapsed_; }
    QString elapsedText() const { return elapsedText_; }
    double micLevel() const { return micLevel_; }
    QUrl lastOutputURL() const { return lastOutputURL_; }
    QString statusMessage() const { return statusMessage_; }
    int clickCount() const { return clickCount_; }
    bool inputMonitoringGranted() const { return inputMonitoringGranted_; }
    bool screenRecordingGranted() const { return screenRecordingGranted_; }
    const HotKeyCombo& recordHotKey() const { return recordHotKey_->combo(); }
    const CaptureModeHotKeys& modeHotKeys() const { return modeHotKeys_; }
    QList<DisplayInfo> availableDisplays() const { return availableDisplays_; }
    QList<CameraInfo> availableCameras() const { return availableCameras_; }
    QList<WindowInfo> availableWindows() const { return availableWindows_; }
    QList<AudioDeviceInfo> availableMicrophones() const { return availableMicrophones_; }

    // The localised idle status, "Ready". The control panel hides its status line while
    // the status equals it.
    static QString idleStatus();

    const RecordingSettings& settings() const { return settings_; }
    // Publishes the new value, updates the region border and stores the whole record under
    // "recording.settings" -- on every call, also when nothing changed.
    void setSettings(const RecordingSettings& settings);

    // On-screen annotation, held weakly; set by the application.
    void setAnnotationController(AnnotationController* controller);
    AnnotationController* annotationController() const;

    // The record hot key, the control panel's record button and the control bar's start
    // button: starts when idle, stops when recording, cancels a countdown that runs.
    void toggle();
    // Starts a recording from the current settings; every outcome after the access check is
    // told in the status line. Nothing happens while a recording runs or starts. While the
    // previous recording is still being finished, the start waits for it.
    void start();
    // Pause and resume of the running recording; nothing in the wrong state.
    void pause();
    void resume();
    // Stops the recording and finishes its file (asynchronously: isFinishing() until the
    // outcome is known). Nothing unless a recording runs.
    void stop();
    // Stops the recording and deletes its file. Nothing unless a recording runs.
    void discard();
    // Quitting: a running recording is stopped and its file finished first (no alert is
    // shown), a countdown is cancelled; then `done` runs on the main thread. With nothing
    // under way `done` runs at once, before this returns.
    void stopForQuit(std::function<void()> done);
    // Finishes, off the main thread, the recordings a crash or a kill left unfinished in the
    // videos folder (and in the default one when it differs): each becomes a normal movie
    // there, is logged and named in the status line, and recordingRecovered() tells of it.
    void recoverInterruptedRecordings();
    // A stopped recording's file is still being finished.
    bool isFinishing() const { return isFinishing_; }
    bool isStarting() const { return isStarting_; }
    // A per-mode hot key: shows the record tab, then stops a running recording, or stores
    // the mode and starts a recording in it.
    void activate(CaptureMode mode);
    // The cancel-all key: ends a region selection, forgets the stored region, stops a
    // running recording.
    void cancelActiveModes();
    // Forgets the stored region; stores nothing when there is none.
    void clearRegionSelection();
    // The control panel's region button: choose a region without starting.
    void selectRegion();
    // Refreshes the display, camera, microphone and window lists and repairs stored ids
    // that name a device no longer listed.
    void refreshDevices();
    // The settings window's refresh of the two lists it shows, which never waits on the
    // sound server: the cameras are read at once, the microphones on a worker thread
    // ("vt-devices"); each list is published, and its stored id repaired as refreshDevices()
    // does, on the main thread once it is read. Returns at once. A list read later always
    // wins over one read earlier that arrives after it. Displays and windows are left alone,
    // so an id the user never chose is not stored by looking.
    void refreshInputDevicesInBackground();

    // Shows or hides the idle control bar: shown while idle, on the record tab and not
    // dismissed by the user. `userEntered` (the control panel opening or switching tab)
    // brings a dismissed bar back.
    void syncControlBar(bool userEntered);
    // The idle bar's close button: keeps the bar away until the user comes back.
    void dismissControlBar();
    // Whether the idle control bar should be on screen now.
    bool isIdleControlBarShown() const { return idleControlBarShown_; }
    // The coordinator's own chrome.
    RecordingControlBar& controlBar() { return *controlBar_; }
    // The engine the coordinator drives, for its counters.
    const RecordingPipeline& pipeline() const { return *pipeline_; }
    // What was known about the last stopped recording once its file was finished: the
    // file, the writer's verdict and where every frame went.
    const RecordingSessionOutcome::Facts& lastStopFacts() const { return lastStopFacts_; }
    RegionSelector& regionSelector() { return *regionSelector_; }
    RegionIndicator& regionIndicator() { return *regionIndicator_; }

    // The rectangle the region border shows: the stored region while the mode is region.
    std::optional<QRectF> regionBorder() const { return regionBorder_; }

    // Checks screen-capture access; on refusal the status line says what to do.
    bool ensureScreenRecordingAccess();
    void requestAndOpenScreenRecordingSettings();
    void requestAndOpenInputMonitoringSettings();
    // Checks input-monitoring access again (the control panel does so each time it opens)
    // and publishes the answer.
    bool refreshInputMonitoringAccess();

    // Hot keys, for the hot-key editor, the control panel and the application.
    HotKeyCombo defaultModeHotKey(CaptureMode mode) const;
    void setHotKeyEnabled(bool enabled);
    QList<HotKeyCombo> allRecordHotKeys() const;
    bool updateRecordHotKey(const HotKeyCombo& combo);
    bool updateModeHotKey(const HotKeyCombo& combo, CaptureMode mode);
    bool isRecordHotKeyRegistered() const;
    bool isModeHotKeyRegistered(CaptureMode mode) const;
    GlobalHotKey& hotKey() { return recordHotKey_->hotKey(); }
    ModeHotKeySet<CaptureMode>& modeHotKeySet() { return *modeHotKeySet_; }

    // The chrome: the region selector (its completion gets the chosen rectangle in global
    // points, or none when cancelled), and the recording control bar shown for a recording
    // of `captureBounds` and hidden when it ends; `avoid` is the recorded region the bar must
    // not cover (region recordings only). They start out as the coordinator's own selector
    // and bar; a test may replace or clear them (cleared: no chrome).
    std::function<void(std::function<void(std::optional<QRectF>)>)> regionChooser;
    std::function<void(const QRectF& captureBounds, std::optional<QRectF> avoid)> showControlBar;
    std::function<void()> hideControlBar;

    // A modal alert (title, message); `dismissed` runs once it is closed. The default shows
    // a warning box with one "OK" button on the screen under the pointer.
    using AlertPresenter =
        std::function<void(const QString& title, const QString& message, std::function<void()> dismissed)>;
    void setAlertPresenter(AlertPresenter presenter);
    // Makes the movie writer of a new recording (VideoWriter::create by default).
    using WriterFactory = RecordingPipeline::WriterFactory;
    void setWriterFactory(WriterFactory factory);
    // The videos folder a new recording goes to: the chosen videos folder while it is a
    // folder, else the default videos folder.
    QString videosFolder() const;

signals:
    void isRecordingChanged(bool isRecording);
    void isPausedChanged(bool isPaused);
    void elapsedChanged(double elapsed);
    void elapsedTextChanged(const QString& text);
    void micLevelChanged(double level);
    void lastOutputURLChanged(const QUrl& url);
    void statusMessageChanged(const QString& message);
    void clickCountChanged(int count);
    void inputMonitoringGrantedChanged(bool granted);
    void screenRecordingGrantedChanged(bool granted);
    void recordHotKeyChanged(const vantrel::HotKeyCombo& combo);
    void recordHotKeyRegisteredChanged(bool registered);
    void modeHotKeysChanged();
    // Any of the per-mode keys was registered or lost its registration.
    void modeHotKeysRegisteredChanged();
    void availableDisplaysChanged();
    void availableCamerasChanged();
    void availableWindowsChanged();
    void availableMicrophonesChanged();
    void settingsChanged(const vantrel::RecordingSettings& settings);
    void idleControlBarShownChanged(bool shown);
    void regionBorderChanged();
    void finishingChanged(bool finishing);
    // A new recording's file is being written; the recordings library keeps it hidden until
    // recordingEnded().
    void recordingFileStarted(const QUrl& url);
    // A recording was saved (with an empty URL) or discarded (with the deleted file's URL);
    // the library stops hiding the new file and drops the discarded one.
    void recordingEnded(const QUrl& discardedURL);
    // A recording a crash had left unfinished is now a movie in the videos folder.
    void recordingRecovered(const QUrl& url);
    // A saved recording, for the video editor when "prefs.openEditorAfterRecording" is on.
    void recordingReadyForEditor(const QUrl& url);

private:
    void continueStart(quint64 generation);
    // What the pipeline records for the stored settings; none when the mode has no target.
    std::optional<RecordingPipelineConfig> pipelineConfig() const;
    void failStart(const QString& description);
    void leaveRecording();
    void finishStop(std::shared_ptr<VideoWriter> writer, const RecordingStats& stats, int clicks, double duration);
    void handOver(const QUrl& url);
    void endFinishing();
    void refreshElapsed();
    void armElapsedTimer();
    template <class Info, class Id>
    void refreshListing(const std::function<QList<Info>()>& listing, QList<Info>& list,
                        void (RecordingCoordinator::*changed)(), std::optional<Id> RecordingSettings::*storedId,
                        DeviceRepairRule rule);
    void presentAlert(const QString& title, const QString& message, std::function<void()> dismissed);
    // A microphone list read in the background, numbered by the start of its read.
    void takeMicrophones(quint64 read, const QList<AudioDeviceInfo>& listed);
    void setStatus(RecordingNotice notice, const QStringList& args = {});
    void setRecording(bool recording);
    void setPaused(bool paused);
    void setMicLevel(double level);
    void setClickCount(int count);
    void setLastOutputURL(const QUrl& url);
    void setFinishing(bool finishing);
    void setElapsed(double elapsed);
    QScreen* targetScreen() const;
    void setStatusMessage(const QString& message);
    void setScreenRecordingGranted(bool granted);
    void setInputMonitoringGranted(bool granted);
    void setModeHotKeys(const CaptureModeHotKeys& combos);
    void setIdleControlBarShown(bool shown);
    void reconcileRegionIndicator();
    // Tells the annotation controller what its toolbar keeps clear of while a recording
    // runs: the recorded region (none for a window recording, which holds only the window's
    // pixels) and the control bar's frame, followed as the bar moves; nothing otherwise.
    void tellAnnotationRecordingArea();

    DeviceCatalog devices_;
    // The road back from the background microphone reads; cleared as the coordinator goes.
    struct DeviceChannel;
    std::shared_ptr<DeviceChannel> deviceChannel_;
    quint64 microphoneReadsStarted_ = 0;
    quint64 microphoneReadsTaken_ = 0; // the newest read published so far

    bool isRecording_ = false;
    bool isPaused_ = false;
    bool isStarting_ = false;
    double elapsed_ = 0;
    QString elapsedText_ = QStringLiteral("00:00");
    double micLevel_ = 0;
    QUrl lastOutputURL_;
    RecordingSessionOutcome::Facts lastStopFacts_;
    QString statusMessage_;
    int clickCount_ = 0;
    bool inputMonitoringGranted_ = false;
    bool screenRecordingGranted_ = false;
    CaptureModeHotKeys modeHotKeys_;
    QList<DisplayInfo> availableDisplays_;
    QList<CameraInfo> availableCameras_;
    QList<WindowInfo> availableWindows_;
    QList<AudioDeviceInfo> availableMicrophones_;
    RecordingSettings settings_;

    bool controlBarDismissed_ = false;
    bool idleControlBarShown_ = false;
    std::optional<QRectF> regionBorder_;
    // The recorded area in global coordinates while a display or region recording runs.
    QRect recordedArea_;

    std::unique_ptr<HotKeyOwner> recordHotKey_;
    std::unique_ptr<ModeHotKeySet<CaptureMode>> modeHotKeySet_;
    QPointer<AnnotationController> annotationController_;

    Clock& clock_;
    AppPreferences& preferences_;
    Telemetry& telemetry_;
    CountdownOverlay& countdown_;
    // The recording pipeline, made once and reused by every recording.
    std::unique_ptr<RecordingPipeline> pipeline_;
    std::unique_ptr<RegionSelector> regionSelector_;
    std::unique_ptr<RegionIndicator> regionIndicator_;
    std::unique_ptr<RecordingControlBar> controlBar_;
    // Last of the parts: it waits for its thread, whose results come back to this object.
    std::unique_ptr<RecordingRecovery> recovery_;

    // The running recording.
    std::optional<RecordingClock> recordingClock_;
    std::unique_ptr<TimerHandle> elapsedTimer_;
    bool isFinishing_ = false;
    bool startWaiting_ = false;   // a start asked for while the last file was finishing
    bool quitting_ = false;       // no alerts: the application is about to end
    quint64 startGeneration_ = 0; // raised by every start and every cancel of one
    std::vector<std::function<void()>> quitWaiters_;

    AlertPresenter alertPresenter_;
};

} // namespace vantrel
