/*
 * Drives the recorder through its coordinator, hot keys, device lists and chrome, and checks the
 * published state, the change signals and the stored defaults against each other. Each test builds
 * its recorder with make(), so whatever the recorder should find at launch has to be saved in the
 * defaults before that call. Chords and pointer moves go through xdotool to the X server, and
 * recordings start and finish asynchronously, so the tests run the event loop until a state is
 * reached. The fixture's services last for the whole test, while make() can replace the recorder
 * in the middle of one.
 */
#include "recording/RecordingCoordinator.h"

#include "app/CancelAllHotKey.h"
#include "app/PanelTabWatcher.h"
#include "app/SettingsStore.h"
#include "media/VideoWriter.h"
#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "platform/ScreenLookup.h"
#include "recording/Recorder.h"
#include "recording/RecordingAccess.h"
#include "recording/RecordingChrome.h"
#include "recording/RecordingControlBar.h"
#include "recording/RecordingDevices.h"
#include "recording/RecordingHotKeys.h"
#include "recording/RegionSelectView.h"
#include "recording/RegionSelector.h"
#include "support/AppServices.h"
#include "support/TempDefaults.h"
#include "support/TwoMonitors.h"
#include "support/XSession.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Written out as a literal: if the coordinator stored its record under another key, the tests that
// save one first would no longer see it loaded.
const QString settingsKey = QStringLiteral("recording.settings");
const QString panelTabKey = QStringLiteral("panel.tab");
const QString noWindow = QStringLiteral("No window selected yet.");

// Presses a chord on the session's X server, as a user would.
void pressKeys(const char* chord)
{
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper: the
    // calling test runs on to its own checks.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QString::fromLatin1(chord)}));
}

// Waits until the region selector's window holds the keyboard, so that our chords reach it
// and not the hot keys' own grabs.
bool waitForTheSelectorsKeyboardGrab()
{
    return test::waitFor(
        [] {
            QWidget* grabber = QWidget::keyboardGrabber();
            // keyboardGrabber() only names the widget that asked Qt for the keyboard. Asking its
            // window for the grab once more tells whether the X server granted it. The null check
            // covers the polls before any widget has asked.
            return grabber && grabber->window()->windowHandle()->setKeyboardGrabEnabled(true);
        },
        20000);
}

std::optional<QByteArray> storedSettings()
{
    // Raw bytes, not a parsed record: an empty optional tells "nothing stored" apart from
    // "defaults stored", and a comparison shows any rewrite.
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

    // The recorder as the application makes it; a recorder made before goes first (its hot
    // keys with it).
    RecordingCoordinator& make(DeviceCatalog devices = {})
    {
        // Read before devices is moved into the recorder below. A std::function converts to true
        // only when it holds a callable, so the default catalogue gives false.
        listsMicrophones_ = bool(devices.microphones);
        // Assigning straight over the old recorder would build the new one while the old still
        // held its chords, and registering the same chords could then be refused.
        recorder_.reset();
        recorder_ = std::make_unique<Recorder>(Clock::system(), services.preferences, services.telemetry,
                                               services.countdown, std::move(devices));
        // The reference is good until the next make() or the end of the test, whichever comes
        // first.
        return recorder_->coordinator();
    }
    // This accessor and the two below need an earlier make(): recorder_ is null until then.
    RecordingHotKeys& hotKeys() { return recorder_->hotKeys(); }
    RecordingDevices& devices() { return recorder_->devices(); }
    RecordingChrome& chrome() { return recorder_->chrome(); }
    // Refreshes every list as the panels do and waits for the microphones, which are read
    // on the worker, to be published.
    void refreshDevices()
    {
        // The signal belongs to the current recorder's devices, so the spy is made anew for each
        // refresh.
        QSignalSpy microphones(&devices(), &RecordingDevices::availableMicrophonesChanged);
        devices().refreshDevicesInBackground();
        // Without a microphone listing there is no answer to wait for, so the wait is skipped.
        // wait() sees only signals that come after it is called; this works because the worker's
        // answer is delivered by the event loop, not inside the refresh call.
        if (listsMicrophones_) {
            ASSERT_TRUE(microphones.wait(20000)) << "the microphones were never published";
        }
    }

    test::TempDefaults temp;
    test::AppServices services;

private:
    // Declared after temp and services so that it is destroyed before them: it was built from the
    // preferences, telemetry and countdown that services holds.
    std::unique_ptr<Recorder> recorder_;
    // Set by make() for the current recorder, and tells refreshDevices() whether a publication
    // will follow.
    bool listsMicrophones_ = false;
};

} // namespace

