#include "shell/VantrelApp.h"

#include "annotation/screen/AnnotationController.h"
#include "app/AppPreferences.h"
#include "app/CancelAllHotKey.h"
#include "app/widgets/AboutWindow.h"
#include "app/widgets/CountdownOverlay.h"
#include "app/widgets/LicenseView.h"
#include "app/widgets/PanelMenuRow.h"
#include "editor/window/PreviewController.h"
#include "editor/PreviewModel.h"
#include "library/VideoLibraryModel.h"
#include "shell/ModeTabViews.h"
#include "shell/ControlPanelView.h"
#include "shell/MenuBarController.h"
#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingDevices.h"
#include "recording/RecordingHotKeys.h"
#include "recording/RecordingRecoveryHandOver.h"
#include "annotation/markup/MarkupController.h"
#include "annotation/markup/MarkupView.h"
#include "editor/window/PreviewWindow.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "support/XSession.h"
#include "tray/ShotTrayController.h"
#include "tray/ShotTrayWindow.h"
#include "services/OnboardingWindowController.h"
#include "services/engine/Telemetry.h"
#include "services/UpdateManager.h"
#include "settings/HotKeysModel.h"
#include "settings/SettingsWindowController.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;

namespace {

RecordingSettings withRegion(RecordingSettings s)
{
    s.captureMode = CaptureMode::region;
    s.regionRect = QRectF(10, 20, 300, 200);
    return s;
}

} // namespace

TEST(VantrelApp, OnboardingOpensOneSecondAfterLaunchOnlyUntilCompleted)
{
    test::TempDefaults defaults;
    test::ManualClock clock;
    {
        defaults.defaults().set(QStringLiteral("onboarding.completed"), true);
        VantrelApp app(clock);
        clock.advance(2.0);
        QWidget* window = app.onboarding().window();
        EXPECT_TRUE(window == nullptr || !window->isVisible());
    }
    {
        // A value of another kind counts as not completed.
        defaults.defaults().set(QStringLiteral("onboarding.completed"), QStringLiteral("true"));
        VantrelApp app(clock);
        clock.advance(0.9);
        QWidget* window = app.onboarding().window();
        EXPECT_TRUE(window == nullptr || !window->isVisible());
        clock.advance(0.2);
        window = app.onboarding().window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        window->hide();
    }
}

TEST(VantrelApp, EveryScreenshotAttemptClearsTheRecordersRegion)
{
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    app.coordinator().setSettings(withRegion(app.coordinator().settings()));
    ASSERT_TRUE(app.screenshot().onCaptureFinished);
    app.screenshot().onCaptureFinished();
    EXPECT_FALSE(app.coordinator().settings().regionRect.has_value());
}

TEST(VantrelApp, CancelAllCancelsEveryModeAndLeavesAnnotationOffAlone)
{
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    app.coordinator().setSettings(withRegion(app.coordinator().settings()));
    ASSERT_TRUE(app.cancelAll().onFire);
    app.cancelAll().onFire();
    EXPECT_FALSE(app.coordinator().settings().regionRect.has_value());
    EXPECT_FALSE(app.annotation().isActive());
    EXPECT_FALSE(app.coordinator().isRecording());
}

