#include "recording/RecordingCoordinator.h"

#include "annotation/screen/AnnotationController.h"

#include "app/PanelTab.h"
#include "app/SettingsStore.h"
#include "media/VideoWriter.h"
#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "recording/RecordingControlBar.h"
#include "recording/RegionSelector.h"
#include "support/AppServices.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

const QString settingsKey = QStringLiteral("recording.settings");
const QString panelTabKey = QStringLiteral("panel.tab");
const QString noWindow = QStringLiteral("No window selected yet.");

// Presses a chord on the session's X server, as a user would.
void pressKeys(const char* chord)
{
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QString::fromLatin1(chord)}));
}

std::optional<QByteArray> storedSettings()
{
    return UserDefaults::standard().data(settingsKey);
}

class RecordingCoordinatorTest : public ::testing::Test {
protected:
    RecordingCoordinatorTest()
    {
        // Recordings that these tests start go to a folder of their own.
        QDir().mkpath(temp.dir() + QStringLiteral("/videos"));
        services.preferences.setVideoDirectory(temp.dir() + QStringLiteral("/videos"));
    }

    // The recorder as the application makes it; a coordinator made before goes first (its
    // hot keys with it).
    RecordingCoordinator& make(DeviceCatalog devices = {})
    {
        coordinator_.reset();
        coordinator_ = std::make_unique<RecordingCoordinator>(Clock::system(), services.preferences, services.telemetry,
                                                              services.countdown, std::move(devices));
        return *coordinator_;
    }

    test::TempDefaults temp;
    test::AppServices services;

private:
    std::unique_ptr<RecordingCoordinator> coordinator_;
};

} // namespace

TEST_F(RecordingCoordinatorTest, FirstLaunchUsesDefaultsAndStoresNothing)
{
    RecordingCoordinator& coordinator = make();
    EXPECT_EQ(coordinator.settings(), RecordingSettings{});
    EXPECT_FALSE(storedSettings().has_value());

    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_FALSE(coordinator.isPaused());
    EXPECT_EQ(coordinator.elapsed(), 0.0);
    EXPECT_EQ(coordinator.elapsedText(), "00:00");
    EXPECT_EQ(coordinator.micLevel(), 0.0);
    EXPECT_TRUE(coordinator.lastOutputURL().isEmpty());
    EXPECT_EQ(coordinator.clickCount(), 0);
    EXPECT_TRUE(coordinator.screenRecordingGranted()); // the session's X server has MIT-SHM
    EXPECT_EQ(coordinator.statusMessage(), "Ready");
    EXPECT_EQ(RecordingCoordinator::idleStatus(), "Ready");
    EXPECT_TRUE(coordinator.availableDisplays().isEmpty());
    EXPECT_TRUE(coordinator.availableWindows().isEmpty());
    EXPECT_EQ(coordinator.regionBorder(), std::nullopt);
}

TEST_F(RecordingCoordinatorTest, HotKeysLoadTheirDefaultsAndRegister)
{
    RecordingCoordinator& coordinator = make();
    EXPECT_EQ(coordinator.recordHotKey().keyCode, MacKeyCodes::Keys::R);
    EXPECT_EQ(coordinator.recordHotKey().carbonModifiers, 0x900u);
    EXPECT_EQ(coordinator.recordHotKey().display, "Ctrl+Alt+R");
    EXPECT_EQ(coordinator.hotKey().hotKeyId().number, 1u);
    EXPECT_TRUE(coordinator.isRecordHotKeyRegistered());

    const std::tuple<CaptureMode, quint32, const char*, quint32> modes[] = {
        {CaptureMode::display, MacKeyCodes::Keys::Digit1, "Ctrl+Alt+1", 11},
        {CaptureMode::region, MacKeyCodes::Keys::Digit2, "Ctrl+Alt+2", 12},
        {CaptureMode::window, MacKeyCodes::Keys::Digit3, "Ctrl+Alt+3", 13},
    };
    ASSERT_EQ(coordinator.modeHotKeys().size(), 3u);
    for (const auto& [mode, keyCode, display, number] : modes) {
        SCOPED_TRACE(display);
        const HotKeyCombo& combo = coordinator.modeHotKeys().at(mode);
        EXPECT_EQ(combo.keyCode, keyCode);
        EXPECT_EQ(combo.carbonModifiers, 0x900u);
        EXPECT_EQ(combo.display, QLatin1String(display));
        EXPECT_EQ(coordinator.defaultModeHotKey(mode), combo);
        EXPECT_EQ(coordinator.modeHotKeySet().key(mode)->hotKeyId().number, number);
        EXPECT_EQ(coordinator.modeHotKeySet().actionId(mode), "record.mode." + rawValue(mode));
        EXPECT_TRUE(coordinator.isModeHotKeyRegistered(mode));
    }
    const QList<HotKeyCombo> all = coordinator.allRecordHotKeys();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.first(), coordinator.recordHotKey());
}