TEST_F(RecordingCoordinatorTest, FirstLaunchUsesDefaultsAndStoresNothing)
{
    RecordingCoordinator& coordinator = make();
    EXPECT_EQ(coordinator.settings(), RecordingSettings{});
    // Building the recorder must leave the store untouched; later tests rely on an absent record
    // meaning that nobody has assigned settings yet.
    EXPECT_FALSE(storedSettings().has_value());

    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_FALSE(coordinator.isPaused());
    EXPECT_EQ(coordinator.elapsed(), 0.0);
    EXPECT_EQ(coordinator.elapsedText(), "00:00");
    EXPECT_EQ(coordinator.micLevel(), 0.0);
    EXPECT_TRUE(coordinator.lastOutputURL().isEmpty());
    EXPECT_EQ(coordinator.clickCount(), 0);
    EXPECT_TRUE(coordinator.access().screenRecordingGranted()); // the session's X server has MIT-SHM
    EXPECT_EQ(coordinator.statusMessage(), "Ready");
    EXPECT_EQ(RecordingCoordinator::idleStatus(), "Ready");
    // No refresh has been asked for, so nothing has filled the lists.
    EXPECT_TRUE(devices().availableDisplays().isEmpty());
    EXPECT_TRUE(devices().availableWindows().isEmpty());
    EXPECT_EQ(coordinator.regionBorder(), std::nullopt);
}

TEST_F(RecordingCoordinatorTest, HotKeysLoadTheirDefaultsAndRegister)
{
    // The returned reference is not needed here; hotKeys() goes through the recorder that make()
    // keeps.
    make();
    EXPECT_EQ(hotKeys().recordHotKey().keyCode, MacKeyCodes::Keys::R);
    // Carbon's modifier bits: cmdKey 0x100 plus optionKey 0x800 gives 0x900, which this platform
    // shows as Ctrl+Alt.
    EXPECT_EQ(hotKeys().recordHotKey().carbonModifiers, 0x900u);
    EXPECT_EQ(hotKeys().recordHotKey().display, "Ctrl+Alt+R");
    EXPECT_EQ(hotKeys().hotKey().hotKeyId().number, 1u);
    EXPECT_TRUE(hotKeys().isRecordHotKeyRegistered());

    // Each row holds the mode, its key, the text shown and the hot key's id number. The ids 11 to
    // 13 stay clear of the record key's 1, so the four keys can be told apart.
    const std::tuple<CaptureMode, quint32, const char*, quint32> modes[] = {
        {CaptureMode::display, MacKeyCodes::Keys::Digit1, "Ctrl+Alt+1", 11},
        {CaptureMode::region, MacKeyCodes::Keys::Digit2, "Ctrl+Alt+2", 12},
        {CaptureMode::window, MacKeyCodes::Keys::Digit3, "Ctrl+Alt+3", 13},
    };
    ASSERT_EQ(hotKeys().modeHotKeys().size(), 3u);
    for (const auto& [mode, keyCode, display, number] : modes) {
        SCOPED_TRACE(display);
        const HotKeyCombo& combo = hotKeys().modeHotKeys().at(mode);
        EXPECT_EQ(combo.keyCode, keyCode);
        EXPECT_EQ(combo.carbonModifiers, 0x900u);
        EXPECT_EQ(combo.display, QLatin1String(display));
        // Nothing is stored for the modes, so the combo in use has to be the default itself.
        EXPECT_EQ(hotKeys().defaultModeHotKey(mode), combo);
        EXPECT_EQ(hotKeys().modeHotKeySet().key(mode)->hotKeyId().number, number);
        // The action id is also the name a combo is saved under: for display mode it is
        // "record.mode.display", which UpdateModeHotKeyPublishesTheSetsCombos loads back.
        EXPECT_EQ(hotKeys().modeHotKeySet().actionId(mode), "record.mode." + rawValue(mode));
        EXPECT_TRUE(hotKeys().isModeHotKeyRegistered(mode));
    }
    const QList<HotKeyCombo> all = hotKeys().allRecordHotKeys();
    // The record key plus the three mode keys, with the record key in front.
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.first(), hotKeys().recordHotKey());
}

TEST_F(RecordingCoordinatorTest, AStoredRecordIsLoadedWithoutBeingWrittenBack)
{
    RecordingSettings stored;
    stored.captureMode = CaptureMode::region;
    stored.regionRect = QRectF(10, 20, 300, 200);
    SettingsStore::save(stored, settingsKey, UserDefaults::standard());
    // Taken before the recorder exists, so that a launch which wrote the same settings back in
    // another form would show as a difference. The dereference relies on the save just above.
    const QByteArray bytes = *storedSettings();

    RecordingCoordinator& coordinator = make();
    EXPECT_EQ(coordinator.settings(), stored);
    EXPECT_EQ(storedSettings(), bytes);
    // Loading is not an assignment: the border waits for the first one.
    EXPECT_EQ(coordinator.regionBorder(), std::nullopt);
}