// The recorder's file events reach the editor's library and the editor; "Edit video" on the
// record tab reaches the same editor.
TEST(VantrelApp, TheRecordersFilesReachTheEditorAndItsLibrary)
{
    test::TempDefaults defaults;
    QTemporaryDir videos;
    defaults.defaults().set(QStringLiteral("prefs.videoDirectory"), DefaultsValue(videos.path()));
    test::ManualClock clock;
    VantrelApp app(clock);
    PreviewController& preview = app.preview();
    VideoLibraryModel& library = preview.library();
    EXPECT_EQ(library.directory(), QDir::cleanPath(videos.path()));
    const QString recording = videos.filePath(QStringLiteral("rec.mp4"));

    emit app.coordinator().recordingFileStarted(QUrl::fromLocalFile(recording));
    EXPECT_FALSE(library.note(recording)) << "the file being written is kept out";
    emit app.coordinator().recordingEnded(QUrl());
    ASSERT_TRUE(library.note(recording));
    emit app.coordinator().recordingEnded(QUrl::fromLocalFile(recording));
    EXPECT_TRUE(library.entries().isEmpty());

    const QString recovered = videos.filePath(QStringLiteral("recovered.mp4"));
    emit app.recorder().recovery().recordingRecovered(QUrl::fromLocalFile(recovered));
    ASSERT_EQ(library.entries().size(), 1);
    EXPECT_EQ(library.entries().first().path, recovered);

    emit app.coordinator().recordingReadyForEditor(QUrl::fromLocalFile(recovered));
    ASSERT_NE(preview.model(), nullptr);
    EXPECT_EQ(preview.model()->document().sourcePath(), recovered);
    preview.close();

    auto* tab = qobject_cast<RecordTabView*>(app.menuBar().controlPanel()->recordTabContent());
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->editorButton()->isEnabled());
    tab->editorButton()->click();
    ASSERT_NE(preview.model(), nullptr);
    EXPECT_FALSE(preview.model()->document().sourcePath());
    preview.close();
}

TEST(VantrelApp, AClosedUpdateGateSwitchesEveryHotKeyOffAndBack)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    ASSERT_TRUE(app.recorder().hotKeys().isRecordHotKeyRegistered());
    ASSERT_TRUE(app.cancelAll().isRegistered());

    app.applyUpdateGate(true);
    EXPECT_FALSE(app.recorder().hotKeys().isRecordHotKeyRegistered());
    EXPECT_FALSE(app.recorder().hotKeys().isModeHotKeyRegistered(CaptureMode::window));
    EXPECT_FALSE(app.annotation().isAnnotationHotKeyRegistered());
    EXPECT_FALSE(app.screenshot().isCaptureHotKeyRegistered());
    EXPECT_FALSE(app.screenshot().isModeHotKeyRegistered(ScreenshotMode::region));
    EXPECT_FALSE(app.cancelAll().isRegistered());

    app.applyUpdateGate(false);
    EXPECT_TRUE(app.recorder().hotKeys().isRecordHotKeyRegistered());
    EXPECT_TRUE(app.recorder().hotKeys().isModeHotKeyRegistered(CaptureMode::window));
    EXPECT_TRUE(app.annotation().isAnnotationHotKeyRegistered());
    EXPECT_TRUE(app.screenshot().isCaptureHotKeyRegistered());
    EXPECT_TRUE(app.screenshot().isModeHotKeyRegistered(ScreenshotMode::region));
    EXPECT_TRUE(app.cancelAll().isRegistered());
}

TEST(VantrelApp, OwnsThePreferencesTelemetryAndTheOneCountdownItHandsToBothCoordinators)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    defaults.defaults().set(QString::fromLatin1(AppPreferences::countdownSecondsKey), qint64{3});
    test::ManualClock clock;
    VantrelApp app(clock);

    // The usage-event sender reports the bundle's version and notes the launch in the store.
    EXPECT_EQ(app.telemetry().appVersion(), Telemetry::bundleVersion());
    EXPECT_EQ(defaults.defaults().string(Telemetry::lastVersionKey()), Telemetry::bundleVersion());

    // The preferences read the store; the recorder counts down what they say.
    EXPECT_EQ(app.preferences().countdownSeconds(), 3);
    app.coordinator().toggle();
    EXPECT_EQ(app.coordinator().statusMessage(), "Counting down 3s…");
    ASSERT_TRUE(app.countdown().isShowing());

    // One countdown for both: the screenshots' cancel-all ends the recorder's countdown.
    app.screenshot().cancelActiveModes();
    EXPECT_FALSE(app.countdown().isShowing());
    // The countdown runs on the application's clock: a cancelled one ends at its next step.
    clock.advance(1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.coordinator().statusMessage() == "Cancelled"; }, 10000))
        << app.coordinator().statusMessage().toStdString();
    EXPECT_FALSE(app.coordinator().isRecording());
    EXPECT_FALSE(app.coordinator().isStarting());

    // A change made through the preferences is written through to the store.
    app.preferences().setCountdownSeconds(5);
    EXPECT_EQ(defaults.defaults().integer(QString::fromLatin1(AppPreferences::countdownSecondsKey)), 5);
}

