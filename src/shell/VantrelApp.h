#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace vantrel {

class AboutWindow;
class AnnotationController;
class AppPreferences;
class CancelAllHotKey;
class CountdownOverlay;
class LoginItem;
class MenuBarController;
class OnboardingWindowController;
class LiveDrawing;
class PreviewController;
class Recorder;
class RecordingCoordinator;
class ScreenshotCoordinator;
class ShotTrayController;
class SettingsWindowController;
class Clock;
class Telemetry;
class TimerHandle;
class UpdateManager;

// The composition root. Creates the long-lived objects in their fixed order (the
// preferences, the usage-event sender and the countdown that the coordinators share, then
// recorder, on-screen annotation, screenshots, cancel-all key, then with the tray scene the
// update manager and the settings, about and onboarding windows), wires them to each other,
// starts the launch jobs (usage events, crash reports, the first-run walkthrough one second
// after launch) and shows the tray item. Everything it makes lives as long as it does; a
// second application in the same process (tests) gets windows of its own.
class ExportJobs;
class VantrelApp final : public QObject {
    Q_OBJECT
public:
    // `clock` times the launch jobs (the system clock in the app, a manual one in tests).
    explicit VantrelApp(Clock& clock);
    ~VantrelApp() override;

    AppPreferences& preferences() const { return *preferences_; }
    Telemetry& telemetry() const { return *telemetry_; }
    CountdownOverlay& countdown() const { return *countdown_; }
    // Screen recording: the coordinator and its parts.
    Recorder& recorder() const { return *recorder_; }
    RecordingCoordinator& coordinator() const { return *coordinator_; }
    // The video editor's owner, with the recordings library.
    PreviewController& preview() const { return *preview_; }
    AnnotationController& annotation() const { return *annotation_; }
    ScreenshotCoordinator& screenshot() const { return *screenshot_; }
    ShotTrayController& tray() const { return *tray_; }
    CancelAllHotKey& cancelAll() const { return *cancelAll_; }
    UpdateManager& updates() const { return *updates_; }
    SettingsWindowController& settingsWindow() const { return *settingsWindow_; }
    AboutWindow& aboutWindow() const { return *aboutWindow_; }
    OnboardingWindowController& onboarding() const { return *onboarding_; }
    MenuBarController& menuBar() const { return *menuBar_; }

    // The user's Quit (the panel's Quit row, the forced-update screen's Quit): asks first
    // while the stitch tray's latest state is not on disk, then takes the Quit road.
    void requestQuit();
    // The Quit road without a question (the termination signals in main(), an update's
    // hand-over, and requestQuit() once answered): the tray's last save is tried, a running
    // recording is stopped and its file finished, then the event loop ends.
    void quit();

    // An update's new program has started: the stitch tray's last save and the settings are
    // written and a running recording is finished; then the hot keys, the tray icon and every
    // window go and `stoodAside` asks for the one-copy guard to be let go. This copy keeps
    // running out of the new one's way, as its watchdog.
    void standAside();
    // The new program did not come up and was ended: the guard (through `takingBack`), the
    // hot keys and the tray icon (or, without a tray, the panel) come back.
    void takeBack();

    // Hot keys on or off as the forced-update gate says; closing the gate stops a recording.
    void applyUpdateGate(bool blocked);

    // How many of the application's hot keys have their chord grabbed right now, of how many.
    struct HotKeyCount {
        int grabbed = 0;
        int all = 0;
    };
    HotKeyCount grabbedHotKeys() const;

signals:
    // The Quit road started.
    void quitting();
    // The one-copy guard is to be let go (standAside()), or taken again (takeBack()).
    void stoodAside();
    void takingBack();

private:
    void setHotKeysEnabled(bool enabled);
    // The stitch tray's last save before this copy lets go of its files.
    void saveTray();
    // The Quit road has started: every window goes at once, and the tray icon's tooltip and
    // the log say what the quit still waits for. Once, until the user's Quit is asked about
    // and the windows come back.
    void showQuitting();

    bool standingAside_ = false;
    bool quittingShown_ = false;
    QList<QPointer<QWidget>> hiddenForQuit_;
    std::unique_ptr<LoginItem> loginItem_;
    std::unique_ptr<AppPreferences> preferences_;
    std::unique_ptr<Telemetry> telemetry_;
    // The editor's running exports: they outlive their windows, never the application.
    std::unique_ptr<ExportJobs> exportJobs_;
    std::unique_ptr<CountdownOverlay> countdown_;
    std::unique_ptr<Recorder> recorder_;
    RecordingCoordinator* coordinator_ = nullptr; // the recorder's
    std::unique_ptr<PreviewController> preview_;
    std::unique_ptr<AnnotationController> annotation_;
    // What the recorder sees of the annotation; goes before it.
    std::unique_ptr<LiveDrawing> liveDrawing_;
    std::unique_ptr<ScreenshotCoordinator> screenshot_;
    // Shows the screenshot coordinator's library: it goes before the coordinator.
    std::unique_ptr<ShotTrayController> tray_;
    std::unique_ptr<CancelAllHotKey> cancelAll_;
    std::unique_ptr<UpdateManager> updates_;
    // Declared after the objects they work with and before the panel that opens them: they
    // go after the panel and before those objects.
    std::unique_ptr<SettingsWindowController> settingsWindow_;
    std::unique_ptr<AboutWindow> aboutWindow_;
    std::unique_ptr<OnboardingWindowController> onboarding_;
    std::unique_ptr<MenuBarController> menuBar_;
    std::unique_ptr<TimerHandle> onboardingCheck_;
};

} // namespace vantrel
