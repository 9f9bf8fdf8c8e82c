#include "shell/VantrelApp.h"

#include "annotation/screen/AnnotationController.h"
#include "app/ActivationPolicyGate.h"
#include "app/AppPreferences.h"
#include "app/CancelAllHotKey.h"
#include "app/PanelTabWatcher.h"
#include "app/widgets/AboutWindow.h"
#include "app/widgets/CountdownOverlay.h"
#include "editor/window/PreviewController.h"
#include "core/BackgroundWork.h"
#include "export/ExportDefaults.h"
#include "export/ExportLog.h"
#include "export/engine/ExportJobs.h"
#include "library/VideoLibraryModel.h"
#include "platform/LoginItem.h"
#include "platform/UnfinishedFiles.h"
#include "platform/Workspace.h"
#include "platform/UserDefaults.h"
#include "shell/ControlPanelView.h"
#include "shell/MenuBarController.h"
#include "shell/ModeTabViews.h"
#include "shell/AnnotationLiveDrawing.h"
#include "platform/Clock.h"
#include "recording/Recorder.h"
#include "recording/RecordingChrome.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingHotKeys.h"
#include "recording/RecordingRecoveryHandOver.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/CrashReporter.h"
#include "services/OnboardingWindowController.h"
#include "services/engine/BundleInfo.h"
#include "services/engine/Telemetry.h"
#include "services/UpdateManager.h"
#include "services/update/Updater.h"
#include "settings/HotKeysModel.h"
#include "settings/SettingsWindowController.h"
#include "tray/engine/TrayPersistence.h"
#include "tray/ShotTrayController.h"
#include "tray/ShotTrayModel.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace vantrel {