// What the application builds keeps the time of the clock it was given: the recorder's
// countdown steps when that clock moves, not when the wall clock does.
TEST(VantrelApp, TheRecordersCountdownRunsOnTheApplicationsClock)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    defaults.defaults().set(QString::fromLatin1(AppPreferences::countdownSecondsKey), qint64{2});
    test::ManualClock clock;
    VantrelApp app(clock);

    app.coordinator().toggle();
    ASSERT_TRUE(app.countdown().isShowing());
    EXPECT_EQ(app.countdown().remaining(), 2);
    clock.advance(1.0);
    EXPECT_EQ(app.countdown().remaining(), 1);

    // Cancelled, it ends at its next step of the same clock.
    app.coordinator().toggle();
    EXPECT_EQ(app.coordinator().statusMessage(), "Counting down 2s…");
    clock.advance(1.0);
    EXPECT_EQ(app.coordinator().statusMessage(), "Cancelled");
    EXPECT_FALSE(app.coordinator().isStarting());
    EXPECT_FALSE(app.coordinator().isRecording());
}

// The same clock times the screenshots: a full-screen shot waits on it before the grab.
TEST(VantrelApp, TheFullScreenShotWaitsOnTheApplicationsClock)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    QTemporaryDir shots;
    defaults.defaults().set(QStringLiteral("prefs.screenshotDirectory"), DefaultsValue(shots.path()));
    test::ManualClock clock;
    VantrelApp app(clock);
    ScreenshotSettings settings = app.screenshot().settings();
    settings.mode = ScreenshotMode::fullScreen;
    app.screenshot().setSettings(settings);

    QSignalSpy capturing(&app.screenshot(), &ScreenshotCoordinator::isCapturingChanged);
    app.screenshot().beginCapture();
    EXPECT_EQ(capturing.count(), 0);
    clock.advance(ScreenshotCoordinator::fullScreenDelaySec);
    EXPECT_EQ(capturing.count(), 1) << "the grab begins when the application's clock says so";
    // The rest of the shot keeps the same time.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(0.1);
            return !app.screenshot().isCapturing();
        },
        20000));
}

// The recorder's pickers list what the session really has: the screen's display, and a
// stored display id that names no display is mended to the one that is there.
TEST(VantrelApp, TheRecorderListsTheSessionsDisplaysAndMendsAStoredDisplay)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    RecordingSettings settings = app.coordinator().settings();
    settings.displayID = 0xdeadbeef;
    app.coordinator().setSettings(settings);

    app.recorder().devices().refreshDevicesInBackground();
    const QList<DisplayInfo> displays = app.recorder().devices().availableDisplays();
    ASSERT_EQ(displays.size(), 1);
    EXPECT_EQ(displays.first().width, 1920);
    EXPECT_EQ(app.coordinator().settings().displayID, std::optional<quint32>(displays.first().id));
}

