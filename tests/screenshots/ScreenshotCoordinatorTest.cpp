#include "screenshots/ScreenshotCoordinator.h"

#include "screenshots/CaptureOverlayController.h"
#include "screenshots/CaptureOverlayView.h"
#include "screenshots/CapturePreviewCard.h"
#include "screenshots/CapturePreviewController.h"
#include "screenshots/CapturePreviewStack.h"
#include "screenshots/ScreenshotHUD.h"
#include "screenshots/ImageExport.h"
#include "library/ScreenshotLibraryModel.h"

#include "HelperWindows.h"

#include "app/PanelTabWatcher.h"
#include "app/SettingsStore.h"
#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "platform/WindowState.h"
#include "support/AppServices.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/RecordingWorkspace.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QMenu>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include <signal.h>
#include <unistd.h>

using namespace vantrel;

namespace {

const QString settingsKey = QStringLiteral("screenshot.settings");
const QString panelTabKey = QStringLiteral("panel.tab");

void pressKeys(const char* chord)
{
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QString::fromLatin1(chord)}));
}

class ScreenshotCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shots.isValid());
        UserDefaults::standard().set(QStringLiteral("prefs.screenshotDirectory"), shots.path());
        services = std::make_unique<test::AppServices>();
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->hide();
    }
    QStringList files() const { return QDir(shots.path()).entryList(QDir::Files); }
    // A coordinator on `clock` that takes full-screen shots and counts in `finished` the
    // attempts that end.
    std::unique_ptr<ScreenshotCoordinator> fullScreenCoordinator(test::ManualClock& clock,
                                                                 test::RecordingWorkspace& workspace, int& finished)
    {
        auto coordinator = std::make_unique<ScreenshotCoordinator>(clock, workspace, services->preferences,
                                                                   services->telemetry, services->countdown);
        ScreenshotSettings settings = coordinator->settings();
        settings.mode = ScreenshotMode::fullScreen;
        coordinator->setSettings(settings);
        coordinator->onCaptureFinished = [&finished] { ++finished; };
        return coordinator;
    }

    test::TempDefaults temp;
    QTemporaryDir shots;
    std::unique_ptr<test::AppServices> services; // made once the folder is stored
};

} // namespace

TEST_F(ScreenshotCoordinatorTest, StartsReadyWithStoredSettingsAndWritesNothing)
{
    ScreenshotSettings stored{ScreenshotMode::window, ImageFormat::jpeg, false, true, 0.7};
    SettingsStore::save(stored, settingsKey, UserDefaults::standard());
    const QByteArray bytes = *UserDefaults::standard().data(settingsKey);

    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    EXPECT_EQ(coordinator.settings(), stored);
    EXPECT_EQ(UserDefaults::standard().data(settingsKey), bytes);
    EXPECT_EQ(coordinator.statusMessage(), "Ready to capture");
    EXPECT_TRUE(coordinator.screenRecordingGranted());
    EXPECT_FALSE(coordinator.isCapturing());
    EXPECT_TRUE(coordinator.lastOutputURL().isEmpty());
    EXPECT_EQ(coordinator.trayCount(), 0);
    EXPECT_FALSE(coordinator.onCaptureFinished);
}

TEST_F(ScreenshotCoordinatorTest, HotKeysLoadTheirDefaultsAndRegister)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    EXPECT_EQ(coordinator.captureHotKey().keyCode, MacKeyCodes::Keys::S);
    EXPECT_EQ(coordinator.captureHotKey().carbonModifiers, 0x900u);
    EXPECT_EQ(coordinator.captureHotKey().display, "Ctrl+Alt+S");
    EXPECT_EQ(coordinator.hotKey().hotKeyId().number, 3u);
    EXPECT_TRUE(coordinator.isCaptureHotKeyRegistered());

    const std::tuple<ScreenshotMode, quint32, const char*, quint32> modes[] = {
        {ScreenshotMode::fullScreen, MacKeyCodes::Keys::Digit4, "Ctrl+Alt+4", 21},
        {ScreenshotMode::region, MacKeyCodes::Keys::Digit5, "Ctrl+Alt+5", 22},
        {ScreenshotMode::window, MacKeyCodes::Keys::Digit6, "Ctrl+Alt+6", 23},
    };
    ASSERT_EQ(coordinator.modeHotKeys().size(), 3u);
    for (const auto& [mode, keyCode, display, number] : modes) {
        SCOPED_TRACE(display);
        const HotKeyCombo& combo = coordinator.modeHotKeys().at(mode);
        EXPECT_EQ(combo.keyCode, keyCode);
        EXPECT_EQ(combo.display, QLatin1String(display));
        EXPECT_EQ(coordinator.defaultModeHotKey(mode), combo);
        EXPECT_EQ(coordinator.modeHotKeySet().key(mode)->hotKeyId().number, number);
        EXPECT_EQ(coordinator.modeHotKeySet().actionId(mode), "screenshot.mode." + rawValue(mode));
        EXPECT_TRUE(coordinator.isModeHotKeyRegistered(mode));
    }
    const QList<HotKeyCombo> all = coordinator.allCaptureHotKeys();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.first(), coordinator.captureHotKey());
}