TEST_F(RecordingCoordinatorTest, AStoredRecordIsLoadedWithoutBeingWrittenBack)
{
    RecordingSettings stored;
    stored.captureMode = CaptureMode::region;
    stored.regionRect = QRectF(10, 20, 300, 200);
    SettingsStore::save(stored, settingsKey);
    const QByteArray bytes = *storedSettings();

    RecordingCoordinator& coordinator = make();
    EXPECT_EQ(coordinator.settings(), stored);
    EXPECT_EQ(storedSettings(), bytes);
    // Loading is not an assignment: the border waits for the first one.
    EXPECT_EQ(coordinator.regionBorder(), std::nullopt);
}

TEST_F(RecordingCoordinatorTest, AnUnreadableRecordGivesTheDefaultsUntilTheNextAssignment)
{
    UserDefaults::standard().set(settingsKey,
                                 QByteArray(R"({"zoom":{"zoomFactor":3,"inactivityTimeout":1,"moveThreshold":0.1,)"
                                            R"("centerDeadzone":0.1,"zoomOmega":1,"panOmega":1},"compositor":{},)"
                                            R"("audioSource":"none","captureMode":"fullScreen"})"));
    RecordingCoordinator& coordinator = make();
    EXPECT_EQ(coordinator.settings(), RecordingSettings{}); // the stored zoom is not used either

    RecordingSettings next = coordinator.settings();
    next.audioSource = AudioSource::microphone;
    coordinator.setSettings(next);
    EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}), next);
}

TEST_F(RecordingCoordinatorTest, EveryAssignmentPublishesAndStores)
{
    RecordingCoordinator& coordinator = make();
    QSignalSpy changed(&coordinator, &RecordingCoordinator::settingsChanged);
    QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);

    RecordingSettings next = coordinator.settings();
    next.displayID = 7;
    coordinator.setSettings(next);
    coordinator.setSettings(next); // unchanged, stored all the same

    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}), next);
}

TEST_F(RecordingCoordinatorTest, RegionBorderFollowsModeAndStoredRegion)
{
    RecordingCoordinator& coordinator = make();
    QSignalSpy borderChanged(&coordinator, &RecordingCoordinator::regionBorderChanged);
    RecordingSettings s = coordinator.settings();
    s.regionRect = QRectF(5, 6, 400, 300);
    coordinator.setSettings(s); // display mode: no border
    EXPECT_EQ(coordinator.regionBorder(), std::nullopt);

    s.captureMode = CaptureMode::region;
    coordinator.setSettings(s);
    EXPECT_EQ(coordinator.regionBorder(), QRectF(5, 6, 400, 300));

    s.captureMode = CaptureMode::window; // changing the mode keeps the stored region
    coordinator.setSettings(s);
    EXPECT_EQ(coordinator.regionBorder(), std::nullopt);
    EXPECT_EQ(coordinator.settings().regionRect, QRectF(5, 6, 400, 300));
    EXPECT_EQ(borderChanged.count(), 2);
}

TEST_F(RecordingCoordinatorTest, ClearingAbsentRegionWritesNothing)
{
    RecordingCoordinator& coordinator = make();
    QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);
    coordinator.clearRegionSelection();
    coordinator.cancelActiveModes();
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(storedSettings().has_value());
}

TEST_F(RecordingCoordinatorTest, CancelAndClearForgetTheStoredRegion)
{
    for (const bool viaCancel : {false, true}) {
        RecordingCoordinator& coordinator = make();
        RecordingSettings s = coordinator.settings();
        s.captureMode = CaptureMode::region;
        s.regionRect = QRectF(0, 0, 640, 480);
        coordinator.setSettings(s);

        if (viaCancel)
            coordinator.cancelActiveModes();
        else
            coordinator.clearRegionSelection();
        EXPECT_EQ(coordinator.settings().regionRect, std::nullopt);
        EXPECT_EQ(coordinator.settings().captureMode, CaptureMode::region);
        EXPECT_EQ(coordinator.regionBorder(), std::nullopt);
        EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}).regionRect, std::nullopt);
        EXPECT_FALSE(coordinator.isRecording());
    }
}

