#include "screenshots/ScreenshotCoordinator.h"

#include "screenshots/StitchTrayPort.h"

#include "app/widgets/CaptureExclusion.h"

#include "app/PanelTabWatcher.h"
#include "app/SettingsStore.h"
#include "app/AccessGuidance.h"
#include "app/AppPreferences.h"
#include "platform/FreedMemory.h"
#include "platform/ScreenLookup.h"
#include "platform/WindowState.h"
#include "library/ScreenshotLibraryModel.h"
#include "library/ThumbnailDecoder.h"
#include "app/widgets/CountdownOverlay.h"
#include "screenshots/CaptureOverlayController.h"
#include "screenshots/CapturePreviewController.h"
#include "annotation/markup/MarkupController.h"
#include "screenshots/ImageExport.h"
#include "screenshots/ScreenshotCapturer.h"
#include "screenshots/ScreenshotHUD.h"
#include "screenshots/log/ScreenshotLog.h"
#include "platform/Workspace.h"
#include "screenshots/ScreenshotLogLines.h"
#include "services/engine/Telemetry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QVariant>
#include <QFileInfo>
#include <QPointer>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

QString logText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The target as the log lines write it.
QString logText(const CaptureTarget& target)
{
    if (const auto* d = target.asDisplay())
        return d->id ? QStringLiteral("display(%1)").arg(*d->id) : QStringLiteral("display(nil)");
    if (const auto* r = target.asRegion())
        return QStringLiteral("region(%1)").arg(logText(r->rect));
    if (const auto* w = target.asWindow())
        return QStringLiteral("window(%1)").arg(w->id);
    return QString();
}

// The property of a window's handle that Qt's X11 platform reads as it maps the window: set, the
// window asks the window manager not to give it the keyboard (Qt::WA_ShowWithoutActivating).
const char* const showWithoutActivatingProperty = "_q_showWithoutActivating";

QString captureMode(const CaptureTarget& target)
{
    if (target.asRegion())
        return QStringLiteral("region");
    if (target.asWindow())
        return QStringLiteral("window");
    return QStringLiteral("fullScreen");
}

// The window of ours the user works in: the one the X server has given the keyboard to or,
// where the server names no window, the one Qt calls active. The hot key comes on a connection
// of its own, so it can be handled before Qt hears that the window manager moved the keyboard:
// to another window of ours, or to another program's, which leaves none of ours the one.
QWidget* keyWindow()
{
    QWidget* active = QApplication::activeWindow();
    if (!WindowState::isAvailable())
        return active;
    if (const WId focused = WindowState::keyboardFocusWindow()) {
        if (QWidget* holder = QWidget::find(focused); holder && holder->window()->isVisible())
            return holder->window();
    }
    if (active && WindowState::keyboardFocusPlace(active->internalWinId()) == WindowState::FocusPlace::elsewhere)
        return nullptr;
    return active;
}

} // namespace

HotKeyCombo ScreenshotCoordinator::defaultCaptureHotKey()
{
    return HotKeyCombo::captureDefault();
}

QString ScreenshotCoordinator::idleStatus()
{
    //: Screenshot idle status
    return QCoreApplication::translate("ScreenshotCoordinator", "Ready to capture");
}

ScreenshotCoordinator::ScreenshotCoordinator(AppPreferences& preferences, Telemetry& telemetry,
                                             CountdownOverlay& countdown, QObject* parent)
    : ScreenshotCoordinator(Clock::system(), Workspace::system(), preferences, telemetry, countdown, parent)
{
}