TEST_F(ScreenshotCoordinatorTest, AFullScreenCaptureSavesTheDisplayAndEndsLikeEveryAttempt)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    ScreenshotSettings settings = coordinator.settings();
    settings.mode = ScreenshotMode::fullScreen;
    coordinator.setSettings(settings);
    QSignalSpy capturing(&coordinator, &ScreenshotCoordinator::isCapturingChanged);
    int finished = 0;
    bool capturingWhenFinished = true;
    coordinator.onCaptureFinished = [&] {
        ++finished;
        capturingWhenFinished = coordinator.isCapturing();
    };

    coordinator.beginCapture();
    EXPECT_FALSE(coordinator.isCapturing()); // the 0.25 s wait comes first
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 10000));
    ASSERT_EQ(capturing.count(), 2);
    EXPECT_TRUE(capturing.at(0).at(0).toBool());
    EXPECT_FALSE(capturing.at(1).at(0).toBool());
    EXPECT_FALSE(capturingWhenFinished);
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(coordinator.lastOutputURL().toLocalFile(), QDir(shots.path()).filePath(files().first()));
    EXPECT_EQ(coordinator.statusMessage(), "Saved " + files().first() + " · copied to clipboard");
}

// The active window leaves the screen for the shot and comes back when the attempt ends, however
// it ends; the control panel stays closed. A window of ours that is not active stays up.
TEST_F(ScreenshotCoordinatorTest, TheActiveWindowLeavesForTheShotAndComesBackWhenTheAttemptEnds)
{
    struct Case {
        const char* name;
        ScreenshotMode mode;
        int delay;
        bool controlPanel;
        // Ends the attempt once it has begun; none lets it save.
        std::function<void(ScreenshotCoordinator&)> end;
        QString status;
    };
    const auto cancelCountdown = [this](ScreenshotCoordinator& coordinator) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return services->countdown.isShowing(); }, 20000));
        coordinator.cancelActiveModes();
    };
    const auto cancelOverlay = [](ScreenshotCoordinator& coordinator) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.overlay().isOpen(); }, 20000));
        coordinator.cancelActiveModes();
    };
    const Case cases[] = {
        {"saved", ScreenshotMode::fullScreen, 0, false, {}, QStringLiteral("Saved ")},
        {"countdown cancelled", ScreenshotMode::fullScreen, 3, false, cancelCountdown,
         QStringLiteral("Capture cancelled")},
        {"overlay cancelled", ScreenshotMode::region, 0, false, cancelOverlay, QStringLiteral("Capture cancelled")},
        {"the control panel, saved", ScreenshotMode::fullScreen, 0, true, {}, QStringLiteral("Saved ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services->preferences.setScreenshotDelaySeconds(c.delay);
        ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
        ScreenshotSettings settings = coordinator.settings();
        settings.mode = c.mode;
        coordinator.setSettings(settings);
        QWidget other;
        other.setGeometry(20, 20, 200, 150);
        other.show();
        QWidget active;
        active.setProperty(closesForCaptureProperty, c.controlPanel);
        active.setGeometry(300, 20, 200, 150);
        active.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        ASSERT_TRUE(test::giveKeyboardThroughWindowManager(active));

        coordinator.beginCapture();
        EXPECT_TRUE(active.isHidden());
        EXPECT_TRUE(other.isVisible());
        if (c.end)
            c.end(coordinator);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !coordinator.isCapturing() && coordinator.statusMessage().startsWith(c.status); }, 20000))
            << coordinator.statusMessage().toStdString();
        if (c.controlPanel)
            EXPECT_TRUE(active.isHidden());
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return active.isVisible(); }, 20000));
        EXPECT_TRUE(other.isVisible());
    }
    services->preferences.setScreenshotDelaySeconds(0);
}