// Ctrl+W closes each of the ordinary windows the user opens (Settings, the editor, the
// stitch tray and markup), as their close buttons do; the chord goes through the X server.
TEST(VantrelApp, ControlWClosesTheSettingsEditorStitchTrayAndMarkupWindows)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"settings",
         [&]() -> QWidget* {
             app.menuBar().showPanel();
             app.menuBar().controlPanel()->settingsRow()->click();
             return app.settingsWindow().window();
         }},
        {"editor",
         [&]() -> QWidget* {
             app.preview().openLibrary();
             return app.preview().window();
         }},
        {"stitch tray",
         [&]() -> QWidget* {
             app.tray().present();
             return app.tray().window();
         }},
        {"markup",
         [&]() -> QWidget* {
             QImage shot(320, 200, QImage::Format_RGB32);
             shot.fill(Qt::darkCyan);
             app.screenshot().markup().present(shot, [](const QImage&) {}, {});
             return app.screenshot().markup().window();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> window = c.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(test::waitForServerFocus(*window)) << "the window never took the focus";
        ASSERT_TRUE(test::xdotool({"key", "ctrl+w"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 20000));
    }
}

// The settings window asks the window manager for a close and a maximise button and no
// minimise button (its Motif hints, which GNOME's and KDE's window managers follow; openbox,
// the test session's, draws its buttons whatever a window asks).
TEST(VantrelApp, TheSettingsWindowAsksForNoMinimiseButton)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    app.menuBar().showPanel();
    app.menuBar().controlPanel()->settingsRow()->click();
    QWidget* window = app.settingsWindow().window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_MOTIF_WM_HINTS")});
    ASSERT_TRUE(xprop.waitForFinished(30000));
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, input mode, status"
    const QString text = QString::fromUtf8(xprop.readAllStandardOutput());
    const QStringList values = text.section(u'=', 1).split(u',', Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), 5) << text.toStdString();
    bool ok = false;
    const uint flags = values[0].trimmed().toUInt(&ok, 16);
    const uint functions = values[1].trimmed().toUInt(&ok, 16);
    const uint decorations = values[2].trimmed().toUInt(&ok, 16);
    constexpr uint functionsGiven = 0x1, decorationsGiven = 0x2;
    constexpr uint functionAll = 0x1, functionMinimise = 0x8, functionMaximise = 0x10, functionClose = 0x20;
    constexpr uint decorationAll = 0x1, decorationMinimise = 0x20, decorationMaximise = 0x40;
    EXPECT_EQ(flags & (functionsGiven | decorationsGiven), functionsGiven | decorationsGiven) << text.toStdString();
    EXPECT_EQ(functions & (functionAll | functionMinimise), 0U) << text.toStdString();
    EXPECT_EQ(functions & (functionMaximise | functionClose), functionMaximise | functionClose) << text.toStdString();
    EXPECT_EQ(decorations & (decorationAll | decorationMinimise), 0U) << text.toStdString();
    EXPECT_NE(decorations & decorationMaximise, 0U) << text.toStdString();
    window->close();
}

// A window opened from a card, the panel or a chord comes in front and takes the focus, also
// over the settings window, which floats above ordinary windows: the stitch tray opened while
// Settings is open comes up above it; Settings, presented again, comes back above the tray.
TEST(VantrelApp, AWindowWeOpenComesInFrontOfTheFloatingSettingsWindow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    // The client windows bottom to top, as the window manager stacks them.
    const auto stacking = [] {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        QList<qulonglong> ids;
        if (!xprop.waitForFinished(30000))
            return ids;
        const QString text = QString::fromUtf8(xprop.readAllStandardOutput()).section(u'#', 1);
        for (const QString& id : text.split(u',', Qt::SkipEmptyParts))
            ids << id.trimmed().toULongLong(nullptr, 16);
        return ids;
    };
    const auto isAbove = [&](const QWidget* upper, const QWidget* lower) {
        const QList<qulonglong> ids = stacking();
        const qsizetype up = ids.indexOf(static_cast<qulonglong>(upper->winId()));
        const qsizetype low = ids.indexOf(static_cast<qulonglong>(lower->winId()));
        return up >= 0 && low >= 0 && up > low;
    };

    app.menuBar().showPanel();
    app.menuBar().controlPanel()->settingsRow()->click();
    QWidget* settings = app.settingsWindow().window();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(test::waitForServerFocus(*settings));

    app.tray().present();
    QWidget* tray = app.tray().window();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(test::waitForServerFocus(*tray)) << "the stitch tray did not take the focus";
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(tray, settings); }, 20000))
        << "the stitch tray came up under Settings";

    // Settings again, from the panel's row clicked through the X server as a user does.
    app.menuBar().showPanel();
    QWidget* row = app.menuBar().controlPanel()->settingsRow();
    ASSERT_TRUE(test::waitUntilShownOnScreen(row));
    ASSERT_TRUE(test::clickOn(row));
    EXPECT_TRUE(test::waitForServerFocus(*settings)) << "Settings did not take the focus back";
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(settings, tray); }, 20000));
    EXPECT_TRUE(settings->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    tray->close();
    settings->close();
}