ScreenshotCoordinator::ScreenshotCoordinator(Clock& clock, Workspace& workspace, AppPreferences& preferences,
                                             Telemetry& telemetry, CountdownOverlay& countdown, QObject* parent)
    : QObject(parent),
      statusMessage_(idleStatus()),
      screenRecordingGranted_(checkScreenAccess().granted),
      clock_(clock),
      workspace_(workspace),
      preferences_(preferences),
      telemetry_(telemetry),
      countdown_(countdown)
{
    // The library and the preview cards file under the folder the preferences name now.
    const auto screenshotFolder = [&preferences = preferences_] { return preferences.screenshotFolder(); };
    ownLibrary_ = std::make_unique<ScreenshotLibraryModel>(screenshotFolder);
    library_ = ownLibrary_.get();
    capturer_ = std::make_unique<ScreenshotCapturer>(ScreenshotCapturer::systemScreen(), clock_);
    capturer_->setOwnWindowsProvider(
        [self = QPointer<ScreenshotCoordinator>(this)] { return self ? self->ownWindows() : QList<QWidget*>{}; });
    hud_ = std::make_unique<ScreenshotHUD>(clock_);
    overlay_ = std::make_unique<CaptureOverlayController>(clock_);
    preview_ = std::make_unique<CapturePreviewController>(screenshotFolder, clock_, &workspace_);
    markup_ = std::make_unique<MarkupController>(preferences_.store());

    // Loading is not an assignment: nothing is written back.
    settings_ = SettingsStore::load(settingsKey(), ScreenshotSettings{}, preferences_.store());

    captureHotKey_ = std::make_unique<HotKeyOwner>(captureHotKeyNumber, captureActionId(), defaultCaptureHotKey(),
                                                   preferences_.store());
    captureHotKey_->onFire = [self = QPointer<ScreenshotCoordinator>(this)] {
        if (!self)
            return;
        const double triggeredAt = self->clock_.uptime();
        self->preferences_.panelTab().setTab(PanelTab::capture);
        self->beginCapture(triggeredAt);
    };
    connect(captureHotKey_.get(), &HotKeyOwner::comboChanged, this, &ScreenshotCoordinator::captureHotKeyChanged);
    connect(captureHotKey_.get(), &HotKeyOwner::registeredChanged, this,
            &ScreenshotCoordinator::captureHotKeyRegisteredChanged);

    modeHotKeySet_ = std::make_unique<ModeHotKeySet<ScreenshotMode>>(
        modeActionPrefix(), modeHotKeyBaseNumber,
        std::vector<std::pair<ScreenshotMode, HotKeyCombo>>{
            {ScreenshotMode::fullScreen, HotKeyCombo::shotFullScreenDefault()},
            {ScreenshotMode::region, HotKeyCombo::shotRegionDefault()},
            {ScreenshotMode::window, HotKeyCombo::shotWindowDefault()},
        },
        preferences_.store(), [self = QPointer<ScreenshotCoordinator>(this)](ScreenshotMode mode) {
            if (self)
                self->activate(mode);
        });
    connect(modeHotKeySet_.get(), &ModeHotKeySetBase::registeredChanged, this,
            &ScreenshotCoordinator::modeHotKeysRegisteredChanged);
    connect(modeHotKeySet_.get(), &ModeHotKeySetBase::combosChanged, this,
            [this] { setModeHotKeys(modeHotKeySet_->combos()); });
    modeHotKeys_ = modeHotKeySet_->combos();

    // The cards' Annotate opens the markup window; their Edit goes to the stitch tray once
    // there is one (setTray()).
    preview_->onMarkup = [self = QPointer<ScreenshotCoordinator>(this)](const QImage& image) {
        if (self)
            self->openMarkup(image);
    };
    preview_->onSaved = [self = QPointer<ScreenshotCoordinator>(this)](const QString& path, const QImage& image) {
        if (self)
            self->noteSaved(path, image);
    };
    // A card's Open or Show that could not file its image says so like a failed shot.
    preview_->onSaveFailed = [self = QPointer<ScreenshotCoordinator>(this)](const ImageExportError& error) {
        if (self)
            self->reportSaveFailed(error);
    };
}

ScreenshotCoordinator::~ScreenshotCoordinator()
{
    fullScreenWaits_.clear();
    // Every shot taken reaches its file, even one still waiting for the saver as we go.
    saver_.waitForDone();
}

void ScreenshotCoordinator::setTrayCount(int count)
{
    if (trayCount_ == count)
        return;
    trayCount_ = count;
    emit trayCountChanged(count);
}

void ScreenshotCoordinator::setTray(StitchTrayPort* tray)
{
    tray_ = tray;
    if (!tray_) {
        presentTray = nullptr;
        preview_->onEdit = nullptr;
        return;
    }
    // From now on shots are filed in the tray's library, the application's one.
    library_ = &tray_->library();
    ownLibrary_.reset();
    presentTray = [tray] { tray->present(); };
    preview_->onEdit = [self = QPointer<ScreenshotCoordinator>(this)](const QImage& image,
                                                                      const std::optional<QString>& file) {
        if (self)
            self->addImageToTray(image, file);
    };
    tray_->watchShotCount(this, [this](int count) { setTrayCount(count); });
    setTrayCount(tray_->shotCount());
}