// The hot key comes on a connection of its own, so it can be handled before the program has
// heard that the window manager gave the keyboard to another window. The window the server has
// given it to leaves the shot when it is one of ours; when it is another program's, the one the
// program still calls active is not the user's any more and stays.
TEST_F(ScreenshotCoordinatorTest, TheWindowHoldingTheKeyboardLeavesTheShotBeforeTheProgramHearsOfIt)
{
    services->preferences.setScreenshotDelaySeconds(0);
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    ScreenshotSettings settings = coordinator.settings();
    settings.mode = ScreenshotMode::fullScreen;
    coordinator.setSettings(settings);
    QWidget earlier;
    earlier.setGeometry(20, 20, 200, 150);
    earlier.show();
    QWidget later;
    later.setGeometry(300, 20, 200, 150);
    later.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&earlier));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&later));
    test::HelperWindows other;
    ASSERT_TRUE(other.start({{QRect(600, 20, 200, 150), Qt::darkCyan, QStringLiteral("Another program")}}));

    struct Case {
        const char* name;
        WId receiver;
        QWidget* leaving; // none: every window of ours stays
    };
    const Case cases[] = {
        {"another window of ours", later.winId(), &later},
        {"another program's window", other.ids().front(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        earlier.activateWindow();
        ASSERT_TRUE(test::waitForServerFocus(earlier));
        const qsizetype filed = files().size();

        // The window manager hands the keyboard over; the events that tell the program so wait
        // in its queue while the hot key is handled.
        ASSERT_TRUE(
            test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(c.receiver)}));
        const QDeadlineTimer limit(20000);
        while (!test::hasServerFocus(c.receiver) && !limit.hasExpired())
            QThread::msleep(10);
        ASSERT_TRUE(test::hasServerFocus(c.receiver));
        ASSERT_EQ(QApplication::activeWindow(), &earlier) << "the program heard of the hand-over already";

        coordinator.beginCapture();
        EXPECT_EQ(later.isHidden(), c.leaving == &later);
        EXPECT_TRUE(earlier.isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.isCapturing() && files().size() > filed; }, 20000))
            << coordinator.statusMessage().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return later.isVisible() && earlier.isVisible(); }, 20000));
        // The window that left comes back with the keyboard once the window manager has put it up,
        // which a busy machine may do well after the shot: the next row begins when it has.
        if (c.leaving) {
            EXPECT_TRUE(test::waitForServerFocus(*c.leaving));
        }
    }
}

namespace {

// The window manager of this test's session: a child of this process.
pid_t windowManagerPid()
{
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"),
                {QStringLiteral("-P"), QString::number(::getpid()), QStringLiteral("-x"), QStringLiteral("openbox")});
    return pgrep.waitForFinished(30000) ? pid_t(pgrep.readAllStandardOutput().trimmed().toInt()) : 0;
}

// The share of `place` (global) in `image` of the screen that shows `colour`.
double shareOf(const QImage& image, const QRect& place, QColor colour)
{
    int samples = 0;
    int matching = 0;
    for (int y = place.top(); y <= place.bottom(); y += 4) {
        for (int x = place.left(); x <= place.right(); x += 4) {
            ++samples;
            matching += image.valid(x, y) && test::colourDistance(image.pixel(x, y), colour.rgb()) < 24;
        }
    }
    return samples ? double(matching) / samples : 0.0;
}

} // namespace

