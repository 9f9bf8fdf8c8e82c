#include "screenshots/ScreenshotCoordinator.h"

#include "app/PanelTab.h"
#include "app/SettingsStore.h"
#include "app/AccessGuidance.h"
#include "platform/AccessProbe.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

namespace vantrel {

Q_LOGGING_CATEGORY(lcScreenshot, "app.vantrel.screenshot")

HotKeyCombo ScreenshotCoordinator::defaultCaptureHotKey()
{
    return HotKeyCombo::make(1, HotKeyCombo::optionCommandMask);
}

QString ScreenshotCoordinator::idleStatus()
{
    //: Screenshot idle status
    return QCoreApplication::translate("ScreenshotCoordinator", "Ready to capture");
}

ScreenshotCoordinator::ScreenshotCoordinator(QObject* parent)
    : QObject(parent)
    , statusMessage_(idleStatus())
    , screenRecordingGranted_(AccessProbe::screenCapture().granted)
{
    // Loading is not an assignment: nothing is written back.
    settings_ = SettingsStore::load(settingsKey(), ScreenshotSettings{});

    captureHotKey_ = HotKeyCombo::load(captureActionId(), defaultCaptureHotKey());
    hotKey_ = std::make_unique<GlobalHotKey>(captureHotKeyNumber, captureHotKey_);
    hotKey_->onFire = [self = QPointer<ScreenshotCoordinator>(this)] {
        if (!self)
            return;
        PanelTab::setCurrent(PanelTab::capture);
        self->beginCapture();
    };
    connect(hotKey_.get(), &GlobalHotKey::registeredChanged, this,
            &ScreenshotCoordinator::captureHotKeyRegisteredChanged);
    hotKey_->registerCombo(captureHotKey_); // a refused key stays silent; its combo still shows

    modeHotKeySet_ = std::make_unique<ModeHotKeySet<ScreenshotMode>>(
        modeActionPrefix(), modeHotKeyBaseNumber,
        std::vector<std::pair<ScreenshotMode, HotKeyCombo>>{
            {ScreenshotMode::fullScreen, HotKeyCombo::shotFullScreenDefault()},
            {ScreenshotMode::region, HotKeyCombo::shotRegionDefault()},
            {ScreenshotMode::window, HotKeyCombo::shotWindowDefault()},
        },
        [self = QPointer<ScreenshotCoordinator>(this)](ScreenshotMode mode) {
            if (self)
                self->activate(mode);
        });
    for (const ScreenshotMode mode : allScreenshotModes) {
        if (GlobalHotKey* key = modeHotKeySet_->key(mode))
            connect(key, &GlobalHotKey::registeredChanged, this,
                    &ScreenshotCoordinator::modeHotKeysRegisteredChanged);
    }
    modeHotKeys_ = modeHotKeySet_->combos();
}

ScreenshotCoordinator::~ScreenshotCoordinator() = default;

void ScreenshotCoordinator::setSettings(const ScreenshotSettings& settings)
{
    settings_ = settings;
    emit settingsChanged(settings_);
    SettingsStore::save(settings_, settingsKey());
}

void ScreenshotCoordinator::beginCapture()
{
    if (isCapturing_)
        return;
    if (!ensureScreenRecordingAccess())
        return;
    // The capturer, the capture overlay and image saving are not part of this build. The
    // attempt is still a real one for everything around it: it starts, says why nothing
    // was captured, and ends the way every attempt ends.
    setCapturing(true);
    qCInfo(lcScreenshot) << "chụp màn hình: bản dựng này chưa có chức năng chụp, chế độ"
                         << rawValue(settings_.mode);
    //: Screenshot status
    setStatusMessage(tr("Screenshots are not available in this build yet."));
    finishAttempt();
}

void ScreenshotCoordinator::activate(ScreenshotMode mode)
{
    PanelTab::setCurrent(PanelTab::capture);
    ScreenshotSettings next = settings_;
    next.mode = mode;
    setSettings(next); // stored even when the capture is then refused
    beginCapture();
}

void ScreenshotCoordinator::cancelActiveModes()
{
    // No capture delay and no capture overlay exist in this build.
}

void ScreenshotCoordinator::finishAttempt()
{
    setCapturing(false);
    if (onCaptureFinished)
        onCaptureFinished();
}

bool ScreenshotCoordinator::ensureScreenRecordingAccess()
{
    // On X11 there is no grant to ask for: checking again is all a request can do.
    const AccessResult access = AccessProbe::screenCapture();
    setScreenRecordingGranted(access.granted);
    if (access.granted)
        return true;
    qCWarning(lcScreenshot) << "không chụp được màn hình:" << access.reason;
    setStatusMessage(screenAccessGuidance());
    return false;
}

void ScreenshotCoordinator::setHotKeyEnabled(bool enabled)
{
    hotKey_->setEnabled(enabled);
    modeHotKeySet_->setEnabled(enabled);
}

QList<HotKeyCombo> ScreenshotCoordinator::allCaptureHotKeys() const
{
    QList<HotKeyCombo> all{captureHotKey_};
    for (const auto& [mode, combo] : modeHotKeys_)
        all.append(combo);
    return all;
}

bool ScreenshotCoordinator::updateCaptureHotKey(const HotKeyCombo& combo)
{
    if (!hotKey_->registerCombo(combo)) {
        hotKey_->registerCombo(captureHotKey_);
        return false;
    }
    if (captureHotKey_ != combo) {
        captureHotKey_ = combo;
        emit captureHotKeyChanged(captureHotKey_);
    }
    captureHotKey_.save(captureActionId());
    return true;
}

bool ScreenshotCoordinator::updateModeHotKey(const HotKeyCombo& combo, ScreenshotMode mode)
{
    const bool updated = modeHotKeySet_->update(combo, mode);
    setModeHotKeys(modeHotKeySet_->combos());
    return updated;
}

HotKeyCombo ScreenshotCoordinator::defaultModeHotKey(ScreenshotMode mode) const
{
    return modeHotKeySet_->defaultCombo(mode);
}

bool ScreenshotCoordinator::isCaptureHotKeyRegistered() const
{
    return hotKey_->isRegistered();
}

bool ScreenshotCoordinator::isModeHotKeyRegistered(ScreenshotMode mode) const
{
    return modeHotKeySet_->isRegistered(mode);
}

void ScreenshotCoordinator::setModeHotKeys(const ScreenshotModeHotKeys& combos)
{
    if (modeHotKeys_ == combos)
        return;
    modeHotKeys_ = combos;
    emit modeHotKeysChanged();
}

void ScreenshotCoordinator::setStatusMessage(const QString& message)
{
    if (statusMessage_ == message)
        return;
    statusMessage_ = message;
    emit statusMessageChanged(message);
}

void ScreenshotCoordinator::setCapturing(bool capturing)
{
    if (isCapturing_ == capturing)
        return;
    isCapturing_ = capturing;
    emit isCapturingChanged(capturing);
}

void ScreenshotCoordinator::setScreenRecordingGranted(bool granted)
{
    if (screenRecordingGranted_ == granted)
        return;
    screenRecordingGranted_ = granted;
    emit screenRecordingGrantedChanged(granted);
}

} // namespace vantrel