void ScreenshotCoordinator::addImageToTray(const QImage& image, const std::optional<QString>& sourcePath)
{
    if (!tray_)
        return;
    tray_->addImage(image, sourcePath);
    tray_->present();
}

void ScreenshotCoordinator::setSettings(const ScreenshotSettings& settings)
{
    settings_ = settings;
    emit settingsChanged(settings_);
    SettingsStore::save(settings_, settingsKey(), preferences_.store());
}

void ScreenshotCoordinator::beginCapture()
{
    beginCapture(clock_.uptime());
}

void ScreenshotCoordinator::beginCapture(double triggeredAt)
{
    if (isCapturing_)
        return;
    if (!ensureScreenRecordingAccess())
        return;
    // A window still on its way back from the last shot is where the user works: it takes
    // part in this one as it is, and takes no keyboard when it is up.
    dropReturningWindow();
    // The window holding the keyboard leaves the screen so that it is not in the picture. The
    // control panel closes for the shot; any other (the markup window, the editor, Settings)
    // comes back when the attempt ends, so that no work is lost from sight. Windows of ours that are not active
    // stay in the picture; our floating panels, active or not, are left out by the capturer, and
    // the drawing on the screen (windows past the window manager) stays in it.
    WId left = 0;
    if (QWidget* key = keyWindow();
        key && !CaptureExclusion::isExcluded(key) && !key->windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) {
        if (!key->property(closesForCaptureProperty).toBool() && !withdrawnKeyWindow_)
            withdrawnKeyWindow_ = key;
        key->hide();
        left = key->internalWinId();
    }
    switch (settings_.mode) {
    case ScreenshotMode::fullScreen:
        captureFullScreen(triggeredAt, left);
        break;
    case ScreenshotMode::region:
        beginOverlayCapture(CaptureOverlayMode::region);
        break;
    case ScreenshotMode::window:
        beginOverlayCapture(CaptureOverlayMode::window);
        break;
    }
}