// The window manager takes the frame of a window that left the screen down in its own time,
// and until it has, the frame shows the window's last pixels. A full-screen shot waits for it
// (here, for a window manager held still), and goes ahead at its limit when it never comes.
TEST_F(ScreenshotCoordinatorTest, AFullScreenShotWaitsForTheWindowManagerToTakeTheFrameDown)
{
    struct Case {
        const char* name;
        bool managerGoesOn;
    };
    const Case cases[] = {{"the window manager goes on", true}, {"the window manager hangs", false}};
    services->preferences.setScreenshotDelaySeconds(0);
    const pid_t manager = windowManagerPid();
    ASSERT_GT(manager, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManualClock clock;
        test::RecordingWorkspace workspace;
        int finished = 0;
        const auto owned = fullScreenCoordinator(clock, workspace, finished);
        ScreenshotCoordinator& coordinator = *owned;
        QWidget active;
        active.setAutoFillBackground(true);
        QPalette palette = active.palette();
        palette.setColor(QPalette::Window, Qt::magenta);
        active.setPalette(palette);
        active.setGeometry(300, 200, 300, 200);
        active.show();
        active.activateWindow();
        ASSERT_TRUE(test::waitForServerFocus(active));
        const QRect place = active.geometry();
        const auto onScreen = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return shareOf(onScreen(), place, Qt::magenta) > 0.9; }, 20000));
        const QStringList before = files();

        ASSERT_EQ(::kill(manager, SIGSTOP), 0);
        const auto resume = qScopeGuard([manager] { ::kill(manager, SIGCONT); });
        test::LogCapture log(QByteArrayLiteral("app.vantrel.screenshot"));
        coordinator.beginCapture();
        ASSERT_TRUE(active.isHidden());
        clock.advance(ScreenshotCoordinator::fullScreenDelaySec);
        EXPECT_FALSE(coordinator.isCapturing()) << "the shot did not wait for the frame";
        EXPECT_TRUE(log.lines().join(u'\n').contains(
            QStringLiteral("the shot waits for the window manager to take down the frame")));
        if (c.managerGoesOn) {
            ::kill(manager, SIGCONT);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !WindowState::frameShown(active.internalWinId()); }, 20000));
            clock.advance(ScreenshotCoordinator::frameCheckSec);
        } else {
            clock.advance(ScreenshotCoordinator::frameWaitLimitSec - ScreenshotCoordinator::frameCheckSec);
            EXPECT_FALSE(coordinator.isCapturing()) << "the shot gave up on the frame before its limit";
            clock.advance(2 * ScreenshotCoordinator::frameCheckSec);
        }
        EXPECT_TRUE(coordinator.isCapturing() || finished == 1);
        ::kill(manager, SIGCONT);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1 && files().size() > before.size(); }, 20000))
            << coordinator.statusMessage().toStdString();
        if (c.managerGoesOn) {
            QStringList added = files();
            for (const QString& name : before)
                added.removeAll(name);
            ASSERT_EQ(added.size(), 1);
            const QImage shot(QDir(shots.path()).filePath(added.first()));
            ASSERT_FALSE(shot.isNull());
            EXPECT_LT(shareOf(shot, place, Qt::magenta), 0.1) << "the shot shows the window that left the screen";
        }
        // The window comes back once the attempt is over.
        EXPECT_TRUE(QTest::qWaitFor([&] { return active.isVisible(); }, 20000));
    }
}

// The window that left the screen for a shot takes the keyboard back once the window manager
// has put it up again, unless the user has gone on to another window meanwhile: however late
// the window manager is (here, held still from the end of the shot until after the user's
// move), the keyboard stays where the user put it.
TEST_F(ScreenshotCoordinatorTest, TheWindowBackFromAShotLeavesTheKeyboardWhereTheUserMovedItMeanwhile)
{
    services->preferences.setScreenshotDelaySeconds(0);
    const pid_t manager = windowManagerPid();
    ASSERT_GT(manager, 0);
    test::HelperWindows other;
    ASSERT_TRUE(other.start({{QRect(600, 400, 200, 150), Qt::darkCyan, QStringLiteral("Another program")},
                             {QRect(900, 400, 200, 150), Qt::darkYellow, QStringLiteral("Another program")}}));
    test::ManualClock clock;
    test::RecordingWorkspace workspace;
    int finished = 0;
    const auto owned = fullScreenCoordinator(clock, workspace, finished);
    ScreenshotCoordinator& coordinator = *owned;
    QWidget active;
    active.setGeometry(300, 20, 200, 150);
    active.show();
    active.activateWindow();
    ASSERT_TRUE(test::waitForServerFocus(active));

    test::LogCapture log(QByteArrayLiteral("app.vantrel.screenshot"));
    coordinator.beginCapture();
    ASSERT_TRUE(active.isHidden());
    // The window manager has taken the frame down and given the keyboard to one of the other
    // windows; then it is held still.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !WindowState::frameShown(active.internalWinId())
                   && (test::hasServerFocus(other.ids().front()) || test::hasServerFocus(other.ids().back()));
        },
        20000));
    ASSERT_EQ(::kill(manager, SIGSTOP), 0);
    const auto resume = qScopeGuard([manager] { ::kill(manager, SIGCONT); });
    clock.advance(ScreenshotCoordinator::fullScreenDelaySec);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 20000)) << coordinator.statusMessage().toStdString();
    ASSERT_TRUE(active.isVisible());
    // The window waits for the window manager to put it up; the user goes on in the window that
    // does not have the keyboard.
    const WId users = test::hasServerFocus(other.ids().front()) ? other.ids().back() : other.ids().front();
    ASSERT_TRUE(test::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(users)}));
    ASSERT_TRUE(test::hasServerFocus(users));
    ::kill(manager, SIGCONT);

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&active, 20000));
    const auto keyboardStays = [&] { return log.lines().join(u'\n').contains(QStringLiteral("stays there")); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyboardStays() || test::hasServerFocus(active); }, 20000));
    EXPECT_FALSE(test::hasServerFocus(active)) << "the window back from the shot took the keyboard";
    EXPECT_TRUE(test::hasServerFocus(users));
}