TEST_F(RecordingCoordinatorTest, AnUnreadableRecordGivesTheDefaultsUntilTheNextAssignment)
{
    // The text is valid JSON, but "fullScreen" is none of the three capture modes that have a hot
    // key. The record is given up as a whole; no field that could be read by itself is kept.
    UserDefaults::standard().set(settingsKey,
                                 QByteArray(R"({"zoom":{"zoomFactor":3,"inactivityTimeout":1,"moveThreshold":0.1,)"
                                            R"("centerDeadzone":0.1,"zoomOmega":1,"panOmega":1},"compositor":{},)"
                                            R"("audioSource":"none","captureMode":"fullScreen"})"));
    RecordingCoordinator& coordinator = make();
    EXPECT_EQ(coordinator.settings(), RecordingSettings{}); // the stored zoom is not used either

    // Settings change as whole records: copy the current ones, alter a field and hand the copy to
    // setSettings(), which publishes and stores it. Here that writes over the unreadable bytes.
    RecordingSettings next = coordinator.settings();
    next.audioSource = AudioSource::microphone;
    coordinator.setSettings(next);
    EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}, UserDefaults::standard()), next);
}

TEST_F(RecordingCoordinatorTest, EveryAssignmentPublishesAndStores)
{
    RecordingCoordinator& coordinator = make();
    // Both spies are made after make(), so nothing emitted while the recorder was being built is
    // counted.
    QSignalSpy changed(&coordinator, &RecordingCoordinator::settingsChanged);
    QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);

    RecordingSettings next = coordinator.settings();
    next.displayID = 7;
    coordinator.setSettings(next);
    coordinator.setSettings(next); // unchanged, stored all the same

    // Two assignments give two signals and two writes, although the second changed nothing. A
    // listener therefore cannot take settingsChanged as proof that some value differs.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}, UserDefaults::standard()), next);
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
    // Three assignments but two changes: none to the rectangle on entering region mode, and back
    // to none on leaving it. The first assignment only stored a rectangle in display mode, where
    // the border was and stayed absent.
    EXPECT_EQ(borderChanged.count(), 2);
}

TEST_F(RecordingCoordinatorTest, ClearingAbsentRegionWritesNothing)
{
    RecordingCoordinator& coordinator = make();
    QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);
    // Both calls have to notice that there is no region and leave the store alone, unlike
    // setSettings(), which writes even an equal record. Otherwise a cancel on first launch would
    // store the defaults.
    coordinator.clearRegionSelection();
    coordinator.cancelActiveModes();
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(storedSettings().has_value());
}

TEST_F(RecordingCoordinatorTest, CancelAndClearForgetTheStoredRegion)
{
    for (const bool viaCancel : {false, true}) {
        // The second pass starts from what the first one stored, a record in region mode without a
        // region, so the rectangle has to be set again before it can be cleared.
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
        // Only the rectangle is dropped. The border disappears because there is nothing to
        // outline, not because the mode changed.
        EXPECT_EQ(coordinator.settings().captureMode, CaptureMode::region);
        EXPECT_EQ(coordinator.regionBorder(), std::nullopt);
        EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}, UserDefaults::standard()).regionRect,
                  std::nullopt);
        EXPECT_FALSE(coordinator.isRecording());
    }
}

TEST_F(RecordingCoordinatorTest, ToggleStartsAndStopsARecording)
{
    RecordingCoordinator& coordinator = make();
    // Answers an alert at once by calling done, so that a message cannot hold up the test waiting
    // for someone to dismiss it.
    coordinator.setAlertPresenter([](const QString&, const QString&, std::function<void()> done) { done(); });
    QSignalSpy recording(&coordinator, &RecordingCoordinator::isRecordingChanged);
    coordinator.toggle();
    // The writer is made off the main thread: the recording runs once it is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }, 20000))
        << coordinator.statusMessage().toStdString();
    EXPECT_EQ(recording.count(), 1);
    // Some frames reach the writer before the stop.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The pipeline may have no writer at the moment of a poll, so the pointer is fetched
            // and checked each time.
            const VideoWriter* writer = coordinator.pipeline().writer();
            return writer && writer->videoFramesWritten() >= 3;
        },
        20000));
    coordinator.toggle();
    // Checked without a wait: toggle() ends the recording state before it returns, and the rest of
    // the work goes on under isFinishing().
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_EQ(recording.count(), 2);
    // Waiting here keeps the recorder from being destroyed while it is still finishing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.isFinishing(); }, 20000));
}