TEST_F(RecordingCoordinatorTest, ToggleStartsAndStopsARecording)
{
    RecordingCoordinator& coordinator = make();
    coordinator.setAlertPresenter([](const QString&, const QString&, std::function<void()> done) { done(); });
    QSignalSpy recording(&coordinator, &RecordingCoordinator::isRecordingChanged);
    coordinator.toggle();
    EXPECT_TRUE(coordinator.isRecording()) << coordinator.statusMessage().toStdString();
    EXPECT_EQ(recording.count(), 1);
    // Some frames reach the writer before the stop.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const VideoWriter* writer = coordinator.pipeline().writer();
            return writer && writer->videoFramesWritten() >= 3;
        },
        20000));
    coordinator.toggle();
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_EQ(recording.count(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.isFinishing(); }, 20000));
}

TEST_F(RecordingCoordinatorTest, ActivateShowsTheRecordTabAndStoresTheMode)
{
    RecordingCoordinator& coordinator = make();
    for (const CaptureMode mode : {CaptureMode::window, CaptureMode::region}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        PanelTab::setCurrent(PanelTab::capture);
        coordinator.activate(mode);
        EXPECT_EQ(UserDefaults::standard().string(panelTabKey), "record");
        EXPECT_EQ(coordinator.settings().captureMode, mode);
        EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}).captureMode, mode);
        EXPECT_FALSE(coordinator.isRecording());
    }
    // No window listed in this build's catalogue; no stored region opens the selector, and
    // cancelling it starts nothing.
    EXPECT_TRUE(coordinator.regionSelector().isActive());
    coordinator.regionSelector().cancel();
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_EQ(coordinator.statusMessage(), noWindow);
    // Display mode records at once; a mode key during a recording stops it.
    coordinator.setAlertPresenter([](const QString&, const QString&, std::function<void()> done) { done(); });
    coordinator.activate(CaptureMode::display);
    EXPECT_EQ(coordinator.settings().captureMode, CaptureMode::display);
    EXPECT_TRUE(coordinator.isRecording());
    coordinator.activate(CaptureMode::window);
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_EQ(coordinator.settings().captureMode, CaptureMode::display);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.isFinishing(); }, 20000));
}

TEST_F(RecordingCoordinatorTest, RecordHotKeyShowsTheRecordTabThenToggles)
{
    RecordingCoordinator& coordinator = make();
    PanelTab::setCurrent(PanelTab::capture);
    pressKeys("ctrl+alt+r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }));
    EXPECT_EQ(UserDefaults::standard().string(panelTabKey), "record");
    coordinator.discard();
}

TEST_F(RecordingCoordinatorTest, ModeHotKeyActivatesItsMode)
{
    RecordingCoordinator& coordinator = make();
    PanelTab::setCurrent(PanelTab::capture);
    pressKeys("ctrl+alt+3");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.settings().captureMode == CaptureMode::window; }));
    EXPECT_EQ(UserDefaults::standard().string(panelTabKey), "record");
    EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}).captureMode, CaptureMode::window);
}

TEST_F(RecordingCoordinatorTest, UpdateRecordHotKeyStoresANewComboAndFiresOnIt)
{
    RecordingCoordinator& coordinator = make();
    QSignalSpy changed(&coordinator, &RecordingCoordinator::recordHotKeyChanged);
    const HotKeyCombo combo = HotKeyCombo::make(MacKeyCodes::Keys::L, HotKeyCombo::optionCommandMask);
    ASSERT_TRUE(coordinator.updateRecordHotKey(combo));
    EXPECT_EQ(coordinator.recordHotKey(), combo);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(HotKeyCombo::load(QStringLiteral("record"), RecordingCoordinator::defaultRecordHotKey()), combo);
    EXPECT_EQ(UserDefaults::standard().integer(QStringLiteral("hotkey.record.keyCode")), 37);

    pressKeys("ctrl+alt+l");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }));
    coordinator.discard();
}