VantrelApp::VantrelApp(Clock& clock)
{
    // At rest Vantrel lives in the tray: its windows stay out of the taskbar until a
    // document-like window takes a holder.
    ActivationPolicyGate::install();

    // The one store of the user's values; every owner of a stored value is handed it here.
    UserDefaults& defaults = UserDefaults::standard();
    loginItem_ = std::make_unique<LoginItem>();
    preferences_ = std::make_unique<AppPreferences>(defaults, *loginItem_);
    telemetry_ = std::make_unique<Telemetry>(defaults, Telemetry::bundleVersion());
    exportJobs_ = std::make_unique<ExportJobs>();
    // Every part reports its usage events through this one sink.
    const TelemetrySink logEvent = telemetry_->sink();
    countdown_ = std::make_unique<CountdownOverlay>(clock);

    recorder_ = std::make_unique<Recorder>(clock, *preferences_, *telemetry_, *countdown_, DeviceCatalog::live());
    coordinator_ = &recorder_->coordinator();
    annotation_ = std::make_unique<AnnotationController>(defaults);
    screenshot_ = std::make_unique<ScreenshotCoordinator>(clock, Workspace::system(), *preferences_, *telemetry_,
                                                          *countdown_);
    // The stitch tray, kept in its data folder and written 0.6 s after the last change; it
    // starts reading the stored tray back now. It owns the one screenshots library.
    tray_ = std::make_unique<ShotTrayController>(
        std::make_unique<TrayPersistence>(TrayPersistence::defaultDirectory(), std::chrono::milliseconds(600)),
        [preferences = preferences_.get()] { return preferences->screenshotFolder(); }, defaults);
    tray_->setEventLog(logEvent);
    cancelAll_ = std::make_unique<CancelAllHotKey>(defaults);

    // The recorder sees on-screen annotation only through what it needs of live drawing.
    liveDrawing_ = std::make_unique<AnnotationLiveDrawing>(*annotation_);
    recorder_->setLiveDrawing(liveDrawing_.get());

    // "Edit images", the cards' Edit and the markup window's "Add to stitch tray" reach the
    // stitch tray, and the capture tab's button counts its shots.
    screenshot_->setTray(tray_.get());

    // The video editor and its recordings library follow the recorder: the file being
    // written stays out of the list, a saved recording opens the editor (when the preference
    // says so), a discarded one leaves the list, a recovered one joins it.
    preview_ = std::make_unique<PreviewController>(
        [preferences = preferences_.get()] { return preferences->videoFolder(); });
    // Its windows' exports run in the application's registry, which quitting stops, report
    // their usage events, start in the preferences' videos folder, and keep their choices in
    // the standard user defaults.
    preview_->setExportServices(
        {logEvent, {}, exportJobs_.get(), [preferences = preferences_.get()] { return preferences->videoFolder(); }});
    preview_->setStore(defaults);
    connect(coordinator_, &RecordingCoordinator::recordingFileStarted, preview_.get(),
            [preview = preview_.get()](const QUrl& url) { preview->library().suppress(url.toLocalFile()); });
    connect(coordinator_, &RecordingCoordinator::recordingEnded, preview_.get(),
            [preview = preview_.get()](const QUrl& discarded) {
                preview->endRecording(discarded.isLocalFile() ? std::optional(discarded.toLocalFile()) : std::nullopt);
            });
    connect(coordinator_, &RecordingCoordinator::recordingReadyForEditor, preview_.get(),
            [preview = preview_.get()](const QUrl& url) { preview->presentRecording(url.toLocalFile()); });
    connect(&recorder_->recovery(), &RecordingRecoveryHandOver::recordingRecovered, preview_.get(),
            [preview = preview_.get()](const QUrl& url) { preview->library().note(url.toLocalFile()); });

    screenshot_->onCaptureFinished = [coordinator = coordinator_, chrome = &recorder_->chrome()] {
        coordinator->clearRegionSelection();
        chrome->syncControlBar(false);
    };
    cancelAll_->onFire = [coordinator = coordinator_, screenshot = screenshot_.get(), annotation = annotation_.get()] {
        coordinator->cancelActiveModes();
        screenshot->cancelActiveModes();
        if (annotation->isActive())
            annotation->deactivate();
    };

    telemetry_->logLaunch();
    // A crash from now on leaves a record; those of earlier runs follow the launch events.
    CrashReporter& crashes = CrashReporter::shared();
    crashes.install();
    crashes.reportPendingCrashes(defaults, logEvent);

    onboarding_ = std::make_unique<OnboardingWindowController>(defaults, clock);
    onboardingCheck_ = clock.schedule(1.0, this, [onboarding = onboarding_.get()] {
        if (!onboarding->isCompleted())
            onboarding->present();
    });

    // The tray scene: the update manager comes into being with it. An installed program that
    // started takes this one's place; once it is up this one quits, and if it never comes up
    // this one takes its place back.
    UpdaterHooks updateHooks;
    updateHooks.standAside = [this] { standAside(); };
    updateHooks.relaunch = [this](const QString&) { quit(); };
    updateHooks.takeBack = [this] { takeBack(); };
    updates_ = UpdateManager::forApplication(clock, std::move(updateHooks));
    settingsWindow_ = std::make_unique<SettingsWindowController>(defaults, preferences_.get(), onboarding_.get());
    aboutWindow_ = std::make_unique<AboutWindow>(
        BundleInfo::string(QStringLiteral("FeedbackEmail")).value_or(QString()).trimmed());
    menuBar_ = std::make_unique<MenuBarController>(*recorder_, *annotation_, *screenshot_, *updates_, *cancelAll_,
                                                   *settingsWindow_, *aboutWindow_, preferences_->panelTab());
    connect(menuBar_.get(), &MenuBarController::quitRequested, this, &VantrelApp::requestQuit);
    // Without a tray icon nothing else leads back to the panel the walkthrough hid.
    connect(onboarding_.get(), &OnboardingWindowController::ended, this, [this](QWidget* steppedAside) {
        if (!menuBar_->usesTray() && steppedAside && steppedAside == menuBar_->panelWindow())
            menuBar_->showPanel();
    });
    if (auto* recordTab = qobject_cast<RecordTabView*>(menuBar_->controlPanel()->recordTabContent()))
        recordTab->setEditor(preview_.get());
    connect(updates_.get(), &UpdateManager::isBlockedChanged, this, [this] { applyUpdateGate(updates_->isBlocked()); });

    // Recordings a crash or a kill left unfinished become movies again, off the main thread.
    recorder_->recovery().recoverInterruptedRecordings();
    // The hidden files of writes a crash or a kill cut short (exports, screenshots, the stitch
    // tray, the settings), where the file system could not keep them nameless, go; on a mount
    // that stalls, the quit waits for them 2 s at most.
    BackgroundPool::application(ThreadNames::sweep, 1, BackgroundPool::quitWaitForOutsideWorkMs).run([] {
        const UnfinishedFiles::Swept swept = UnfinishedFiles::sweep();
        for (const QString& path : swept.removed)
            qInfo().noquote() << "[Vantrel] removed the file of an interrupted write:" << path;
    });
}