TEST_F(RecordingCoordinatorTest, ActivateShowsTheRecordTabAndStoresTheMode)
{
    RecordingCoordinator& coordinator = make();
    // The order matters for the checks after the loop: the window pass leaves its status message,
    // and the region pass leaves the selector open.
    for (const CaptureMode mode : {CaptureMode::window, CaptureMode::region}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        // Put back on the capture tab in each pass, so that "record" in the store can only come
        // from activate().
        services.preferences.panelTab().setTab(PanelTab::capture);
        coordinator.activate(mode);
        EXPECT_EQ(UserDefaults::standard().string(panelTabKey), "record");
        EXPECT_EQ(coordinator.settings().captureMode, mode);
        EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}, UserDefaults::standard()).captureMode, mode);
        EXPECT_FALSE(coordinator.isRecording());
    }
    // No window listed in this build's catalogue; no stored region opens the selector, and
    // cancelling it starts nothing.
    EXPECT_TRUE(chrome().regionSelector().isActive());
    chrome().regionSelector().cancel();
    EXPECT_FALSE(coordinator.isRecording());
    // This message dates from the window pass; neither opening the selector nor cancelling it
    // replaced it.
    EXPECT_EQ(coordinator.statusMessage(), noWindow);
    // Display mode records at once; a mode key during a recording stops it.
    coordinator.setAlertPresenter([](const QString&, const QString&, std::function<void()> done) { done(); });
    coordinator.activate(CaptureMode::display);
    EXPECT_EQ(coordinator.settings().captureMode, CaptureMode::display);
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }, 20000));
    coordinator.activate(CaptureMode::window);
    EXPECT_FALSE(coordinator.isRecording());
    // During a recording the key serves only as a stop: the window mode it names is not taken
    // over, and display stays stored.
    EXPECT_EQ(coordinator.settings().captureMode, CaptureMode::display);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.isFinishing(); }, 20000));
}

TEST_F(RecordingCoordinatorTest, RecordHotKeyShowsTheRecordTabThenToggles)
{
    RecordingCoordinator& coordinator = make();
    services.preferences.panelTab().setTab(PanelTab::capture);
    pressKeys("ctrl+alt+r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }, 20000));
    EXPECT_EQ(UserDefaults::standard().string(panelTabKey), "record");
    // Ends the recording here, so that it does not run on into the fixture's teardown.
    coordinator.discard();
}

TEST_F(RecordingCoordinatorTest, ModeHotKeyActivatesItsMode)
{
    RecordingCoordinator& coordinator = make();
    services.preferences.panelTab().setTab(PanelTab::capture);
    pressKeys("ctrl+alt+3");
    // Window mode with no window chosen starts no recording, so the mode itself is what to wait
    // for. Without a time given, Qt waits up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.settings().captureMode == CaptureMode::window; }));
    EXPECT_EQ(UserDefaults::standard().string(panelTabKey), "record");
    EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}, UserDefaults::standard()).captureMode,
              CaptureMode::window);
}

TEST_F(RecordingCoordinatorTest, UpdateRecordHotKeyStoresANewComboAndFiresOnIt)
{
    RecordingCoordinator& coordinator = make();
    QSignalSpy changed(&hotKeys(), &RecordingHotKeys::recordHotKeyChanged);
    // Option and Command of the Mac mask are the modifiers shown as Ctrl+Alt here, which is why
    // the chord pressed below is ctrl+alt+l.
    const HotKeyCombo combo = HotKeyCombo::make(MacKeyCodes::Keys::L, HotKeyCombo::optionCommandMask);
    ASSERT_TRUE(hotKeys().updateRecordHotKey(combo));
    EXPECT_EQ(hotKeys().recordHotKey(), combo);
    EXPECT_EQ(changed.count(), 1);
    // The second argument is what load() falls back on. It is Ctrl+Alt+R, so getting the L combo
    // back shows that it was read from the store.
    EXPECT_EQ(
        HotKeyCombo::load(QStringLiteral("record"), RecordingHotKeys::defaultRecordHotKey(), UserDefaults::standard()),
        combo);
    // The stored number is the Mac virtual key code, 0x25 or 37 for L, and not an X keycode or
    // keysym.
    EXPECT_EQ(UserDefaults::standard().integer(QStringLiteral("hotkey.record.keyCode")), 37);

    pressKeys("ctrl+alt+l");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }, 20000));
    coordinator.discard();
}

TEST_F(RecordingCoordinatorTest, ATakenComboIsRefusedAndTheOldKeyKeepsWorking)
{
    RecordingCoordinator& coordinator = make();
    GlobalShortcuts otherProgram; // a connection of its own, like another application
    // The X server refuses a key grab that another client holds, while a client may repeat its
    // own. Only a second connection therefore makes a real conflict, and it has to stay open until
    // the refusals below have been checked.
    const auto taken = otherProgram.add(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask); // Ctrl+Alt+K
    ASSERT_TRUE(taken.has_value());

    QSignalSpy changed(&hotKeys(), &RecordingHotKeys::recordHotKeyChanged);
    EXPECT_FALSE(hotKeys().updateRecordHotKey(HotKeyCombo::make(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask)));
    EXPECT_EQ(hotKeys().recordHotKey().display, "Ctrl+Alt+R");
    EXPECT_EQ(changed.count(), 0);
    // The key is absent altogether: the refused combo was not saved, and the default in use is
    // never stored just for being loaded.
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("hotkey.record.keyCode")));
    EXPECT_TRUE(hotKeys().isRecordHotKeyRegistered());

    // The mode keys keep the same rule: a refusal leaves both the old combo and its registration
    // in place.
    EXPECT_FALSE(hotKeys().updateModeHotKey(HotKeyCombo::make(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask),
                                            CaptureMode::region));
    EXPECT_EQ(hotKeys().modeHotKeys().at(CaptureMode::region).display, "Ctrl+Alt+2");
    EXPECT_TRUE(hotKeys().isModeHotKeyRegistered(CaptureMode::region));

    // The registered flag is only the recorder's own account; pressing the chord shows that the
    // old grab outlived the refused attempt.
    pressKeys("ctrl+alt+r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }, 20000));
    coordinator.discard();
}