TEST_F(RecordingCoordinatorTest, ATakenComboIsRefusedAndTheOldKeyKeepsWorking)
{
    RecordingCoordinator& coordinator = make();
    GlobalShortcuts otherProgram; // a connection of its own, like another application
    const auto taken = otherProgram.add(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask); // Ctrl+Alt+K
    ASSERT_TRUE(taken.has_value());

    QSignalSpy changed(&coordinator, &RecordingCoordinator::recordHotKeyChanged);
    EXPECT_FALSE(
        coordinator.updateRecordHotKey(HotKeyCombo::make(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask)));
    EXPECT_EQ(coordinator.recordHotKey().display, "Ctrl+Alt+R");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("hotkey.record.keyCode")));
    EXPECT_TRUE(coordinator.isRecordHotKeyRegistered());

    EXPECT_FALSE(coordinator.updateModeHotKey(HotKeyCombo::make(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask),
                                              CaptureMode::region));
    EXPECT_EQ(coordinator.modeHotKeys().at(CaptureMode::region).display, "Ctrl+Alt+2");
    EXPECT_TRUE(coordinator.isModeHotKeyRegistered(CaptureMode::region));

    pressKeys("ctrl+alt+r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }));
    coordinator.discard();
}

TEST_F(RecordingCoordinatorTest, UpdateModeHotKeyPublishesTheSetsCombos)
{
    RecordingCoordinator& coordinator = make();
    QSignalSpy changed(&coordinator, &RecordingCoordinator::modeHotKeysChanged);
    const HotKeyCombo combo = HotKeyCombo::make(MacKeyCodes::Keys::Digit7, HotKeyCombo::optionCommandMask);
    ASSERT_TRUE(coordinator.updateModeHotKey(combo, CaptureMode::display));
    EXPECT_EQ(coordinator.modeHotKeys().at(CaptureMode::display), combo);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(HotKeyCombo::load(QStringLiteral("record.mode.display"), HotKeyCombo::recordDisplayDefault()), combo);
    // The default stays what it was.
    EXPECT_EQ(coordinator.defaultModeHotKey(CaptureMode::display), HotKeyCombo::recordDisplayDefault());
}

TEST_F(RecordingCoordinatorTest, DisabledHotKeysDoNotFireAndComeBackWithTheirCombos)
{
    RecordingCoordinator& coordinator = make();
    coordinator.setHotKeyEnabled(false);
    EXPECT_FALSE(coordinator.isRecordHotKeyRegistered());
    for (const CaptureMode mode : allCaptureModes)
        EXPECT_FALSE(coordinator.isModeHotKeyRegistered(mode));
    EXPECT_EQ(coordinator.recordHotKey().display, "Ctrl+Alt+R");

    // While disabled, the chord is free for anyone.
    {
        GlobalShortcuts otherProgram;
        const auto grabbed = otherProgram.add(MacKeyCodes::Keys::R, HotKeyCombo::optionCommandMask);
        EXPECT_TRUE(grabbed.has_value());
    }

    coordinator.setHotKeyEnabled(true);
    EXPECT_TRUE(coordinator.isRecordHotKeyRegistered());
    for (const CaptureMode mode : allCaptureModes)
        EXPECT_TRUE(coordinator.isModeHotKeyRegistered(mode));
    pressKeys("ctrl+alt+r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }));
    coordinator.discard();
}

TEST_F(RecordingCoordinatorTest, IdleControlBarFollowsTabAndDismissal)
{
    RecordingCoordinator& coordinator = make();

    PanelTab::setCurrent(PanelTab::record);
    coordinator.syncControlBar(false);
    EXPECT_TRUE(coordinator.isIdleControlBarShown());

    coordinator.dismissControlBar();
    EXPECT_FALSE(coordinator.isIdleControlBarShown());
    coordinator.syncControlBar(false); // the end of a screenshot keeps it closed
    EXPECT_FALSE(coordinator.isIdleControlBarShown());
    coordinator.syncControlBar(true); // the panel opening brings it back
    EXPECT_TRUE(coordinator.isIdleControlBarShown());

    PanelTab::setCurrent(PanelTab::capture);
    coordinator.syncControlBar(true);
    EXPECT_FALSE(coordinator.isIdleControlBarShown());

    UserDefaults::standard().set(panelTabKey, QStringLiteral("Capture")); // not "capture"
    coordinator.syncControlBar(false);
    EXPECT_TRUE(coordinator.isIdleControlBarShown());
}

TEST_F(RecordingCoordinatorTest, RefreshDevicesRepairsStaleIds)
{
    DeviceCatalog devices;
    devices.displays = [] { return QList<DisplayInfo>{{41, "A", 1920, 1080}, {42, "B", 2560, 1440}}; };
    devices.cameras = [] { return QList<CameraInfo>{{"/dev/video2", "USB"}, {"/dev/video4", "Dock"}}; };
    devices.microphones = [] { return QList<AudioDeviceInfo>{{"mic-a", "Headset"}}; };
    devices.windows = [] { return QList<WindowInfo>{}; };

    RecordingSettings stored;
    stored.displayID = 99;                                  // unplugged display
    stored.cameraDeviceID = QStringLiteral("/dev/video0");  // unplugged camera
    stored.microphoneDeviceID = QStringLiteral("mic-gone"); // unplugged microphone
    stored.windowID = 1234;                                 // window gone
    SettingsStore::save(stored, settingsKey);

    RecordingCoordinator& coordinator = make(devices);
    QSignalSpy displays(&coordinator, &RecordingCoordinator::availableDisplaysChanged);
    coordinator.refreshDevices();

    EXPECT_EQ(displays.count(), 1);
    EXPECT_EQ(coordinator.availableDisplays().size(), 2);
    EXPECT_EQ(coordinator.availableCameras().size(), 2);
    EXPECT_EQ(coordinator.availableMicrophones().size(), 1);
    EXPECT_TRUE(coordinator.availableWindows().isEmpty());

    const RecordingSettings& s = coordinator.settings();
    EXPECT_EQ(s.displayID, 41u);                   // the first display
    EXPECT_EQ(s.cameraDeviceID, "/dev/video2");    // the first remaining camera
    EXPECT_EQ(s.microphoneDeviceID, std::nullopt); // the system's default input
    EXPECT_EQ(s.windowID, std::nullopt);           // no window listed
    EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}), s);
}

