#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "app/ModeHotKeySet.h"
#include "capture/AudioDeviceInfo.h"
#include "capture/CameraInfo.h"
#include "capture/CaptureMode.h"
#include "capture/DeviceCatalog.h"
#include "capture/DisplayInfo.h"
#include "capture/WindowInfo.h"
#include "recording/RecordingSettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

namespace vantrel {

class AnnotationController;

using CaptureModeHotKeys = std::map<CaptureMode, HotKeyCombo>;

// The one owner of screen recording, from trigger to file: its stored settings
// ("recording.settings"), the record hot key (number 1) and the per-mode hot keys
// (11 to 13), the device lists, the status the control panel shows, and the operations that
// trigger, route or cancel a recording.
//
// This build does not record yet: toggle() and activate() say so in the status line and
// start nothing (the capture, writer and render loop are not part of it). Everything around
// a recording (settings, hot keys, device lists, region bookkeeping, the idle control bar's
// visibility) works as it will with recording in place.
//
// Main thread only. Created once at launch and kept for the whole run.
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
    Q_PROPERTY(QList<vantrel::AudioDeviceInfo> availableMicrophones READ availableMicrophones NOTIFY availableMicrophonesChanged)
    Q_PROPERTY(vantrel::RecordingSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)

public:
    static constexpr quint32 recordHotKeyNumber = 1;
    static constexpr quint32 modeHotKeyBaseNumber = 11;
    static QString recordActionId() { return QStringLiteral("record"); }
    static QString modeActionPrefix() { return QStringLiteral("record.mode"); }
    static QString settingsKey() { return QStringLiteral("recording.settings"); }
    // Option-Command-R: the record key's default.
    static HotKeyCombo defaultRecordHotKey();

    // Loads the stored settings and hot keys, registers the keys and checks screen and input
    // access. `devices` supplies the device lists; a listing it lacks is not refreshed.
    explicit RecordingCoordinator(QObject* parent = nullptr);
    explicit RecordingCoordinator(DeviceCatalog devices, QObject* parent = nullptr);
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
    const HotKeyCombo& recordHotKey() const { return recordHotKey_; }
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
    // button: starts when idle, stops when recording. Recording is not available in this
    // build: an idle toggle only says so in the status line.
    void toggle();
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

    // Shows or hides the idle control bar: shown while idle, on the record tab and not
    // dismissed by the user. `userEntered` (the control panel opening or switching tab)
    // brings a dismissed bar back.
    void syncControlBar(bool userEntered);
    // The idle bar's close button: keeps the bar away until the user comes back.
    void dismissControlBar();
    // Whether the idle control bar should be on screen now.
    bool isIdleControlBarShown() const { return idleControlBarShown_; }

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
    GlobalHotKey& hotKey() { return *hotKey_; }
    ModeHotKeySet<CaptureMode>& modeHotKeySet() { return *modeHotKeySet_; }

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

private:
    void start();
    void stop();
    void setStatusMessage(const QString& message);
    void setScreenRecordingGranted(bool granted);
    void setInputMonitoringGranted(bool granted);
    void setModeHotKeys(const CaptureModeHotKeys& combos);
    void setIdleControlBarShown(bool shown);
    void reconcileRegionIndicator();

    DeviceCatalog devices_;

    bool isRecording_ = false;
    bool isPaused_ = false;
    bool isStarting_ = false;
    double elapsed_ = 0;
    QString elapsedText_ = QStringLiteral("00:00");
    double micLevel_ = 0;
    QUrl lastOutputURL_;
    QString statusMessage_;
    int clickCount_ = 0;
    bool inputMonitoringGranted_ = false;
    bool screenRecordingGranted_ = false;
    HotKeyCombo recordHotKey_;
    CaptureModeHotKeys modeHotKeys_;
    QList<DisplayInfo> availableDisplays_;
    QList<CameraInfo> availableCameras_;
    QList<WindowInfo> availableWindows_;
    QList<AudioDeviceInfo> availableMicrophones_;
    RecordingSettings settings_;

    bool controlBarDismissed_ = false;
    bool idleControlBarShown_ = false;
    std::optional<QRectF> regionBorder_;

    std::unique_ptr<GlobalHotKey> hotKey_;
    std::unique_ptr<ModeHotKeySet<CaptureMode>> modeHotKeySet_;
    QPointer<AnnotationController> annotationController_;
};

} // namespace vantrel
