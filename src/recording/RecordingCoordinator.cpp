#include "recording/RecordingCoordinator.h"

#include "annotation/screen/AnnotationController.h"
#include "app/PanelTab.h"
#include "app/SettingsStore.h"
#include "app/AccessGuidance.h"
#include "platform/AccessProbe.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>

namespace vantrel {

Q_LOGGING_CATEGORY(lcRecording, "app.vantrel.recording")

HotKeyCombo RecordingCoordinator::defaultRecordHotKey()
{
    return HotKeyCombo::make(15, HotKeyCombo::optionCommandMask);
}

QString RecordingCoordinator::idleStatus()
{
    //: Recording idle status
    return QCoreApplication::translate("RecordingCoordinator", "Ready");
}

RecordingCoordinator::RecordingCoordinator(QObject* parent)
    : RecordingCoordinator(DeviceCatalog{}, parent)
{
}

RecordingCoordinator::RecordingCoordinator(DeviceCatalog devices, QObject* parent)
    : QObject(parent)
    , devices_(std::move(devices))
    , statusMessage_(idleStatus())
{
    // Loading is not an assignment: nothing is stored and the region border waits for the
    // first real assignment of the settings.
    settings_ = SettingsStore::load(settingsKey(), RecordingSettings{});

    recordHotKey_ = HotKeyCombo::load(recordActionId(), defaultRecordHotKey());
    hotKey_ = std::make_unique<GlobalHotKey>(recordHotKeyNumber, recordHotKey_);
    hotKey_->onFire = [self = QPointer<RecordingCoordinator>(this)] {
        if (!self)
            return;
        PanelTab::setCurrent(PanelTab::record);
        self->toggle();
    };
    connect(hotKey_.get(), &GlobalHotKey::registeredChanged, this,
            &RecordingCoordinator::recordHotKeyRegisteredChanged);
    hotKey_->registerCombo(recordHotKey_); // a refused key stays silent; its combo still shows

    modeHotKeySet_ = std::make_unique<ModeHotKeySet<CaptureMode>>(
        modeActionPrefix(), modeHotKeyBaseNumber,
        std::vector<std::pair<CaptureMode, HotKeyCombo>>{
            {CaptureMode::display, HotKeyCombo::recordDisplayDefault()},
            {CaptureMode::region, HotKeyCombo::recordRegionDefault()},
            {CaptureMode::window, HotKeyCombo::recordWindowDefault()},
        },
        [self = QPointer<RecordingCoordinator>(this)](CaptureMode mode) {
            if (self)
                self->activate(mode);
        });
    for (const CaptureMode mode : allCaptureModes) {
        if (GlobalHotKey* key = modeHotKeySet_->key(mode))
            connect(key, &GlobalHotKey::registeredChanged, this,
                    &RecordingCoordinator::modeHotKeysRegisteredChanged);
    }
    modeHotKeys_ = modeHotKeySet_->combos();

    // Both access flags start false and take the probes' answers here; on X11 there is no
    // prompt to show, so checking is all that asking can do.
    ensureScreenRecordingAccess();
    refreshInputMonitoringAccess();
}

RecordingCoordinator::~RecordingCoordinator() = default;

void RecordingCoordinator::setSettings(const RecordingSettings& settings)
{
    settings_ = settings;
    emit settingsChanged(settings_);
    reconcileRegionIndicator();
    SettingsStore::save(settings_, settingsKey());
}

void RecordingCoordinator::setAnnotationController(AnnotationController* controller)
{
    annotationController_ = controller;
}

AnnotationController* RecordingCoordinator::annotationController() const
{
    return annotationController_;
}

void RecordingCoordinator::toggle()
{
    if (isRecording_) {
        stop();
        return;
    }
    if (isStarting_) {
        // A toggle during a start never begins a second one. (No start is ever under way in
        // this build: start() returns at once.)
        return;
    }
    start();
}

void RecordingCoordinator::activate(CaptureMode mode)
{
    PanelTab::setCurrent(PanelTab::record);
    if (isRecording_) {
        stop();
        return;
    }
    // The mode is stored (and the region border follows it) even though the start below
    // cannot record yet. Choosing the display under the pointer, the region selector and
    // the window-list refresh belong to the start and arrive with it.
    RecordingSettings next = settings_;
    next.captureMode = mode;
    setSettings(next);
    start();
}

void RecordingCoordinator::cancelActiveModes()
{
    clearRegionSelection();
    if (isRecording_)
        stop();
}

void RecordingCoordinator::clearRegionSelection()
{
    if (!settings_.regionRect)
        return;
    RecordingSettings next = settings_;
    next.regionRect.reset();
    setSettings(next);
}

void RecordingCoordinator::selectRegion()
{
    qCInfo(lcRecording) << "chọn vùng: bản dựng này chưa có bộ chọn vùng";
    //: Recording status
    setStatusMessage(tr("Region selection is not available in this build yet."));
}

void RecordingCoordinator::start()
{
    // The capture stream, movie writer and render loop are not part of this build. Say so
    // instead of pretending that something is being recorded.
    qCInfo(lcRecording) << "bắt đầu ghi: bản dựng này chưa có chức năng ghi hình";
    //: Recording status
    setStatusMessage(tr("Recording is not available in this build yet."));
}

void RecordingCoordinator::stop()
{
    // Nothing can be running in this build (start() never opens a recording).
}

void RecordingCoordinator::refreshDevices()
{
    if (devices_.displays) {
        availableDisplays_ = devices_.displays();
        emit availableDisplaysChanged();
        const auto listed = [this](quint32 id) {
            return std::any_of(availableDisplays_.cbegin(), availableDisplays_.cend(),
                               [id](const DisplayInfo& d) { return d.id == id; });
        };
        if (!settings_.displayID || !listed(*settings_.displayID)) {
            RecordingSettings next = settings_;
            next.displayID = availableDisplays_.isEmpty()
                ? std::nullopt
                : std::optional<quint32>(availableDisplays_.first().id);
            setSettings(next);
        }
    }
    if (devices_.cameras) {
        availableCameras_ = devices_.cameras();
        emit availableCamerasChanged();
        const auto& id = settings_.cameraDeviceID;
        if (id && std::none_of(availableCameras_.cbegin(), availableCameras_.cend(),
                               [&id](const CameraInfo& c) { return c.id == *id; })) {
            RecordingSettings next = settings_;
            next.cameraDeviceID = availableCameras_.isEmpty()
                ? std::nullopt
                : std::optional<QString>(availableCameras_.first().id);
            setSettings(next);
        }
    }
    if (devices_.microphones) {
        availableMicrophones_ = devices_.microphones();
        emit availableMicrophonesChanged();
        const auto& id = settings_.microphoneDeviceID;
        if (id && std::none_of(availableMicrophones_.cbegin(), availableMicrophones_.cend(),
                               [&id](const AudioDeviceInfo& m) { return m.id == *id; })) {
            // An unplugged microphone falls back to the system's default input, not to the
            // first microphone listed.
            RecordingSettings next = settings_;
            next.microphoneDeviceID.reset();
            setSettings(next);
        }
    }
    if (devices_.windows) {
        availableWindows_ = devices_.windows();
        emit availableWindowsChanged();
        const auto listed = [this](quint32 id) {
            return std::any_of(availableWindows_.cbegin(), availableWindows_.cend(),
                               [id](const WindowInfo& w) { return w.id == id; });
        };
        if (!settings_.windowID || !listed(*settings_.windowID)) {
            RecordingSettings next = settings_;
            next.windowID = availableWindows_.isEmpty()
                ? std::nullopt
                : std::optional<quint32>(availableWindows_.first().id);
            setSettings(next);
        }
    }
}

void RecordingCoordinator::syncControlBar(bool userEntered)
{
    if (userEntered)
        controlBarDismissed_ = false;
    if (isRecording_)
        return; // the recording bar belongs to the running recording
    setIdleControlBarShown(PanelTab::current() == PanelTab::record && !controlBarDismissed_);
}

void RecordingCoordinator::dismissControlBar()
{
    controlBarDismissed_ = true;
    if (!isRecording_)
        setIdleControlBarShown(false);
}

void RecordingCoordinator::setIdleControlBarShown(bool shown)
{
    if (idleControlBarShown_ == shown)
        return;
    idleControlBarShown_ = shown;
    emit idleControlBarShownChanged(shown);
}

void RecordingCoordinator::reconcileRegionIndicator()
{
    std::optional<QRectF> border;
    if (settings_.captureMode == CaptureMode::region && settings_.regionRect)
        border = settings_.regionRect;
    if (border == regionBorder_)
        return;
    regionBorder_ = border;
    emit regionBorderChanged();
}

bool RecordingCoordinator::ensureScreenRecordingAccess()
{
    // On X11 there is no grant to ask for: checking again is all a request can do.
    const AccessResult access = AccessProbe::screenCapture();
    setScreenRecordingGranted(access.granted);
    if (access.granted)
        return true;
    qCWarning(lcRecording) << "không chụp được màn hình:" << access.reason;
    setStatusMessage(screenAccessGuidance());
    return false;
}

void RecordingCoordinator::requestAndOpenScreenRecordingSettings()
{
    ensureScreenRecordingAccess();
    // The desktop has no settings page that grants screen capture; the check above has
    // already put what is known into the status line and the log.
}

bool RecordingCoordinator::refreshInputMonitoringAccess()
{
    const AccessResult access = AccessProbe::inputMonitoring();
    if (!access.granted)
        qCWarning(lcRecording) << "không theo dõi được chuột và phím:" << access.reason;
    setInputMonitoringGranted(access.granted);
    return access.granted;
}

void RecordingCoordinator::requestAndOpenInputMonitoringSettings()
{
    // As with screen capture, there is no settings page for this on the desktop.
    refreshInputMonitoringAccess();
}

void RecordingCoordinator::setStatusMessage(const QString& message)
{
    if (statusMessage_ == message)
        return;
    statusMessage_ = message;
    emit statusMessageChanged(message);
}

void RecordingCoordinator::setScreenRecordingGranted(bool granted)
{
    if (screenRecordingGranted_ == granted)
        return;
    screenRecordingGranted_ = granted;
    emit screenRecordingGrantedChanged(granted);
}

void RecordingCoordinator::setInputMonitoringGranted(bool granted)
{
    if (inputMonitoringGranted_ == granted)
        return;
    inputMonitoringGranted_ = granted;
    emit inputMonitoringGrantedChanged(granted);
}

HotKeyCombo RecordingCoordinator::defaultModeHotKey(CaptureMode mode) const
{
    return modeHotKeySet_->defaultCombo(mode);
}

void RecordingCoordinator::setHotKeyEnabled(bool enabled)
{
    hotKey_->setEnabled(enabled);
    modeHotKeySet_->setEnabled(enabled);
}

QList<HotKeyCombo> RecordingCoordinator::allRecordHotKeys() const
{
    QList<HotKeyCombo> all{recordHotKey_};
    for (const auto& [mode, combo] : modeHotKeys_)
        all.append(combo);
    return all;
}

bool RecordingCoordinator::updateRecordHotKey(const HotKeyCombo& combo)
{
    if (!hotKey_->registerCombo(combo)) {
        hotKey_->registerCombo(recordHotKey_);
        return false;
    }
    if (recordHotKey_ != combo) {
        recordHotKey_ = combo;
        emit recordHotKeyChanged(recordHotKey_);
    }
    recordHotKey_.save(recordActionId());
    return true;
}

bool RecordingCoordinator::updateModeHotKey(const HotKeyCombo& combo, CaptureMode mode)
{
    const bool updated = modeHotKeySet_->update(combo, mode);
    setModeHotKeys(modeHotKeySet_->combos());
    return updated;
}

void RecordingCoordinator::setModeHotKeys(const CaptureModeHotKeys& combos)
{
    if (modeHotKeys_ == combos)
        return;
    modeHotKeys_ = combos;
    emit modeHotKeysChanged();
}

bool RecordingCoordinator::isRecordHotKeyRegistered() const
{
    return hotKey_->isRegistered();
}

bool RecordingCoordinator::isModeHotKeyRegistered(CaptureMode mode) const
{
    return modeHotKeySet_->isRegistered(mode);
}

} // namespace vantrel