TEST_F(ScreenshotCoordinatorTest, TheEncodeRunsOffTheGuiThreadAndWhatTheUserSeesFollowsTheFile)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    ScreenshotSettings settings = coordinator.settings();
    settings.mode = ScreenshotMode::fullScreen;
    coordinator.setSettings(settings);
    // A slow encode: it holds until the GUI thread has shown that it still turns, or gives up
    // after a while (which is what happens when it runs on the GUI thread itself).
    struct EncodeWatch {
        std::atomic<QThread*> thread = nullptr;
        std::atomic<bool> guiTurned = false;
        std::atomic<bool> sawGuiTurn = false;
    };
    auto watch = std::make_shared<EncodeWatch>();
    coordinator.encoder = [watch](const QImage& image, ImageFormat format, double quality) {
        watch->thread = QThread::currentThread();
        QDeadlineTimer limit(15000);
        while (!watch->guiTurned.load() && !limit.hasExpired())
            QThread::msleep(5);
        watch->sawGuiTurn = watch->guiTurned.load();
        return ImageExport::encode(image, format, quality);
    };
    int finished = 0;
    coordinator.onCaptureFinished = [&] { ++finished; };

    coordinator.beginCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->thread.load() != nullptr; }, 30000));
    // The encode is under way: nothing is shown yet and the attempt is still running.
    EXPECT_TRUE(coordinator.isCapturing());
    EXPECT_TRUE(coordinator.lastOutputURL().isEmpty());
    EXPECT_TRUE(coordinator.preview().items().isEmpty());
    EXPECT_EQ(finished, 0);
    watch->guiTurned = true;

    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 30000));
    EXPECT_NE(watch->thread.load(), QThread::currentThread());
    EXPECT_TRUE(watch->sawGuiTurn.load());
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(coordinator.lastOutputURL().toLocalFile(), QDir(shots.path()).filePath(files().first()));
    EXPECT_EQ(coordinator.statusMessage(), "Saved " + files().first() + " · copied to clipboard");
    EXPECT_EQ(coordinator.preview().items().size(), 1);
    EXPECT_FALSE(coordinator.isCapturing());
}

TEST_F(ScreenshotCoordinatorTest, ActivateStoresTheModeAndShowsTheCaptureTab)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    int finished = 0;
    coordinator.onCaptureFinished = [&] { ++finished; };
    services->preferences.panelTab().setTab(PanelTab::record);

    coordinator.activate(ScreenshotMode::fullScreen);
    EXPECT_EQ(UserDefaults::standard().string(panelTabKey), "capture");
    EXPECT_EQ(coordinator.settings().mode, ScreenshotMode::fullScreen);
    EXPECT_EQ(SettingsStore::load(settingsKey, ScreenshotSettings{}, UserDefaults::standard()).mode,
              ScreenshotMode::fullScreen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 10000));
}