// A window the user minimised comes back when it is opened again: un-minimised, in front and
// with the focus. Openbox gives every ordinary window a minimise button whatever the window
// asks for (Settings included), so each window we present can be minimised.
TEST(VantrelApp, AMinimisedWindowComesBackWhenOpenedAgain)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<QWidget*()> window;
    } cases[] = {
        {"Settings",
         [&] {
             app.menuBar().showPanel();
             app.menuBar().controlPanel()->settingsRow()->click();
         },
         [&] { return app.settingsWindow().window(); }},
        {"the walkthrough", [&] { app.onboarding().present(); }, [&] { return app.onboarding().window(); }},
        {"the licence", [&] { app.aboutWindow().present(QStringLiteral("1.0")); },
         [&] { return app.aboutWindow().window(); }},
        {"the stitch tray", [&] { app.tray().present(); }, [&] { return app.tray().window(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        QWidget* window = c.window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(test::waitForServerFocus(*window));
        ASSERT_TRUE(test::xdotool({QStringLiteral("windowminimize"), QString::number(window->winId())}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, 20000)) << "the window was not minimised";

        c.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isMinimized(); }, 20000)) << "it stayed minimised";
        EXPECT_TRUE(test::waitForServerFocus(*window)) << "it did not take the focus";
        window->close();
    }
}

// The about window writes to the address the build's information gives ("FeedbackEmail",
// here through its environment variable), and to none when the build has none.
TEST(VantrelApp, TheAboutWindowWritesToTheBuildsFeedbackAddress)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    struct Case {
        const char* name;
        QByteArray configured;
        QString shown;
        bool enabled;
    };
    const Case cases[] = {
        {"configured", "bugs@example.org", QStringLiteral("bugs@example.org"), true},
        {"blank", " ", QStringLiteral("Not set up"), false},
    };
    const QByteArray saved = qgetenv("VANTREL_FEEDBACK_EMAIL");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("VANTREL_FEEDBACK_EMAIL", c.configured);
        test::TempDefaults defaults;
        test::ManualClock clock;
        VantrelApp app(clock);
        app.aboutWindow().present(QStringLiteral("1.0"));
        auto* view = qobject_cast<LicenseView*>(app.aboutWindow().window());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->emailButton()->text(), c.shown);
        EXPECT_EQ(view->emailButton()->isEnabled(), c.enabled);
        EXPECT_EQ(view->sendFeedbackButton()->isEnabled(), c.enabled);
        view->hide();
    }
    qputenv("VANTREL_FEEDBACK_EMAIL", saved);
}

// Each application has its own settings window: one made after another is destroyed opens
// a window whose hot-key editor works on the new application's recorder.
TEST(VantrelApp, EachApplicationOpensItsOwnSettingsWindowOverItsOwnRecorder)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    test::ManualClock clock;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        VantrelApp app(clock);
        EXPECT_EQ(app.settingsWindow().window(), nullptr) << "a new application starts without a settings window";

        // "Settings…" in the panel opens this application's window.
        app.menuBar().showPanel();
        app.menuBar().controlPanel()->settingsRow()->click();
        QWidget* window = app.settingsWindow().window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 10000));
        EXPECT_EQ(app.settingsWindow().coordinator(), &app.coordinator());
        EXPECT_EQ(app.settingsWindow().screenshot(), &app.screenshot());
        EXPECT_EQ(app.settingsWindow().context().preferences, &app.preferences());
        EXPECT_EQ(app.settingsWindow().context().onboarding, &app.onboarding());

        // Its hot-key editor reads and drives this application's recorder.
        const auto editors = window->findChildren<HotKeysModel*>();
        ASSERT_EQ(editors.size(), 1);
        HotKeysModel& editor = *editors.front();
        EXPECT_EQ(editor.combo(HotKeysModel::Target::forRecord()), app.recorder().hotKeys().recordHotKey());
        ASSERT_TRUE(app.recorder().hotKeys().isRecordHotKeyRegistered());
        editor.begin(HotKeysModel::Target::forRecord());
        EXPECT_FALSE(app.recorder().hotKeys().isRecordHotKeyRegistered());
        editor.stop();
        EXPECT_TRUE(app.recorder().hotKeys().isRecordHotKeyRegistered());
        window->close();
    }
}