void ScreenshotCoordinator::captureFullScreen(double triggeredAt, WId left)
{
    QScreen* screen = ScreenLookup::underMouse();
    const std::optional<quint32> id = screen ? ScreenLookup::displayID(screen) : std::nullopt;
    if (!id) {
        //: Screenshot status
        setStatusMessage(tr("No display found."));
        showWithdrawnKeyWindow();
        return;
    }
    CaptureRequest request{CaptureTarget::display(id), settings_.showsCursor, std::nullopt};
    // Waits that have run are dropped; two triggers within the wait schedule two requests.
    std::erase_if(fullScreenWaits_, [](const auto& timer) { return !timer || !timer->isActive(); });
    // The wait counts from the trigger: showing the capture tab and the checks before took
    // some of it already.
    const double wait = std::clamp(fullScreenDelaySec - (clock_.uptime() - triggeredAt), 0.0, fullScreenDelaySec);
    fullScreenWaits_.push_back(clock_.schedule(wait, this, [this, request, left] {
        captureOnceFrameIsDown(request, left, clock_.uptime() + frameWaitLimitSec);
    }));
    // Our windows leave the screen now, so that the windows below have repainted by the
    // end of the wait and the capture need not wait for them. A countdown keeps them up.
    // The grab and the encoder are set up meanwhile too.
    if (preferences_.screenshotDelaySeconds() < 1) {
        capturer_->withdrawOwnWindows();
        capturer_->prepareGrab(request.target);
        ImageExport::prepareEncode(settings_.format,
                                   (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize(), wait);
    }
}

void ScreenshotCoordinator::captureOnceFrameIsDown(const CaptureRequest& request, WId left, double limit, bool waited)
{
    // The window manager takes the frame of the window that left the screen down in its own
    // time, and until it has, the frame shows the window's last pixels. On a busy machine that
    // can take longer than the wait: the shot waits on for it, up to a limit, so that a window
    // manager that hangs does not hold the shot back for good.
    if (left != 0 && WindowState::frameShown(left) && clock_.uptime() < limit) {
        if (!waited)
            qCInfo(ScreenshotLog::logger()).noquote() << "the shot waits for the window manager to take down the "
                                                         "frame of the window that left the screen";
        fullScreenWaits_.push_back(clock_.schedule(
            frameCheckSec, this, [this, request, left, limit] { captureOnceFrameIsDown(request, left, limit, true); }));
        return;
    }
    performCapture(request);
}

void ScreenshotCoordinator::beginOverlayCapture(CaptureOverlayMode mode)
{
    overlay_->begin(mode, settings_.showsCursor,
                    [self = QPointer<ScreenshotCoordinator>(this)](std::optional<CaptureRequest> request) {
                        if (!self)
                            return;
                        if (!request) {
                            qCInfo(ScreenshotLog::logger()).noquote() << ScreenshotLogLines::overlayCancelled;
                            self->showWithdrawnKeyWindow();
                            return;
                        }
                        self->performCapture(*request);
                    });
}

void ScreenshotCoordinator::performCapture(const CaptureRequest& request)
{
    if (isCapturing_) {
        qCWarning(ScreenshotLog::logger()).noquote() << ScreenshotLogLines::captureBusy;
        capturer_->showWithdrawnWindows();
        capturer_->dropPreparedGrab();
        return;
    }
    setCapturing(true);
    qCInfo(ScreenshotLog::logger()).noquote()
        << QString::fromUtf8(ScreenshotLogLines::captureStarted).arg(logText(request.target));

    QPointer<ScreenshotCoordinator> self(this);
    auto capture = [self, request] {
        if (!self)
            return;
        self->capturer_->captureWithFallback(
            request.target, request.showsCursor, request.fallbackRegion,
            [self, request](ScreenshotCapturer::Result result) {
                if (!self)
                    return;
                if (result) {
                    // The attempt ends once the file is written and shown.
                    self->deliver(*result, request.target, [self] {
                        if (self)
                            self->finishAttempt();
                    });
                    return;
                }
                //: Screenshot status
                const QString text = tr("Capture failed: %1").arg(result.error().localizedDescription());
                self->setStatusMessage(text);
                self->hud_->flash(text);
                qCWarning(ScreenshotLog::logger()).noquote()
                    << QString::fromUtf8(ScreenshotLogLines::captureFailed).arg(result.error().description());
                self->finishAttempt();
            });
    };

    const int delay = preferences_.screenshotDelaySeconds();
    if (delay < 1) {
        capture();
        return;
    }
    capturer_->showWithdrawnWindows(); // the countdown's capture hides them again
    qCInfo(ScreenshotLog::logger()).noquote() << QString::fromUtf8(ScreenshotLogLines::delayScheduled).arg(delay);
    countdown_.run(delay, nullptr, [self, capture](bool ranOut) {
        if (!self)
            return;
        if (ranOut) {
            capture();
            return;
        }
        //: Screenshot status
        self->setStatusMessage(tr("Capture cancelled"));
        qCInfo(ScreenshotLog::logger()).noquote() << ScreenshotLogLines::delayCancelled;
        self->finishAttempt();
    });
}

void ScreenshotCoordinator::deliver(const QImage& image, const CaptureTarget& target, std::function<void()> then)
{
    telemetry_.log(QStringLiteral("screenshot_captured"), {{QStringLiteral("capture_mode"), captureMode(target)},
                                                           {QStringLiteral("image_format"), rawValue(settings_.format)},
                                                           {QStringLiteral("pixel_width"), qint64(image.width())},
                                                           {QStringLiteral("pixel_height"), qint64(image.height())}});
    finish(image, std::move(then));
}

void ScreenshotCoordinator::finish(const QImage& image, std::function<void()> then)
{
    const ImageFormat format = settings_.format;
    const double quality = settings_.quality;
    const QString folder = preferences_.screenshotFolder();
    const bool copy = settings_.copyToClipboard;
    saver_.runThenCallback(
        // A new screenshot never replaces a file: a taken name gets "-2", "-3", ...
        [image, format, quality, folder, copy, encode = encoder] {
            Filed filed{
                ImageExport::encodeAndSaveNew(image, format, quality, folder, QStringLiteral("screenshot"), encode),
                std::nullopt};
            // The clipboard's forms are made here too, once the file is written: a large
            // image's TIFF takes long enough to freeze the GUI thread. A PNG file's bytes are
            // the clipboard's PNG too: the image is not encoded twice.
            if (copy) {
                std::optional<QByteArray> png;
                if (format == ImageFormat::png && filed.file.bytes)
                    png = *filed.file.bytes;
                filed.clipboard = ImageExport::clipboardForms(image, std::move(png));
            }
            return filed;
        },
        this,
        [this, image, then = std::move(then)](Filed filed) {
            present(image, filed);
            if (then)
                then();
        });
}

void ScreenshotCoordinator::present(const QImage& image, const Filed& filed)
{
    const ImageExport::NewFile& saved = filed.file;
    std::optional<QString> savedPath;
    if (saved.url) {
        savedPath = saved.url->toLocalFile();
    } else {
        reportSaveFailed(saved.url.error());
    }

    // "Copied" is said only when the clipboard really holds the image now.
    const bool copied = filed.clipboard && ImageExport::putOnClipboard(*filed.clipboard);

    const QUrl url = savedPath ? QUrl::fromLocalFile(*savedPath) : QUrl();
    if (lastOutputURL_ != url) {
        lastOutputURL_ = url;
        emit lastOutputURLChanged(url);
    }

    if (savedPath) {
        noteSaved(*savedPath, image);
        const QString name = QFileInfo(*savedPath).fileName();
        //: Screenshot status
        setStatusMessage(copied ? tr("Saved %1 · copied to clipboard").arg(name)
                                //: Screenshot status
                                : tr("Saved %1").arg(name));
    }

    preview_->defaultFormat = settings_.format;
    preview_->defaultQuality = settings_.quality;
    preview_->show(image, savedPath);
}

void ScreenshotCoordinator::reportSaveFailed(const ImageExportError& error)
{
    //: Screenshot status
    const QString text = tr("Save failed: %1").arg(error.localizedDescription());
    setStatusMessage(text);
    // The notice says it as it says a failed capture.
    hud_->flash(text);
}

void ScreenshotCoordinator::noteSaved(const QString& path, const QImage& image)
{
    const auto entry = library_->note(path);
    if (!entry)
        return;
    if (const auto thumbnail = ThumbnailDecoder::downscale(image, ThumbnailDecoder::libraryMaxPixel))
        library_->thumbnails().store(*thumbnail, *entry);
}

QList<QWidget*> ScreenshotCoordinator::ownWindows() const
{
    // Our floating panels on screen: the overlay, the notice, the cards, the countdown, the
    // control bar, the region border and the on-screen annotation's toolbar. Every other
    // window of ours (the editor, Settings, the stitch tray, the markup window) is in the
    // picture, and so is the tray icon, which is part of the desktop's tray.
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && CaptureExclusion::isExcluded(widget))
            windows.append(widget);
    }
    return windows;
}