void VantrelApp::requestQuit()
{
    showQuitting();
    auto quitNow = std::make_shared<bool>(false);
    tray_->confirmQuit([this, quitNow] {
        *quitNow = true;
        quit();
    });
    // The question is asked: the program runs on until it is answered, with its windows back.
    if (!*quitNow) {
        quittingShown_ = false;
        //: Tray icon tooltip
        menuBar_->trayIcon()->setToolTip(tr("Vantrel"));
        for (const QPointer<QWidget>& window : std::exchange(hiddenForQuit_, {}))
            if (window)
                window->show();
    }
}

void VantrelApp::quit()
{
    emit quitting();
    showQuitting();
    saveTray();
    // Running exports stop at the frame in hand and remove their partial files.
    exportJobs_->shutdown();
    // Quitting during a recording first stops it and finishes the file, so it stays playable.
    coordinator_->stopForQuit([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
}

void VantrelApp::showQuitting()
{
    if (quittingShown_)
        return;
    quittingShown_ = true;
    // The windows go at once, before anything is waited for: the tray's last save, a
    // recording's end and work that reads from the disk may take a few seconds.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            hiddenForQuit_.append(window);
            window->hide();
        }
    }
    //: Tray icon tooltip while the program quits
    menuBar_->trayIcon()->setToolTip(tr("Vantrel is quitting: saving the stitch tray and ending the work under way"));
    qInfo("[Vantrel] quitting: windows closed; saving the stitch tray and ending the work under way (work outside "
          "the program is waited for %d s at most)",
          BackgroundPool::quitWaitForOutsideWorkMs / 1000);
}

void VantrelApp::saveTray()
{
    // The tray's last change is written before anything else stops; nothing can wait for an
    // answer here, so what could not be written is only logged.
    tray_->flush();
    if (const QString unsaved = tray_->unsavedReason(); !unsaved.isEmpty())
        qWarning("[Vantrel] quitting with the stitch tray not saved: %s", qUtf8Printable(unsaved));
}

void VantrelApp::standAside()
{
    standingAside_ = true;
    // The new copy reads the tray and the settings once it has the guard.
    saveTray();
    UserDefaults::standard().flush();
    // A recording is finished here, not by the new copy's recovery of an unfinished file.
    coordinator_->stopForQuit([this] {
        if (!standingAside_)
            return; // taken back while the recording was being finished
        setHotKeysEnabled(false);
        // The icon first: hiding its window by hand would leave the icon thinking it shows.
        menuBar_->trayIcon()->hide();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                window->hide();
        qInfo("[Vantrel] handing over to the updated program: hot keys, tray icon and windows released");
        emit stoodAside();
    });
}

void VantrelApp::takeBack()
{
    if (!standingAside_)
        return;
    standingAside_ = false;
    coordinator_->cancelQuit();
    emit takingBack();
    setHotKeysEnabled(!updates_->isBlocked());
    menuBar_->trayIcon()->show();
    if (!menuBar_->usesTray())
        menuBar_->showPanel();
    qInfo("[Vantrel] the updated program did not come up; this copy runs on");
}

VantrelApp::~VantrelApp() = default;

void VantrelApp::setHotKeysEnabled(bool enabled)
{
    recorder_->hotKeys().setHotKeyEnabled(enabled);
    annotation_->setHotKeyEnabled(enabled);
    screenshot_->setHotKeyEnabled(enabled);
    cancelAll_->setEnabled(enabled);
}

VantrelApp::HotKeyCount VantrelApp::grabbedHotKeys() const
{
    // Counted as the Shortcuts tab shows the keys.
    const HotKeysModel keys(recorder_->hotKeys(), *annotation_, *screenshot_, *cancelAll_, *updates_);
    const auto targets = HotKeysModel::allTargets();
    const auto grabbed = std::ranges::count_if(
        targets, [&keys](const HotKeysModel::Target& target) { return keys.isRegistered(target); });
    return {int(grabbed), int(targets.size())};
}

void VantrelApp::applyUpdateGate(bool blocked)
{
    setHotKeysEnabled(!blocked);
    if (blocked && coordinator_->isRecording())
        coordinator_->toggle();
}

} // namespace vantrel

#include "moc_VantrelApp.cpp"