TEST_F(RecordingCoordinatorTest, RefreshDevicesKeepsListedAndAbsentIds)
{
    DeviceCatalog devices;
    devices.displays = [] { return QList<DisplayInfo>{{41, "A", 1920, 1080}, {42, "B", 2560, 1440}}; };
    devices.cameras = [] { return QList<CameraInfo>{{"/dev/video2", "USB"}}; };
    devices.microphones = [] { return QList<AudioDeviceInfo>{{"mic-a", "Headset"}}; };
    devices.windows = [] { return QList<WindowInfo>{{7, "Doc", "Editor"}, {8, "Term", "Shell"}}; };

    RecordingSettings stored;
    stored.displayID = 42;
    stored.microphoneDeviceID = QStringLiteral("mic-a");
    stored.windowID = 8;
    SettingsStore::save(stored, settingsKey); // no camera chosen

    RecordingCoordinator& coordinator = make(devices);
    QSignalSpy changed(&coordinator, &RecordingCoordinator::settingsChanged);
    coordinator.refreshDevices();
    EXPECT_EQ(coordinator.settings(), stored);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(RecordingCoordinatorTest, ListingsNotInThisBuildLeaveListsAndIdsAlone)
{
    RecordingSettings stored;
    stored.displayID = 99;
    stored.windowID = 5;
    SettingsStore::save(stored, settingsKey);
    const QByteArray bytes = *storedSettings();

    RecordingCoordinator& coordinator = make(); // no listings
    coordinator.refreshDevices();
    EXPECT_EQ(coordinator.settings(), stored);
    EXPECT_EQ(storedSettings(), bytes);
    EXPECT_TRUE(coordinator.availableDisplays().isEmpty());
}

TEST_F(RecordingCoordinatorTest, ARecordingTellsTheAnnotationToolbarItsRegionAndBar)
{
    RecordingCoordinator& coordinator = make();
    AnnotationController annotation;
    coordinator.setAnnotationController(&annotation);
    coordinator.setAlertPresenter([](const QString&, const QString&, std::function<void()> done) { done(); });
    RecordingSettings s = coordinator.settings();
    s.captureMode = CaptureMode::region;
    s.regionRect = QRectF(100, 120, 320, 240);
    coordinator.setSettings(s);

    coordinator.toggle();
    ASSERT_TRUE(coordinator.isRecording()) << coordinator.statusMessage().toStdString();
    const AnnotationRecordingArea area = annotation.recordingArea();
    EXPECT_EQ(area.region, QRect(100, 120, 320, 240));
    ASSERT_NE(coordinator.controlBar().window(), nullptr);
    EXPECT_EQ(area.barFrame, coordinator.controlBar().window()->frameGeometry());
    EXPECT_FALSE(area.barFrame.isEmpty());

    // The bar dragged elsewhere: the toolbar avoids it there.
    coordinator.controlBar().window()->move(area.barFrame.topLeft() + QPoint(0, 300));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return annotation.recordingArea().barFrame.top() == area.barFrame.top() + 300; }, 10000));

    coordinator.toggle();
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_TRUE(annotation.recordingArea().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.isFinishing(); }, 20000));
}
