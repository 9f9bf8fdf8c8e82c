#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "app/HotKeyOwner.h"
#include "app/ModeHotKeySet.h"
#include "core/BackgroundWork.h"
#include "platform/Clock.h"
#include "screenshots/ImageExport.h"
#include "screenshots/ImageExportError.h"
#include "screenshots/ImageFormat.h"
#include "screenshots/CaptureOverlayMode.h"
#include "screenshots/CaptureRequest.h"
#include "screenshots/ScreenshotMode.h"
#include "screenshots/ScreenshotSettings.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qwindowdefs.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class AppPreferences;
class CaptureOverlayController;
class CapturePreviewController;
class MarkupController;
class ScreenshotCapturer;
class ScreenshotHUD;
class ScreenshotLibraryModel;
class StitchTrayPort;
class CountdownOverlay;
class Telemetry;
class Workspace;

using ScreenshotModeHotKeys = std::map<ScreenshotMode, HotKeyCombo>;

// The owner of one screenshot from trigger to file, of the stored screenshot settings
// ("screenshot.settings"), of the capture hot key (number 3) and of the per-mode hot keys
// (21 to 23).
//
// A trigger is refused while a capture runs or without screen access. Full screen takes the
// display under the pointer 0.25 s later; region and window open the capture overlay. The
// optional delay counts down after the pick; the capture runs under its time limits (a
// window pick is retried once as its frame); the image is saved under a new name that never
// replaces a file, copied to the clipboard when that setting is on, noted in the screenshots
// library with a 264-pixel thumbnail and shown on a preview card. A failed capture flashes
// the HUD, and so does a failed save. Our floating panels are hidden before every grab.
//
// Main thread only. Created once at launch and kept for the whole run.
// The active window is hidden by a screenshot's trigger. One with this property set to true
// (the control panel) stays closed; any other is shown again when the attempt ends. Windows
// that are not active stay in the picture, except the floating panels (CaptureExclusion),
// which are hidden only for the grab.
inline constexpr char closesForCaptureProperty[] = "vantrelClosesForCapture";