void ScreenshotCoordinator::activate(ScreenshotMode mode)
{
    const double triggeredAt = clock_.uptime();
    preferences_.panelTab().setTab(PanelTab::capture);
    ScreenshotSettings next = settings_;
    next.mode = mode;
    setSettings(next); // stored even when the capture is then refused
    beginCapture(triggeredAt);
}

void ScreenshotCoordinator::cancelActiveModes()
{
    if (countdown_.isShowing()) {
        countdown_.cancel(); // the waiting capture ends with "Capture cancelled"
        return;
    }
    if (overlay_->isOpen()) {
        overlay_->cancel();
        //: Screenshot status
        setStatusMessage(tr("Capture cancelled"));
    }
}

void ScreenshotCoordinator::openMarkup(const QImage& image)
{
    MarkupController::ImageCallback addToTray;
    if (tray_) {
        addToTray = [self = QPointer<ScreenshotCoordinator>(this)](const QImage& result) {
            if (self)
                self->addImageToTray(result, std::nullopt);
        };
    }
    markup_->present(
        image,
        [self = QPointer<ScreenshotCoordinator>(this)](const QImage& result) {
            if (self)
                self->finish(result);
        },
        std::move(addToTray));
}

void ScreenshotCoordinator::showWithdrawnKeyWindow()
{
    const QPointer<QWidget> window = std::exchange(withdrawnKeyWindow_, nullptr);
    if (!window)
        return;
    dropReturningWindow();
    QWindow* handle = window->windowHandle();
    if (!WindowState::isAvailable() || !handle) {
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    // Shown again while the attempt ran (from the tray, say): it is on the screen, and takes the
    // keyboard at once as before.
    if (window->isVisible() && handle->isExposed()) {
        window->raise();
        window->activateWindow();
        return;
    }
    // Qt hands the keyboard to a window that the window manager has not put up yet only once it
    // has, however late that is and whatever the user did meanwhile; and a window manager may
    // give a window it puts up the keyboard of its own accord. So the window comes back asking
    // the window manager not to (a user time of 0 at its map), and asks for the keyboard itself
    // once it is on the screen, knowing where the keyboard was when it was shown.
    const bool withoutActivating = window->testAttribute(Qt::WA_ShowWithoutActivating);
    const QVariant handleWithoutActivating = handle->property(showWithoutActivatingProperty);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    handle->setProperty(showWithoutActivatingProperty, true);
    window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, withoutActivating);
    handle->setProperty(showWithoutActivatingProperty, handleWithoutActivating);
    window->raise();
    returningWindow_ = window;
    keyboardWhenReturned_ = WindowState::keyboardFocusWindow();
    handle->installEventFilter(this);
}