TEST_F(ScreenshotCoordinatorTest, EveryAssignmentPublishesAndStores)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    QSignalSpy changed(&coordinator, &ScreenshotCoordinator::settingsChanged);
    ScreenshotSettings next = coordinator.settings();
    next.quality = 0.55;
    coordinator.setSettings(next);
    coordinator.setSettings(next);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(SettingsStore::load(settingsKey, ScreenshotSettings{}, UserDefaults::standard()), next);
}

TEST_F(ScreenshotCoordinatorTest, CaptureHotKeyShowsTheCaptureTabThenCaptures)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    int finished = 0;
    coordinator.onCaptureFinished = [&] { ++finished; };
    services->preferences.panelTab().setTab(PanelTab::record);
    ScreenshotSettings settings = coordinator.settings();
    settings.mode = ScreenshotMode::fullScreen;
    coordinator.setSettings(settings);
    pressKeys("ctrl+alt+s");
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 10000));
    EXPECT_EQ(UserDefaults::standard().string(panelTabKey), "capture");
    EXPECT_TRUE(coordinator.statusMessage().startsWith("Saved screenshot-"));
}

TEST_F(ScreenshotCoordinatorTest, ModeHotKeyCapturesInItsMode)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    int finished = 0;
    coordinator.onCaptureFinished = [&] { ++finished; };
    pressKeys("ctrl+alt+6");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.overlay().isOpen(); }, 20000));
    EXPECT_EQ(coordinator.settings().mode, ScreenshotMode::window);
    EXPECT_EQ(UserDefaults::standard().string(panelTabKey), "capture");
    coordinator.cancelActiveModes();
    EXPECT_FALSE(coordinator.overlay().isOpen());
    EXPECT_EQ(coordinator.statusMessage(), "Capture cancelled");
    QTest::qWait(50);       // deliberate: a late report of an attempt would arrive here
    EXPECT_EQ(finished, 0); // a cancelled overlay is not an attempt
}

TEST_F(ScreenshotCoordinatorTest, CancelActiveModesWithNothingOpenChangesNothing)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    QSignalSpy status(&coordinator, &ScreenshotCoordinator::statusMessageChanged);
    coordinator.cancelActiveModes();
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(coordinator.statusMessage(), "Ready to capture");
}

TEST_F(ScreenshotCoordinatorTest, HotKeyUpdatesStoreOrKeepTheOldKey)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    const HotKeyCombo capture = HotKeyCombo::make(MacKeyCodes::Keys::G, HotKeyCombo::optionCommandMask);
    ASSERT_TRUE(coordinator.updateCaptureHotKey(capture));
    EXPECT_EQ(coordinator.captureHotKey(), capture);
    EXPECT_EQ(HotKeyCombo::load(QStringLiteral("screenshot"), ScreenshotCoordinator::defaultCaptureHotKey(),
                                UserDefaults::standard()),
              capture);

    QSignalSpy modes(&coordinator, &ScreenshotCoordinator::modeHotKeysChanged);
    const HotKeyCombo region = HotKeyCombo::make(MacKeyCodes::Keys::Digit8, HotKeyCombo::optionCommandMask);
    ASSERT_TRUE(coordinator.updateModeHotKey(region, ScreenshotMode::region));
    EXPECT_EQ(coordinator.modeHotKeys().at(ScreenshotMode::region), region);
    EXPECT_EQ(modes.count(), 1);
    EXPECT_EQ(HotKeyCombo::load(QStringLiteral("screenshot.mode.region"), HotKeyCombo::shotRegionDefault(),
                                UserDefaults::standard()),
              region);

    GlobalShortcuts otherProgram;
    ASSERT_TRUE(otherProgram.add(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask).has_value());
    const HotKeyCombo taken = HotKeyCombo::make(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask);
    EXPECT_FALSE(coordinator.updateCaptureHotKey(taken));
    EXPECT_EQ(coordinator.captureHotKey(), capture);
    EXPECT_TRUE(coordinator.isCaptureHotKeyRegistered());
    EXPECT_FALSE(coordinator.updateModeHotKey(taken, ScreenshotMode::window));
    EXPECT_EQ(coordinator.modeHotKeys().at(ScreenshotMode::window).display, "Ctrl+Alt+6");

    pressKeys("ctrl+alt+g"); // the stored mode, region: the overlay opens
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.overlay().isOpen(); }, 20000));
    coordinator.cancelActiveModes();
}