class ScreenshotCoordinator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantrel::ScreenshotSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY screenRecordingGrantedChanged)
    Q_PROPERTY(vantrel::HotKeyCombo captureHotKey READ captureHotKey NOTIFY captureHotKeyChanged)
    Q_PROPERTY(bool captureHotKeyRegistered READ isCaptureHotKeyRegistered NOTIFY captureHotKeyRegisteredChanged)
    Q_PROPERTY(
        vantrel::ScreenshotModeHotKeys modeHotKeys READ modeHotKeys WRITE setModeHotKeys NOTIFY modeHotKeysChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(QUrl lastOutputURL READ lastOutputURL NOTIFY lastOutputURLChanged)
    Q_PROPERTY(int trayCount READ trayCount NOTIFY trayCountChanged)

public:
    static constexpr quint32 captureHotKeyNumber = 3;
    static constexpr quint32 modeHotKeyBaseNumber = 21;
    static QString captureActionId() { return QStringLiteral("screenshot"); }
    static QString modeActionPrefix() { return QStringLiteral("screenshot.mode"); }
    static QString settingsKey() { return QStringLiteral("screenshot.settings"); }
    // Ctrl+Alt+S, stored as S with option and command: the capture key's default.
    static HotKeyCombo defaultCaptureHotKey();
    // The localised idle status, "Ready to capture".
    static QString idleStatus();

    // Loads the stored settings and hot keys, registers the keys and checks screen access
    // (without asking). `preferences` gives the capture delay and `telemetry` takes the usage
    // events; `countdown` shows the delay (shared with the recorder, so one countdown shows
    // at a time). All three must outlive the coordinator. Times on the system clock and
    // opens files through the system's workspace.
    ScreenshotCoordinator(AppPreferences& preferences, Telemetry& telemetry, CountdownOverlay& countdown,
                          QObject* parent = nullptr);
    // Over a clock and a workspace of the caller's (tests).
    ScreenshotCoordinator(Clock& clock, Workspace& workspace, AppPreferences& preferences, Telemetry& telemetry,
                          CountdownOverlay& countdown, QObject* parent = nullptr);
    ~ScreenshotCoordinator() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    const ScreenshotSettings& settings() const { return settings_; }
    // Publishes the new value and stores the whole record under "screenshot.settings", on
    // every call.
    void setSettings(const ScreenshotSettings& settings);

    QString statusMessage() const { return statusMessage_; }
    bool screenRecordingGranted() const { return screenRecordingGranted_; }
    const HotKeyCombo& captureHotKey() const { return captureHotKey_->combo(); }
    bool isCaptureHotKeyRegistered() const;
    const ScreenshotModeHotKeys& modeHotKeys() const { return modeHotKeys_; }
    // The settings window writes the set's combinations back here after changing a key.
    void setModeHotKeys(const ScreenshotModeHotKeys& combos);
    bool isModeHotKeyRegistered(ScreenshotMode mode) const;
    bool isCapturing() const { return isCapturing_; }
    QUrl lastOutputURL() const { return lastOutputURL_; }
    // The number of shots in the stitch tray, kept on the tray's shots.
    int trayCount() const { return trayCount_; }
    void setTrayCount(int count);

    // Connects the stitch tray, which must outlive the coordinator: the cards' Edit, the
    // markup window's "Add to stitch tray" and "Edit images" reach it, and trayCount follows
    // its shots. Set once by the composition root before the control panel is built.
    void setTray(StitchTrayPort* tray);
    StitchTrayPort* tray() const { return tray_; }
    // Hands an image to the stitch tray as its newest, selected shot (with the file it was
    // saved as, when there is one) and shows the tray. Nothing happens without a tray.
    void addImageToTray(const QImage& image, const std::optional<QString>& sourcePath);

    static constexpr double fullScreenDelaySec = 0.25;
    // How long past that wait a full-screen shot waits for the window manager to take down the
    // frame of the window that left the screen, and how often it looks.
    static constexpr double frameWaitLimitSec = 2.0;
    static constexpr double frameCheckSec = 0.02;

    ScreenshotCapturer& capturer() { return *capturer_; }
    ScreenshotHUD& hud() { return *hud_; }
    CaptureOverlayController& overlay() { return *overlay_; }
    CapturePreviewController& preview() { return *preview_; }
    // The owner of the "Annotate image" window the cards' Annotate opens.
    MarkupController& markup() { return *markup_; }
    ScreenshotLibraryModel& library() { return *library_; }
    Workspace& workspace() { return workspace_; }

    // Run at the end of every capture attempt, after isCapturing has gone false.
    std::function<void()> onCaptureFinished;
    // Encodes a screenshot for its file; runs on the save thread, never the GUI thread (a
    // large HEIC takes seconds). ImageExport::encode unless a test watches or slows it.
    using Encoder = ImageExport::Encoder;
    Encoder encoder;
    // Opens the stitch tray's window ("Edit images"); set with the tray. None without one.
    std::function<void()> presentTray;

    // A capture in the stored mode; refused while one runs or without screen access.
    void beginCapture();
    // A per-mode hot key: shows the capture tab, stores the mode, then begins a capture.
    void activate(ScreenshotMode mode);
    // The cancel-all key: cancels a running capture delay (the shared countdown), else the
    // open capture overlay.
    void cancelActiveModes();
    // Saves, copies, notes and shows an image as a new screenshot (also the road of an
    // annotated image): status line, lastOutputURL and a card; isCapturing is not touched.
    // The encode and the write run on the save thread; the rest follows on the GUI thread
    // once the file is there, and then `then` runs.
    void finish(const QImage& image, std::function<void()> then = {});
    // The card's Annotate: the markup window on `image`; its Done files the result through
    // finish(), its "Add to stitch tray" hands the result to the tray (when there is one).
    void openMarkup(const QImage& image);
    // Checks screen-capture access; on refusal the status line says what to do.
    bool ensureScreenRecordingAccess();

    void setHotKeyEnabled(bool enabled);
    // The capture combination first, then the per-mode ones.
    QList<HotKeyCombo> allCaptureHotKeys() const;
    bool updateCaptureHotKey(const HotKeyCombo& combo);
    bool updateModeHotKey(const HotKeyCombo& combo, ScreenshotMode mode);
    HotKeyCombo defaultModeHotKey(ScreenshotMode mode) const;
    GlobalHotKey& hotKey() { return captureHotKey_->hotKey(); }
    ModeHotKeySet<ScreenshotMode>& modeHotKeySet() { return *modeHotKeySet_; }

signals:
    void settingsChanged(const vantrel::ScreenshotSettings& settings);
    void statusMessageChanged(const QString& message);
    void screenRecordingGrantedChanged(bool granted);
    void captureHotKeyChanged(const vantrel::HotKeyCombo& combo);
    void captureHotKeyRegisteredChanged(bool registered);
    void modeHotKeysChanged();
    // Any of the per-mode keys was registered or lost its registration.
    void modeHotKeysRegisteredChanged();
    void isCapturingChanged(bool capturing);
    void lastOutputURLChanged(const QUrl& url);
    void trayCountChanged(int count);

private:
    void setStatusMessage(const QString& message);
    void setCapturing(bool capturing);
    void setScreenRecordingGranted(bool granted);
    void finishAttempt();
    // Shows again the active window that the trigger hid, unless it was the control panel; it
    // gets the keyboard back once it is on the screen (see giveKeyboardBack()).
    void showWithdrawnKeyWindow();
    // The returning window is on the screen again: it takes the keyboard, unless the keyboard
    // has moved on since the window was shown (the user went to another window meanwhile).
    void giveKeyboardBack(QWidget* window, WId keyboardWhenShown);
    // Forgets a window still on its way back, which then takes no keyboard.
    void dropReturningWindow();
    // `triggeredAt`: the clock's uptime when the user asked (the wait counts from then).
    void beginCapture(double triggeredAt);
    // `left`: the X window that left the screen for the shot; 0 when none did.
    void captureFullScreen(double triggeredAt, WId left);
    void beginOverlayCapture(CaptureOverlayMode mode);
    // Captures once the frame of `left` is down, or at `limit` (the clock's uptime). `waited`:
    // an earlier look found it up.
    void captureOnceFrameIsDown(const CaptureRequest& request, WId left, double limit, bool waited = false);
    void performCapture(const CaptureRequest& request);
    void deliver(const QImage& image, const CaptureTarget& target, std::function<void()> then);
    // What the save thread made of a screenshot: its file and, when it is to be copied, the
    // clipboard's forms of it.
    struct Filed {
        ImageExport::NewFile file;
        std::optional<ImageExport::ClipboardImage> clipboard;
    };
    // The GUI thread's part of finish(), once the save thread is done with `image`.
    void present(const QImage& image, const Filed& filed);
    void noteSaved(const QString& path, const QImage& image);
    // A shot or a card's image could not be filed: the status says so, and so does the
    // notice, since no view shows the status line while the user takes shots.
    void reportSaveFailed(const ImageExportError& error);
    QList<QWidget*> ownWindows() const;

    ScreenshotSettings settings_;
    QString statusMessage_;
    bool screenRecordingGranted_ = false;
    ScreenshotModeHotKeys modeHotKeys_;
    bool isCapturing_ = false;
    QUrl lastOutputURL_;
    int trayCount_ = 0;
    StitchTrayPort* tray_ = nullptr;

    Clock& clock_;
    Workspace& workspace_;
    AppPreferences& preferences_;
    Telemetry& telemetry_;
    CountdownOverlay& countdown_;
    // Its own library until a tray is set, then the tray's.
    std::unique_ptr<ScreenshotLibraryModel> ownLibrary_;
    ScreenshotLibraryModel* library_ = nullptr;
    std::unique_ptr<ScreenshotCapturer> capturer_;
    std::unique_ptr<ScreenshotHUD> hud_;
    std::unique_ptr<CaptureOverlayController> overlay_;
    std::unique_ptr<CapturePreviewController> preview_;
    std::unique_ptr<MarkupController> markup_;
    std::vector<std::unique_ptr<TimerHandle>> fullScreenWaits_;
    // The active window the trigger hid, shown again when the attempt ends.
    QPointer<QWidget> withdrawnKeyWindow_;
    // That window once shown again, until the window manager has put it on the screen, and the
    // X window that held the keyboard when it was shown.
    QPointer<QWidget> returningWindow_;
    WId keyboardWhenReturned_ = 0;
    // Gives the memory freed by the last capture (its encoders' buffers) back to the system.
    std::unique_ptr<TimerHandle> releaseTimer_;
    std::unique_ptr<HotKeyOwner> captureHotKey_;
    std::unique_ptr<ModeHotKeySet<ScreenshotMode>> modeHotKeySet_;
    // Encodes and writes screenshots one after the other, so that names are taken in order.
    // Last, so that it is joined first as the coordinator goes.
    BackgroundPool saver_{ThreadNames::shotSave, 1};
};

} // namespace vantrel