bool ScreenshotCoordinator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && returningWindow_ && watched == returningWindow_->windowHandle()
        && returningWindow_->windowHandle()->isExposed()) {
        const QPointer<QWidget> window = returningWindow_;
        dropReturningWindow();
        giveKeyboardBack(window, keyboardWhenReturned_);
    }
    return QObject::eventFilter(watched, event);
}

void ScreenshotCoordinator::giveKeyboardBack(QWidget* window, WId keyboardWhenShown)
{
    switch (WindowState::keyboardFocusPlace(window->internalWinId())) {
    case WindowState::FocusPlace::onWindow: // the window manager gave it already
        return;
    case WindowState::FocusPlace::nowhere:
        window->activateWindow();
        return;
    case WindowState::FocusPlace::elsewhere:
        if (WindowState::keyboardFocusWindow() == keyboardWhenShown) {
            window->activateWindow();
            return;
        }
        qCInfo(ScreenshotLog::logger()).noquote()
            << "the window that left the screen for the shot is back; the keyboard, which moved on to another "
               "window meanwhile, stays there";
        return;
    }
}

void ScreenshotCoordinator::dropReturningWindow()
{
    const QPointer<QWidget> window = std::exchange(returningWindow_, nullptr);
    if (window && window->windowHandle())
        window->windowHandle()->removeEventFilter(this);
}

void ScreenshotCoordinator::finishAttempt()
{
    setCapturing(false);
    showWithdrawnKeyWindow();
    // The grab, the encoded file and the clipboard's copies were made and mostly freed in
    // a burst; a moment later, off the user's path, their pages go back to the system.
    releaseTimer_ = clock_.schedule(FreedMemory::settleSec, this, [] { FreedMemory::release(); });
    if (onCaptureFinished)
        onCaptureFinished();
}

bool ScreenshotCoordinator::ensureScreenRecordingAccess()
{
    const ScreenAccessCheck access = checkScreenAccess();
    setScreenRecordingGranted(access.granted);
    if (access.granted)
        return true;
    qCWarning(ScreenshotLog::logger()) << "cannot capture the screen:" << access.reason;
    setStatusMessage(access.guidance);
    return false;
}

void ScreenshotCoordinator::setHotKeyEnabled(bool enabled)
{
    captureHotKey_->setEnabled(enabled);
    modeHotKeySet_->setEnabled(enabled);
}

QList<HotKeyCombo> ScreenshotCoordinator::allCaptureHotKeys() const
{
    QList<HotKeyCombo> all{captureHotKey()};
    for (const auto& [mode, combo] : modeHotKeys_)
        all.append(combo);
    return all;
}

bool ScreenshotCoordinator::updateCaptureHotKey(const HotKeyCombo& combo)
{
    return captureHotKey_->update(combo);
}

bool ScreenshotCoordinator::updateModeHotKey(const HotKeyCombo& combo, ScreenshotMode mode)
{
    return modeHotKeySet_->update(combo, mode);
}

HotKeyCombo ScreenshotCoordinator::defaultModeHotKey(ScreenshotMode mode) const
{
    return modeHotKeySet_->defaultCombo(mode);
}

bool ScreenshotCoordinator::isCaptureHotKeyRegistered() const
{
    return captureHotKey_->isRegistered();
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

#include "moc_ScreenshotCoordinator.cpp"