TEST_F(ScreenshotCoordinatorTest, DisabledHotKeysComeBackWithTheirCombos)
{
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    coordinator.setHotKeyEnabled(false);
    EXPECT_FALSE(coordinator.isCaptureHotKeyRegistered());
    for (const ScreenshotMode mode : allScreenshotModes)
        EXPECT_FALSE(coordinator.isModeHotKeyRegistered(mode));
    coordinator.setHotKeyEnabled(true);
    EXPECT_TRUE(coordinator.isCaptureHotKeyRegistered());
    for (const ScreenshotMode mode : allScreenshotModes)
        EXPECT_TRUE(coordinator.isModeHotKeyRegistered(mode));
    EXPECT_EQ(coordinator.captureHotKey().display, "Ctrl+Alt+S");
}

// The screenshots library and the preview cards use the folder of the preferences the
// coordinator was given, not whatever the standard store says.
TEST_F(ScreenshotCoordinatorTest, TheLibraryAndThePreviewCardsUseTheGivenPreferencesFolder)
{
    QTemporaryDir own;
    QTemporaryDir later;
    ASSERT_TRUE(own.isValid() && later.isValid());
    UserDefaults ownDefaults(temp.dir() + QStringLiteral("/own-defaults.json"));
    LoginItem loginItem;
    AppPreferences preferences(ownDefaults, loginItem);
    preferences.setScreenshotDirectory(own.path());

    ScreenshotCoordinator coordinator(preferences, services->telemetry, services->countdown);
    EXPECT_EQ(coordinator.library().directory(), QDir::cleanPath(own.path()));

    // A card without a file is filed in that folder; the standard store's folder stays empty.
    coordinator.preview().show(QImage(40, 30, QImage::Format_RGB32), std::nullopt);
    std::optional<std::optional<QString>> saved;
    coordinator.preview().ensureSaved(coordinator.preview().items().first().id,
                                      [&](const std::optional<QString>& file) { saved = file; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 30000));
    ASSERT_TRUE(*saved);
    EXPECT_EQ(QFileInfo(**saved).absolutePath(), QDir::cleanPath(own.path()));
    EXPECT_TRUE(files().isEmpty());

    // A later choice is followed at the next use.
    preferences.setScreenshotDirectory(later.path());
    EXPECT_EQ(coordinator.library().directory(), QDir::cleanPath(later.path()));
    coordinator.preview().dismiss(coordinator.preview().items().first().id);
}

// A card's Open or Show that cannot file its image (the screenshots folder's name is taken
// by a file) says so in the notice, as a shot that cannot be filed does; nothing is opened.
struct CardSaveFailureCase {
    const char* name;
    // Presses the card's own control.
    std::function<void(CapturePreviewCard&)> press;
};

class CardSaveFailure : public ScreenshotCoordinatorTest, public ::testing::WithParamInterface<CardSaveFailureCase> {};

TEST_P(CardSaveFailure, IsFlashedInTheNoticeAndTheCardKeepsNoFile)
{
    // Preferences without a folder of their own file in the default one, whose name a file takes.
    UserDefaults ownDefaults(temp.dir() + QStringLiteral("/own-defaults.json"));
    LoginItem loginItem;
    AppPreferences preferences(ownDefaults, loginItem);
    const QString folder = AppPreferences::defaultScreenshotDirectory();
    ASSERT_EQ(preferences.screenshotFolder(), folder);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto unblock = qScopeGuard([&] { blocker.remove(); });
    test::ManualClock clock;
    test::RecordingWorkspace workspace;
    ScreenshotCoordinator coordinator(clock, workspace, preferences, services->telemetry, services->countdown);

    coordinator.preview().show(QImage(40, 30, QImage::Format_RGB32), std::nullopt);
    const QUuid id = coordinator.preview().items().first().id;
    auto* stack = coordinator.preview().panel()->findChild<CapturePreviewStack*>();
    ASSERT_NE(stack, nullptr);
    CapturePreviewCard* card = stack->card(id);
    ASSERT_NE(card, nullptr);
    GetParam().press(*card);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.preview().isSaving(id); }, 30000));
    EXPECT_TRUE(coordinator.hud().message().startsWith(QStringLiteral("Save failed: ")))
        << coordinator.hud().message().toStdString();
    EXPECT_TRUE(coordinator.hud().isVisible());
    EXPECT_EQ(coordinator.statusMessage(), coordinator.hud().message());
    EXPECT_EQ(coordinator.preview().item(id)->savedURL, std::nullopt);
    EXPECT_EQ(card->title(), QStringLiteral("Just captured"));
    EXPECT_TRUE(workspace.opened.isEmpty());
    EXPECT_TRUE(workspace.revealed.isEmpty());
    coordinator.preview().dismiss(id);
}