TEST_F(RecordingCoordinatorTest, UpdateModeHotKeyPublishesTheSetsCombos)
{
    make();
    QSignalSpy changed(&hotKeys(), &RecordingHotKeys::modeHotKeysChanged);
    const HotKeyCombo combo = HotKeyCombo::make(MacKeyCodes::Keys::Digit7, HotKeyCombo::optionCommandMask);
    ASSERT_TRUE(hotKeys().updateModeHotKey(combo, CaptureMode::display));
    EXPECT_EQ(hotKeys().modeHotKeys().at(CaptureMode::display), combo);
    EXPECT_EQ(changed.count(), 1);
    // The fallback is the Ctrl+Alt+1 default, so a match with the Digit7 combo can only come from
    // the store.
    EXPECT_EQ(HotKeyCombo::load(QStringLiteral("record.mode.display"), HotKeyCombo::recordDisplayDefault(),
                                UserDefaults::standard()),
              combo);
    // The default stays what it was.
    EXPECT_EQ(hotKeys().defaultModeHotKey(CaptureMode::display), HotKeyCombo::recordDisplayDefault());
}

TEST_F(RecordingCoordinatorTest, DisabledHotKeysDoNotFireAndComeBackWithTheirCombos)
{
    RecordingCoordinator& coordinator = make();
    hotKeys().setHotKeyEnabled(false);
    EXPECT_FALSE(hotKeys().isRecordHotKeyRegistered());
    for (const CaptureMode mode : allCaptureModes)
        EXPECT_FALSE(hotKeys().isModeHotKeyRegistered(mode));
    // Disabling gives up the registrations but keeps the combos, and enabling registers from them
    // again.
    EXPECT_EQ(hotKeys().recordHotKey().display, "Ctrl+Alt+R");

    // While disabled, the chord is free for anyone.
    {
        // The block closes this second connection before our keys are enabled again; if it were
        // still open, Ctrl+Alt+R would be found taken.
        GlobalShortcuts otherProgram;
        const auto grabbed = otherProgram.add(MacKeyCodes::Keys::R, HotKeyCombo::optionCommandMask);
        EXPECT_TRUE(grabbed.has_value());
    }

    hotKeys().setHotKeyEnabled(true);
    EXPECT_TRUE(hotKeys().isRecordHotKeyRegistered());
    for (const CaptureMode mode : allCaptureModes)
        EXPECT_TRUE(hotKeys().isModeHotKeyRegistered(mode));
    pressKeys("ctrl+alt+r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.isRecording(); }, 20000));
    coordinator.discard();
}

TEST_F(RecordingCoordinatorTest, IdleControlBarFollowsTabAndDismissal)
{
    make();

    services.preferences.panelTab().setTab(PanelTab::record);
    // False does not mean "hide": on the record tab it shows the bar as long as the user has not
    // dismissed it.
    chrome().syncControlBar(false);
    EXPECT_TRUE(chrome().isIdleControlBarShown());

    chrome().dismissControlBar();
    EXPECT_FALSE(chrome().isIdleControlBarShown());
    chrome().syncControlBar(false); // the end of a screenshot keeps it closed
    EXPECT_FALSE(chrome().isIdleControlBarShown());
    chrome().syncControlBar(true); // the panel opening brings it back
    EXPECT_TRUE(chrome().isIdleControlBarShown());

    services.preferences.panelTab().setTab(PanelTab::capture);
    // Even a sync that lifts a dismissal shows nothing here, as the capture tab has no idle bar.
    chrome().syncControlBar(true);
    EXPECT_FALSE(chrome().isIdleControlBarShown());

    // Written straight into the store, past the tab's own setter. The comparison minds the case,
    // and a value that is not exactly "capture" leaves the bar shown. False is enough here because
    // the earlier sync with true had already lifted the dismissal.
    UserDefaults::standard().set(panelTabKey, QStringLiteral("Capture")); // not "capture"
    chrome().syncControlBar(false);
    EXPECT_TRUE(chrome().isIdleControlBarShown());
}

TEST_F(RecordingCoordinatorTest, RefreshDevicesRepairsStaleIds)
{
    DeviceCatalog catalog;
    catalog.displays = [] { return QList<DisplayInfo>{{41, "A", 1920, 1080}, {42, "B", 2560, 1440}}; };
    catalog.cameras = [] { return QList<CameraInfo>{{"/dev/video2", "USB"}, {"/dev/video4", "Dock"}}; };
    catalog.microphones = [] { return QList<AudioDeviceInfo>{{"mic-a", "Headset"}}; };
    // A listing that answers with no windows is not the same as no listing: this one proves that
    // window 1234 is gone, so its id is cleared. Without a listing the id would be kept.
    catalog.windows = [] { return QList<WindowInfo>{}; };

    RecordingSettings stored;
    stored.displayID = 99;                                  // unplugged display
    stored.cameraDeviceID = QStringLiteral("/dev/video0");  // unplugged camera
    stored.microphoneDeviceID = QStringLiteral("mic-gone"); // unplugged microphone
    stored.windowID = 1234;                                 // window gone
    SettingsStore::save(stored, settingsKey, UserDefaults::standard());

    RecordingCoordinator& coordinator = make(catalog);
    QSignalSpy displays(&devices(), &RecordingDevices::availableDisplaysChanged);
    refreshDevices();

    EXPECT_EQ(displays.count(), 1);
    EXPECT_EQ(devices().availableDisplays().size(), 2);
    EXPECT_EQ(devices().availableCameras().size(), 2);
    EXPECT_EQ(devices().availableMicrophones().size(), 1);
    EXPECT_TRUE(devices().availableWindows().isEmpty());

    // Read only after refreshDevices() has returned: the microphone id is mended when the worker's
    // list is published, and until then it would still be "mic-gone".
    const RecordingSettings& s = coordinator.settings();
    EXPECT_EQ(s.displayID, 41u);                   // the first display
    EXPECT_EQ(s.cameraDeviceID, "/dev/video2");    // the first remaining camera
    EXPECT_EQ(s.microphoneDeviceID, std::nullopt); // the system's default input
    EXPECT_EQ(s.windowID, std::nullopt);           // no window listed
    // The mended ids are stored as well, so the next launch does not begin with the stale ones.
    EXPECT_EQ(SettingsStore::load(settingsKey, RecordingSettings{}, UserDefaults::standard()), s);
}

TEST_F(RecordingCoordinatorTest, RefreshDevicesKeepsListedAndAbsentIds)
{
    DeviceCatalog catalog;
    catalog.displays = [] { return QList<DisplayInfo>{{41, "A", 1920, 1080}, {42, "B", 2560, 1440}}; };
    catalog.cameras = [] { return QList<CameraInfo>{{"/dev/video2", "USB"}}; };
    catalog.microphones = [] { return QList<AudioDeviceInfo>{{"mic-a", "Headset"}}; };
    catalog.windows = [] { return QList<WindowInfo>{{7, "Doc", "Editor"}, {8, "Term", "Shell"}}; };

    RecordingSettings stored;
    // Display 42 and window 8 are second in their lists, so a refresh that simply took the first
    // entry would be caught.
    stored.displayID = 42;
    stored.microphoneDeviceID = QStringLiteral("mic-a");
    stored.windowID = 8;
    SettingsStore::save(stored, settingsKey, UserDefaults::standard()); // no camera chosen

    RecordingCoordinator& coordinator = make(catalog);
    QSignalSpy changed(&coordinator, &RecordingCoordinator::settingsChanged);
    refreshDevices();
    // The camera stays unset although one is listed: an id is replaced only when one was chosen
    // and is no longer there.
    EXPECT_EQ(coordinator.settings(), stored);
    // A refresh with nothing to mend must not assign the settings at all, since every assignment
    // publishes and stores.
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(RecordingCoordinatorTest, ListingsNotInThisBuildLeaveListsAndIdsAlone)
{
    RecordingSettings stored;
    stored.displayID = 99;
    stored.windowID = 5;
    SettingsStore::save(stored, settingsKey, UserDefaults::standard());
    const QByteArray bytes = *storedSettings();

    RecordingCoordinator& coordinator = make(); // no listings
    refreshDevices();
    // With no listing there is nothing to check 99 and 5 against, so they may still be valid and
    // are left as they are.
    EXPECT_EQ(coordinator.settings(), stored);
    EXPECT_EQ(storedSettings(), bytes);
    EXPECT_TRUE(devices().availableDisplays().isEmpty());
}

// With two monitors the countdown before a recording shows on the screen that is recorded:
// the chosen display, or the one holding the centre of the stored region. Only a window
// recording, which has no screen of its own here, counts down under the pointer.
TEST_F(RecordingCoordinatorTest, TheCountdownShowsOnTheRecordedScreen)
{
    VANTREL_REQUIRE_X();
    test::TwoMonitors monitors;
    ASSERT_TRUE(monitors.split());
    QScreen* left = test::TwoMonitors::screenAt(test::TwoMonitors::left);
    QScreen* right = test::TwoMonitors::screenAt(test::TwoMonitors::right);
    const std::optional<quint32> leftID = ScreenLookup::displayID(left);
    const std::optional<quint32> rightID = ScreenLookup::displayID(right);
    // The two ids have to exist and differ, or the cases below could not tell which display was
    // chosen.
    ASSERT_TRUE(leftID && rightID && leftID != rightID);
    // Long enough for the countdown to be still up when its panel is looked at; each case cancels
    // it well before it runs out.
    services.preferences.setCountdownSeconds(10);

    // In each case following the wrong rule would lead to the other monitor: the pointer is away
    // from the recorded screen, and in the window case the stored display is away from the
    // pointer.
    struct Case {
        const char* name;
        CaptureMode mode;
        std::optional<quint32> displayID;
        // The region case spans x 900 to 1300 and y 200 to 500, so its centre is (1100, 350), on
        // the right monitor, while displayID names the left one.
        std::optional<QRectF> region;
        QPoint pointer;
        QRect expected;
    } cases[] = {
        {"the right display, pointer on the left", CaptureMode::display, rightID, std::nullopt, QPoint(300, 500),
         test::TwoMonitors::right},
        {"the left display, pointer on the right", CaptureMode::display, leftID, std::nullopt, QPoint(1500, 500),
         test::TwoMonitors::left},
        {"a region centred on the right", CaptureMode::region, leftID, QRectF(900, 200, 400, 300), QPoint(300, 500),
         test::TwoMonitors::right},
        {"a window, pointer on the right", CaptureMode::window, leftID, std::nullopt, QPoint(1500, 500),
         test::TwoMonitors::right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCoordinator& coordinator = make();
        coordinator.setAlertPresenter([](const QString&, const QString&, std::function<void()> done) { done(); });
        RecordingSettings s = coordinator.settings();
        s.captureMode = c.mode;
        s.displayID = c.displayID;
        s.regionRect = c.region;
        // Window mode needs a chosen window; without one it stops at its status message and no
        // countdown appears.
        s.windowID = 1;
        coordinator.setSettings(s);
        // --sync makes xdotool wait until the pointer has moved, so that toggle() finds it where
        // the case wants it.
        ASSERT_TRUE(
            test::xdotool({"mousemove", "--sync", QString::number(c.pointer.x()), QString::number(c.pointer.y())}));

        coordinator.toggle();
        // No wait is needed: the countdown is up by the time toggle() returns.
        ASSERT_TRUE(services.countdown.isShowing()) << coordinator.statusMessage().toStdString();
        const QWidget* panel = services.countdown.panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(c.expected.contains(panel->geometry().center()))
            << "countdown at " << panel->geometry().center().x() << "," << panel->geometry().center().y();
        // Ends the countdown before a recording can come of it, so that the next case starts with
        // none showing.
        coordinator.cancelActiveModes();
        EXPECT_FALSE(coordinator.isRecording());
    }
}

// The panel's "Select region…" stores the region and nothing else: the capture mode stays.
TEST_F(RecordingCoordinatorTest, SelectingARegionKeepsTheCaptureMode)
{
    VANTREL_REQUIRE_X();
    RecordingCoordinator& coordinator = make();
    // The region stored below would go with region mode, so the test says something only if the
    // mode starts out as another one.
    ASSERT_EQ(coordinator.settings().captureMode, CaptureMode::display);
    coordinator.selectRegion();
    ASSERT_TRUE(chrome().regionSelector().isActive());
    // xdotool's button press goes to whatever window lies under the pointer, so every view has to
    // be on screen before the drag begins.
    for (RegionSelectView* view : chrome().regionSelector().views())
        ASSERT_TRUE(test::waitFor([view] { return view->window()->windowHandle()->isExposed(); }, 20000));
    // The press at (200, 150) and the release at (500, 300) span 300 by 150, the rectangle
    // expected below. The stop at (350, 220) gives the drag a step in between.
    ASSERT_TRUE(test::xdotool({"mousemove", "--sync", "200", "150", "mousedown", "1", "mousemove", "350", "220",
                               "mousemove", "500", "300", "mouseup", "1"}));
    ASSERT_TRUE(test::waitFor([&] { return coordinator.settings().regionRect.has_value(); }, 20000));
    EXPECT_EQ(*coordinator.settings().regionRect, QRectF(200, 150, 300, 150));
    EXPECT_EQ(coordinator.settings().captureMode, CaptureMode::display);
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_FALSE(coordinator.isStarting());
}

// The region selector holds the keyboard, which keeps the X server from giving any global
// chord to its grab: cancel-all pressed there still reaches its hot key and, wired as the
// application wires it, ends the selection without a region.
TEST_F(RecordingCoordinatorTest, CancelAllPressedIntoTheRegionSelectorEndsIt)
{
    VANTREL_REQUIRE_X();
    RecordingCoordinator& coordinator = make();
    // Nothing is stored for this key, so it registers its default, Ctrl+Alt+0, the chord pressed
    // below.
    CancelAllHotKey cancelAll{UserDefaults::standard()};
    cancelAll.onFire = [&] { coordinator.cancelActiveModes(); };
    ASSERT_TRUE(cancelAll.isRegistered());

    coordinator.selectRegion();
    RegionSelector& selector = chrome().regionSelector();
    ASSERT_TRUE(selector.isActive());
    for (RegionSelectView* view : selector.views())
        ASSERT_TRUE(test::waitFor([view] { return view->window()->windowHandle()->isExposed(); }, 20000));
    // Pressed any earlier, the chord could still go to the hot key's own grab, and the way through
    // the selector would not be tested.
    ASSERT_TRUE(waitForTheSelectorsKeyboardGrab()) << "the selector never held the keyboard";

    pressKeys("ctrl+alt+0");
    EXPECT_TRUE(test::waitFor([&] { return !selector.isActive(); }, 20000)) << "cancel-all left the selector open";
    EXPECT_EQ(coordinator.settings().regionRect, std::nullopt);
    EXPECT_FALSE(coordinator.isStarting());
}

// A chord of ours on Escape (here cancel-all on Ctrl+Alt+Escape) pressed into the region
// selector reaches its hot key; only the plain key is the selector's own cancel.
TEST_F(RecordingCoordinatorTest, AChordOnEscapePressedIntoTheRegionSelectorReachesItsHotKey)
{
    VANTREL_REQUIRE_X();
    // Saved before the hot key object is made, so that it registers this chord instead of its
    // default.
    HotKeyCombo::make(MacKeyCodes::Keys::Escape, HotKeyCombo::optionCommandMask)
        .save(CancelAllHotKey::actionId(), UserDefaults::standard());
    RecordingCoordinator& coordinator = make();
    CancelAllHotKey cancelAll{UserDefaults::standard()};
    int fired = 0;
    cancelAll.onFire = [&] {
        ++fired;
        coordinator.cancelActiveModes();
    };
    ASSERT_TRUE(cancelAll.isRegistered());

    coordinator.selectRegion();
    RegionSelector& selector = chrome().regionSelector();
    ASSERT_TRUE(selector.isActive());
    ASSERT_TRUE(waitForTheSelectorsKeyboardGrab()) << "the selector never held the keyboard";

    pressKeys("ctrl+alt+Escape");
    EXPECT_TRUE(test::waitFor([&] { return !selector.isActive(); }, 20000)) << "the selector stayed open";
    // The closed selector alone proves little, as its own plain Escape would close it too. The
    // counter shows that the chord took the way through cancel-all.
    EXPECT_TRUE(test::waitFor([&] { return fired == 1; }, 20000)) << "the chord never reached cancel-all";
}

// Held down inside the selector's grab, a chord of ours fires once: the server's repeats reach
// the selector as presses too and must not fire it again. (Cancel-all here only counts, so
// the selector stays open through the repeats.)
TEST_F(RecordingCoordinatorTest, AChordHeldDownInTheRegionSelectorFiresOnce)
{
    VANTREL_REQUIRE_X();
    HotKeyCombo::make(MacKeyCodes::Keys::Escape, HotKeyCombo::optionCommandMask)
        .save(CancelAllHotKey::actionId(), UserDefaults::standard());
    RecordingCoordinator& coordinator = make();
    CancelAllHotKey cancelAll{UserDefaults::standard()};
    int fired = 0;
    cancelAll.onFire = [&] { ++fired; };
    ASSERT_TRUE(cancelAll.isRegistered());

    coordinator.selectRegion();
    RegionSelector& selector = chrome().regionSelector();
    ASSERT_TRUE(selector.isActive());
    ASSERT_TRUE(waitForTheSelectorsKeyboardGrab()) << "the selector never held the keyboard";

    // keydown without a keyup leaves the chord held on the X server after xdotool has exited,
    // which is what sets off the auto-repeat.
    ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+Escape")}));
    ASSERT_TRUE(test::waitFor([&] { return fired == 1; }, 20000)) << "the chord never reached cancel-all";
    // Held long enough for the server's auto-repeat (first repeat after 660 ms by default): a
    // deliberate wait, the repeats must come and change nothing.
    QTest::qWait(1500);
    ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+Escape")}));
    // Handles the events already queued, so that a late repeat is counted before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(selector.isActive()) << "a repeat reached the selector as its plain Escape";

    // Let go, the chord counts again at its next press.
    pressKeys("ctrl+alt+Escape");
    EXPECT_TRUE(test::waitFor([&] { return fired == 2; }, 20000)) << "a new press did not reach cancel-all";
    // Cancel-all only counts in this test, so the selector is still open and has to be closed by
    // hand.
    coordinator.cancelActiveModes();
}