INSTANTIATE_TEST_SUITE_P(Actions, CardSaveFailure,
                         ::testing::Values(CardSaveFailureCase{"Open",
                                                               [](CapturePreviewCard& card) {
                                                                   QTest::mouseClick(card.openButton(), Qt::LeftButton);
                                                               }},
                                           CardSaveFailureCase{"ShowInFileManager",
                                                               [](CapturePreviewCard& card) {
                                                                   for (QAction* action : card.moreMenu()->actions()) {
                                                                       if (action->text()
                                                                           == QStringLiteral("Show in File Manager")) {
                                                                           action->trigger();
                                                                           return;
                                                                       }
                                                                   }
                                                                   ADD_FAILURE()
                                                                       << "the card's menu has no Show in File Manager";
                                                               }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The full-screen wait counts from the trigger: what happens before it is scheduled (here a
// tab switch that takes 0.1 s) comes out of the 0.25 s, not on top of them.
TEST_F(ScreenshotCoordinatorTest, TheFullScreenWaitCountsFromTheTrigger)
{
    test::ManualClock clock;
    test::RecordingWorkspace workspace;
    ScreenshotCoordinator coordinator(clock, workspace, services->preferences, services->telemetry,
                                      services->countdown);
    services->preferences.panelTab().setTab(PanelTab::record);
    const auto slowTab = QObject::connect(&services->preferences.panelTab(), &PanelTabWatcher::tabChanged,
                                          [&] { clock.advance(0.1); });
    int finished = 0;
    coordinator.onCaptureFinished = [&] { ++finished; };

    coordinator.activate(ScreenshotMode::fullScreen);
    QObject::disconnect(slowTab);
    clock.advance(0.14);
    EXPECT_FALSE(coordinator.isCapturing()) << "0.24 s after the trigger";
    clock.advance(0.02);
    EXPECT_TRUE(coordinator.isCapturing()) << "0.26 s after the trigger";
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 20000));
}

TEST_F(ScreenshotCoordinatorTest, TheOverlayHoldsTheKeyboardAgainOnceAFullScreenShotGivesItsPanesBack)
{
    // Another program's window lies behind the overlay: without the overlay's grab, keys go
    // to whichever window has the focus.
    test::HelperWindows behind;
    ASSERT_TRUE(behind.start({{QRect(60, 60, 320, 200), QColor(0, 0, 255), QStringLiteral("behind")}}));
    // The overlay says at debug level when it holds the keyboard.
    QLoggingCategory::setFilterRules(QStringLiteral("app.vantrel.screenshot.debug=true"));
    const auto debugOff = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    test::LogCapture log("app.vantrel.screenshot");
    const auto grabsHeld = [&] { return log.lines().count(QStringLiteral("overlay: the keyboard is held")); };
    ScreenshotCoordinator coordinator(services->preferences, services->telemetry, services->countdown);
    int finished = 0;
    coordinator.onCaptureFinished = [&] { ++finished; };
    CaptureOverlayController& overlay = coordinator.overlay();

    coordinator.activate(ScreenshotMode::region);
    ASSERT_TRUE(overlay.isOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return grabsHeld() == 1; }, 10000));

    // The full-screen chord: the panes leave the screen for the grab and come back.
    coordinator.activate(ScreenshotMode::fullScreen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 10000));
    ASSERT_TRUE(overlay.isOpen());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return overlay.paneViews().front()->window()->windowHandle()->isExposed(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grabsHeld() == 2; }, 10000)) << "the grab is taken again";

    // Whatever window the focus goes to, the overlay's keys stay the overlay's.
    ASSERT_TRUE(test::xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(behind.ids().front())}));
    pressKeys("Escape");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay.isOpen(); }, 10000)) << "Escape reaches the overlay";
}
