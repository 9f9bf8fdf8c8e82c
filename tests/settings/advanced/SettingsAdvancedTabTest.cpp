/*
 * Drives the Advanced tab through its real buttons and compares the defaults file and the live
 * owners before and after. A typical test seeds the file, calls build() to make the owners over
 * it, changes them, then calls open() and answers the confirmation. That order matters, because
 * the owners start from what the file holds and the tab gets pointers to owners that must already
 * exist. Tests that loop over several cases call TearDown() themselves between cases, yet the
 * defaults file lives as long as the fixture, so stored values carry over. One plain test needs no
 * fixture and pins the default values themselves.
 */
#include "AdvancedTabFixture.h"

#include "app/AppPreferences.h"
#include "app/HotKeyCombo.h"
#include "app/SettingsStore.h"
#include "export/ExportOptions.h"
#include "platform/MacKeyCodes.h"
#include "recording/settings/RecordingSettings.h"
#include "screenshots/ScreenshotSettings.h"
#include "services/update/Updater.h"
#include "tray/engine/TrayPersistence.h"

#include <QDir>
#include <QLabel>

#include <nlohmann/json.hpp>

#include <array>
#include <utility>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;
using Target = HotKeysModel::Target;

namespace {

// Shared by the chords these tests assign, so two of them differ by key alone.
constexpr quint32 kCtrlAlt = HotKeyCombo::optionCommandMask;

// Gives the bytes a settings value should have in the file. The comparison is byte for byte, so
// both details count: ordered_json keeps keys in the order they were inserted, where plain json
// would sort them, and dump() without an indent adds no whitespace.
template <class T> QByteArray compactJson(const T& value)
{
    return QByteArray::fromStdString(nlohmann::ordered_json(value).dump());
}

// Ten chords no target has by default, one per target in the order of allTargets().
std::array<HotKeyCombo, 10> otherChords()
{
    namespace K = MacKeyCodes::Keys;
    // The keys must stay distinct, since the modifiers are the same for all ten. A repeated key
    // would offer one target a chord that another already holds, and the setup loop of the reset
    // test would stop there. Y is kept out of the list and serves as the changed chord in the
    // cancel test.
    const std::array<quint32, 10> keys{K::D, K::F, K::G, K::H, K::J, K::K, K::L, K::B, K::N, K::M};
    std::array<HotKeyCombo, 10> chords;
    for (std::size_t i = 0; i < keys.size(); ++i)
        chords[i] = HotKeyCombo::make(keys[i], kCtrlAlt);
    return chords;
}

// What the other parts of the application keep in the same file, which reset all leaves alone.
const std::vector<std::pair<QString, DefaultsValue>>& untouchedValues()
{
    // Built once and returned by reference, so the loop that seeds the file and the loop that
    // checks it after the reset read the same pairs.
    static const std::vector<std::pair<QString, DefaultsValue>> values{
        {QStringLiteral("onboarding.completed"), true},
        {QStringLiteral("telemetry.clientID"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
        {QStringLiteral("telemetry.lastVersion"), QStringLiteral("0.9.1")},
        {QStringLiteral("panel.tab"), QStringLiteral("library")},
        {QStringLiteral("settings.tab"), QStringLiteral("advanced")},
        {QStringLiteral("editor.backdrop"), QByteArray(R"({"preset":"paper","padding":0.1})")},
        {QStringLiteral("annotationEmoji"), QStringLiteral("🔥")},
        {QStringLiteral("annotationFontFamily"), QStringLiteral("serif")},
        {QStringLiteral("annotationFontWeight"), QStringLiteral("bold")},
        {QStringLiteral("annotationLineStyle"), QStringLiteral("dashed")},
        {QStringLiteral("annotation.arrowBendCount"), qint64(2)},
    };
    return values;
}

// Moves each field that the defaults test lists to a different value, for example zoomFactor from
// 1.5 to 2.5 and cameraMirrored from true to false. A field left at its default here would still
// look right after a reset that forgot it, so a new setting belongs in this function as well as in
// the defaults test.
RecordingSettings changedRecordingSettings()
{
    RecordingSettings s;
    s.zoom.zoomFactor = 2.5;
    s.zoom.inactivityTimeout = 3.0;
    s.zoom.moveThreshold = 0.05;
    s.zoom.centerDeadzone = 0.1;
    s.zoom.zoomOmega = 4.0;
    s.zoom.panOmega = 5.0;
    s.compositor.backgroundEnabled = false;
    s.compositor.backgroundPreset = BackgroundPreset::paper;
    s.compositor.paddingFraction = 0.1;
    s.compositor.cornerRadiusFraction = 0.05;
    s.compositor.shadowOpacity = 0.2;
    s.compositor.shadowBlurFraction = 0.05;
    s.compositor.shadowDropFraction = 0.03;
    s.compositor.cursorEnabled = false;
    s.compositor.cursorMagnify = 2.0;
    s.compositor.rippleEnabled = false;
    s.compositor.cameraEnabled = true;
    s.compositor.cameraSize = WebcamSize::large;
    s.compositor.cameraMarginFraction = 0.08;
    s.compositor.cameraCorner = WebcamCorner::topLeading;
    s.compositor.cameraShape = WebcamShape::square;
    s.compositor.cameraMirrored = false;
    s.compositor.keystrokesEnabled = true;
    s.audioSource = AudioSource::both;
    s.captureMode = CaptureMode::region;
    // The display, the region and the window are all filled in although captureMode is region. The
    // reset has to clear the two that are not in use as well.
    s.displayID = 7;
    s.regionRect = QRectF(10, 20, 300, 200);
    s.windowID = 4242;
    s.cameraDeviceID = QStringLiteral("/dev/video3");
    s.microphoneDeviceID = QStringLiteral("alsa_input.usb-mic");
    return s;
}

} // namespace

// Reset all puts the recorder back to its one stored-settings default; that default is the
// list reset all promises, the fields the Record tab does not show included.
TEST(SettingsAdvancedTabDefaults, TheDefaultsResetAllWritesAreTheDocumentedOnes)
{
    // Spelled out as literals on purpose of comparison: the reset test compares with
    // RecordingSettings{}, which follows a changed default without complaint, so this is where
    // such a change shows up. EXPECT_EQ on the fractions is exact, with no tolerance.
    const RecordingSettings r;
    EXPECT_EQ(r.zoom.zoomFactor, 1.5);
    EXPECT_EQ(r.zoom.inactivityTimeout, 1.0);
    EXPECT_EQ(r.zoom.moveThreshold, 0.015);
    EXPECT_EQ(r.zoom.centerDeadzone, 0.02);
    EXPECT_EQ(r.zoom.zoomOmega, 6.5);
    EXPECT_EQ(r.zoom.panOmega, 8.0);
    const CompositorConfig& c = r.compositor;
    EXPECT_TRUE(c.backgroundEnabled);
    EXPECT_EQ(c.backgroundPreset, BackgroundPreset::midnight);
    EXPECT_EQ(c.paddingFraction, 0.055);
    EXPECT_EQ(c.cornerRadiusFraction, 0.02);
    EXPECT_EQ(c.shadowOpacity, 0.55);
    EXPECT_EQ(c.shadowBlurFraction, 0.022);
    EXPECT_EQ(c.shadowDropFraction, 0.012);
    EXPECT_TRUE(c.cursorEnabled);
    EXPECT_EQ(c.cursorMagnify, 1.4);
    EXPECT_TRUE(c.rippleEnabled);
    EXPECT_FALSE(c.cameraEnabled);
    EXPECT_EQ(c.cameraSize, WebcamSize::medium);
    EXPECT_EQ(c.cameraMarginFraction, 0.03);
    EXPECT_EQ(c.cameraCorner, WebcamCorner::bottomTrailing);
    EXPECT_EQ(c.cameraShape, WebcamShape::circle);
    EXPECT_TRUE(c.cameraMirrored);
    EXPECT_FALSE(c.keystrokesEnabled);
    EXPECT_EQ(r.audioSource, AudioSource::system);
    EXPECT_EQ(r.captureMode, CaptureMode::display);
    EXPECT_FALSE(r.displayID);
    EXPECT_FALSE(r.regionRect);
    EXPECT_FALSE(r.windowID);
    EXPECT_FALSE(r.cameraDeviceID);
    EXPECT_FALSE(r.microphoneDeviceID);

    const ScreenshotSettings s;
    EXPECT_EQ(s.mode, ScreenshotMode::region);
    EXPECT_EQ(s.format, ImageFormat::png);
    EXPECT_TRUE(s.copyToClipboard);
    EXPECT_FALSE(s.showsCursor);
    EXPECT_EQ(s.quality, 0.9);

    // The export defaults are pinned here because the reset test only checks that the file holds
    // whatever ExportOptions{} serializes to.
    const ExportOptions e;
    EXPECT_EQ(e.format, ExportFormat::mp4);
    EXPECT_EQ(e.resolution, ExportResolution::original);
    EXPECT_EQ(e.aspect, ExportAspect::original);
    EXPECT_EQ(e.audio, ExportAudio::keep);
    EXPECT_EQ(e.gifFPS, 15);
    EXPECT_EQ(e.gifMaxWidth, 720);
    EXPECT_TRUE(e.gifLoopForever);
}

// Moves the settings off their defaults, resets through the dialog, then checks the result from
// two sides. The file and the owners are checked separately because an owner could publish a
// default that it never stored, or store one while still publishing the old value.
TEST_F(AdvancedTabTest, ResetPutsEveryOwnerBackToItsDefault)
{
    build();
    // Every value reset all owns, away from its default.
    AppPreferences& prefs = services->preferences;
    ASSERT_TRUE(QDir().mkpath(homePath("videos")));
    ASSERT_TRUE(QDir().mkpath(homePath("shots")));
    prefs.setVideoDirectory(homePath("videos"));
    prefs.setScreenshotDirectory(homePath("shots"));
    prefs.setCountdownSeconds(5);
    prefs.setScreenshotDelaySeconds(3);
    prefs.setOpenEditorAfterRecording(false);
    coordinator->setSettings(changedRecordingSettings());
    // The values are positional, against the defaults region, png, true, false and 0.9. A field
    // inserted in the middle of the struct would shift them.
    screenshot->setSettings({ScreenshotMode::window, ImageFormat::jpeg, false, true, 0.6});
    // The fixture has no live owner for export options, so they are saved straight into the file,
    // and after the reset only the file is checked for them.
    SettingsStore::save(ExportOptions{ExportFormat::gif, ExportResolution::p720, ExportAspect::r1x1, ExportAudio::mute,
                                      20, 1080, false},
                        QString::fromLatin1(ExportOptions::storageKey), defaults());
    const auto targets = HotKeysModel::allTargets();
    const auto chords = otherChords();
    // Pairs targets and chords by index, so otherChords() must hold at least as many chords as
    // allTargets() has targets.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // The outcome of apply() is read back through combo(), and the model's warning goes into
        // the failure message. Stopping at the first refusal keeps the later checks from passing
        // on a hot key that never left its default.
        hotKeys->apply(chords[i], targets[i]);
        ASSERT_EQ(hotKeys->combo(targets[i]), chords[i])
            << targets[i].actionId().toStdString() << " " << hotKeys->warning().value_or(QString()).toStdString();
    }
    // Leaves a warning standing for the reset to clear. The loop gave chords[1] to targets[1], so
    // targets[0] now asks for a chord that is taken.
    hotKeys->apply(chords[1], targets[0]); // held by another action: a warning
    ASSERT_TRUE(hotKeys->warning());

    open();
    ASSERT_TRUE(answerReset("resetConfirmButton"));

    // What the file holds afterwards, key by key (none: the key is absent).
    const std::vector<std::pair<QString, std::optional<DefaultsValue>>> stored{
        {QString::fromLatin1(AppPreferences::videoDirectoryKey), std::nullopt},
        {QString::fromLatin1(AppPreferences::screenshotDirectoryKey), std::nullopt},
        {QString::fromLatin1(AppPreferences::countdownSecondsKey), qint64(0)},
        {QString::fromLatin1(AppPreferences::screenshotDelaySecondsKey), qint64(0)},
        {QString::fromLatin1(AppPreferences::openEditorAfterRecordingKey), true},
        {RecordingCoordinator::settingsKey(), compactJson(RecordingSettings{})},
        {ScreenshotCoordinator::settingsKey(), compactJson(ScreenshotSettings{})},
        {QString::fromLatin1(ExportOptions::storageKey), compactJson(ExportOptions{})},
    };
    // An absent key and a stored default are different results here. The two folder keys must be
    // gone, while a missing countdown key would fail against the stored 0.
    for (const auto& [key, value] : stored)
        EXPECT_EQ(defaults().object(key), value) << key.toStdString();

    // The owners publish the same values.
    EXPECT_EQ(prefs.videoDirectory(), std::nullopt);
    EXPECT_EQ(prefs.screenshotDirectory(), std::nullopt);
    EXPECT_EQ(prefs.countdownSeconds(), 0);
    EXPECT_EQ(prefs.screenshotDelaySeconds(), 0);
    EXPECT_TRUE(prefs.openEditorAfterRecording());
    EXPECT_EQ(coordinator->settings(), RecordingSettings{});
    EXPECT_EQ(screenshot->settings(), ScreenshotSettings{});

    // Every hot key has its default, stored, registered, and the warning is gone.
    const HotKeyCombo nowhere = HotKeyCombo::make(MacKeyCodes::Keys::Q, HotKeyCombo::shiftMask);
    for (const Target& target : targets) {
        SCOPED_TRACE(target.actionId().toStdString());
        EXPECT_EQ(hotKeys->combo(target), hotKeys->defaultCombo(target));
        // Shift+Q is handed to load() as the fallback. With the target's own default in that
        // place, a chord that was never stored would pass unnoticed.
        EXPECT_EQ(HotKeyCombo::load(target.actionId(), nowhere, defaults()), hotKeys->defaultCombo(target));
        EXPECT_TRUE(hotKeys->isRegistered(target));
    }
    EXPECT_EQ(hotKeys->warning(), std::nullopt);
}

TEST_F(AdvancedTabTest, ResetLeavesEverythingElseAlone)
{
    // Seeded before build(), so the owners start over a file that already holds these values, as
    // they would in a used installation.
    for (const auto& [key, value] : untouchedValues())
        defaults().set(key, value);
    build();
    // Launch at login is on, with an entry of the user's own making.
    ASSERT_TRUE(services->preferences.setLaunchAtLogin(true));
    const QString entry = services->loginItem.entryPath();
    // Taken before the reset so that the entry can be compared by content. The status check
    // further down only tells that the login item is still enabled, not that its entry kept the
    // same bytes.
    const std::optional<QByteArray> entryBytes = fileBytes(entry);
    // Needed for the later comparison to mean anything: two missing files would compare equal.
    ASSERT_TRUE(entryBytes);
    // The stitch tray's document, a recording and a screenshot.
    const std::vector<QString> files{TrayPersistence::defaultDirectory() + QStringLiteral("/tray.json"),
                                     homePath("videos/clip.mp4"), homePath("shots/shot.png")};
    // The contents are plain text, not a real tray document, video or image, because only the
    // bytes are compared. Each file is closed when it goes out of scope at the end of its pass, so
    // the data is written out before it is read back.
    for (const QString& path : files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("contents of " + path.toUtf8());
    }
    // Points both preferences at the folders that hold the clip and the shot. The reset drops
    // these preferences, and the files in the folders must outlast that.
    services->preferences.setVideoDirectory(homePath("videos"));
    services->preferences.setScreenshotDirectory(homePath("shots"));

    open();
    ASSERT_TRUE(answerReset("resetConfirmButton"));

    for (const auto& [key, value] : untouchedValues())
        EXPECT_EQ(defaults().object(key), value) << key.toStdString();
    EXPECT_TRUE(services->preferences.launchAtLogin());
    EXPECT_EQ(services->loginItem.status(), LoginItemStatus::enabled);
    EXPECT_EQ(fileBytes(entry), entryBytes);
    // A deleted file reads as no value, which differs from the expected bytes, so this catches
    // removal as well as a rewrite.
    for (const QString& path : files)
        EXPECT_EQ(fileBytes(path), "contents of " + path.toUtf8()) << path.toStdString();
}

// The usage-metrics choice survives reset all, whichever it is and also when never made.
TEST_F(AdvancedTabTest, ResetKeepsTheUsageMetricsChoice)
{
    // Each pair is the stored choice and what should be read back. With nothing stored the choice
    // reads as true, so the last case expects true without any key having been set.
    const std::vector<std::pair<std::optional<bool>, bool>> cases{{false, false}, {true, true}, {std::nullopt, true}};
    for (const auto& [storedChoice, expected] : cases) {
        SCOPED_TRACE(storedChoice ? (*storedChoice ? "on" : "off") : "never chosen");
        // Drops the tab and owners of the previous case before the file changes beneath them. The
        // fixture's pointers are nulled or reset there, so the framework's own call at the end of
        // the test finds nothing left to delete twice.
        TearDown();
        // The previous case's choice is still in the file, precisely because the reset keeps it.
        // Without this removal the third case would run with the stored true of the second.
        defaults().remove(QString::fromLatin1(AppPreferences::sendUsageStatisticsKey));
        if (storedChoice)
            defaults().set(QString::fromLatin1(AppPreferences::sendUsageStatisticsKey), *storedChoice);
        build();
        open();
        ASSERT_TRUE(answerReset("resetConfirmButton"));
        EXPECT_EQ(services->preferences.sendsUsageStatistics(), expected);
        // Reads the choice from the defaults directly, so the stored state is checked besides the
        // one the live owner reports.
        EXPECT_EQ(AppPreferences::usageStatisticsEnabled(defaults()), expected);
    }
}

TEST_F(AdvancedTabTest, CancelChangesNothing)
{
    build();
    services->preferences.setCountdownSeconds(10);
    services->preferences.setSendsUsageStatistics(false);
    screenshot->setSettings({ScreenshotMode::fullScreen, ImageFormat::heic, false, true, 0.75});
    SettingsStore::save(ExportOptions{ExportFormat::mov, ExportResolution::p1080, ExportAspect::r16x9,
                                      ExportAudio::keep, 10, 480, true},
                        QString::fromLatin1(ExportOptions::storageKey), defaults());
    hotKeys->apply(HotKeyCombo::make(MacKeyCodes::Keys::Y, kCtrlAlt), Target::forRecord());
    // Taken after the last setup change and before the tab opens, so the comparison covers opening
    // the tab as well as cancelling the dialog.
    const std::optional<QByteArray> before = fileBytes(temp.filePath());
    ASSERT_TRUE(before);

    open();
    ASSERT_TRUE(answerReset("resetCancelButton"));
    EXPECT_EQ(fileBytes(temp.filePath()), before);
    // The file alone would not show an owner that had changed in memory without storing it, so two
    // live values are checked too.
    EXPECT_EQ(hotKeys->combo(Target::forRecord()), HotKeyCombo::make(MacKeyCodes::Keys::Y, kCtrlAlt));
    EXPECT_EQ(services->preferences.countdownSeconds(), 10);

    // Pressing Escape is the same Cancel.
    part("resetAllButton")->click();
    // answerReset() can only press a button, so the waiting it does is repeated here for the key
    // press. A null result means that no confirmation is up.
    QMessageBox* box = tab->resetConfirmation();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 10000));
    // Window modality blocks the settings window under the dialog but leaves unrelated windows of
    // the application usable.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Reset all settings?");
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->resetConfirmation(); }, 10000));
    EXPECT_EQ(fileBytes(temp.filePath()), before);
}

// Opening the tab, looking at it and leaving it stores nothing, whatever the file holds.
TEST_F(AdvancedTabTest, LookingWritesNothing)
{
    // The second case holds values outside the choices on offer, such as a countdown of 7 or a
    // width of 500. A control that snapped to its nearest choice and stored it would change the
    // file. The screenshot entry has only a quality, so saving it again with its other fields
    // would show up too.
    const std::vector<std::pair<const char*, std::vector<std::pair<QString, DefaultsValue>>>> cases{
        {"nothing stored", {}},
        {"values off the lists",
         {{QString::fromLatin1(AppPreferences::countdownSecondsKey), qint64(7)},
          {QString::fromLatin1(AppPreferences::sendUsageStatisticsKey), false},
          {ScreenshotCoordinator::settingsKey(), QByteArray(R"({"quality":0.93})")},
          {QString::fromLatin1(ExportOptions::storageKey),
           QByteArray(R"({"format":"gif","resolution":"original","aspect":"original","audio":"keep",)"
                      R"("gifFPS":25,"gifMaxWidth":500,"gifLoopForever":true})")},
          {QStringLiteral("settings.tab"), QStringLiteral("nowhere")}}},
    };
    // The order of the cases matters: nothing removes the keys that a case sets, so the empty one
    // has to come first.
    for (const auto& [name, values] : cases) {
        SCOPED_TRACE(name);
        TearDown();
        for (const auto& [key, value] : values)
            defaults().set(key, value);
        build();
        // Taken after build(), so anything the owners store while being made is not blamed on the
        // tab. There may be no file at all in the first case; then there must still be none at the
        // end.
        const std::optional<QByteArray> before = fileBytes(temp.filePath());

        open();
        QCoreApplication::processEvents();
        tab->hide();
        tab->show();
        // Deletes the window and runs the event loop once more, so a write made on destruction or
        // queued by it lands before the comparison.
        close();
        EXPECT_EQ(fileBytes(temp.filePath()), before);
    }
}

TEST_F(AdvancedTabTest, ShowWalkthroughReopensThePermissionWalkthrough)
{
    // Marks the walkthrough as finished before the controller is made. The last check of the test
    // needs this stored true to see whether reopening clears it.
    defaults().set(OnboardingWindowController::completedKey(), true);
    build();
    open();
    QPushButton* show = part("showWalkthroughButton");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->text(), "Show walkthrough…");
    // Establishes that no window exists yet, so the one found afterwards comes from the click.
    ASSERT_EQ(onboarding->window(), nullptr);

    show->click();
    ASSERT_NE(onboarding->window(), nullptr);
    EXPECT_TRUE(onboarding->window()->isVisible());
    // Reopening it does not undo the finished walkthrough.
    EXPECT_EQ(defaults().boolValue(OnboardingWindowController::completedKey()), true);
}

TEST_F(AdvancedTabTest, TheTabSaysWhatItLeavesAlone)
{
    build();
    open();
    QStringList texts;
    for (const QLabel* label : tab->findChildren<QLabel*>())
        texts << label->text();
    // contains() on a string list matches a whole label, not a part of one, so the wording must be
    // exact. On failure the labels found are printed.
    EXPECT_TRUE(texts.contains("Leaves “Launch at login” and your usage-metrics choice alone and never deletes "
                               "recordings or screenshots."))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Reopen the permission walkthrough."));
    EXPECT_TRUE(texts.contains("Screen Recording & Input Monitoring"));
}

// The Updates row: the running version, and the check only where this build can check.
TEST_F(AdvancedTabTest, TheUpdatesRowFollowsTheUpdateManager)
{
    // With realWithoutFramework the manager is made with no framework; otherwise the fake one
    // answers with canCheck. The first two cases reach the same text and the same disabled button
    // by these different routes.
    struct Case {
        const char* name;
        bool realWithoutFramework;
        bool canCheck;
        const char* subtitle;
        int checksAfterClick;
    };
    const Case cases[] = {
        {"no update framework", true, false, "Update checks are not set up in this build.", 0},
        {"no feed", false, false, "Update checks are not set up in this build.", 0},
        {"a feed", false, true, "This is the newest version we know of.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // A new state for each case starts the count of checks at zero. It must be in place before
        // build(), which hands this pointer to the fake framework.
        framework = std::make_shared<FakeUpdateFramework::State>();
        framework->canCheck = c.canCheck;
        build(c.realWithoutFramework ? std::make_unique<UpdateManager>() : nullptr);
        open();
        auto* subtitle = part<QLabel>("updatesSubtitle");
        QPushButton* check = part("checkUpdatesButton");
        ASSERT_TRUE(subtitle && check);
        EXPECT_EQ(subtitle->text(), c.subtitle);
        EXPECT_EQ(check->isEnabled(), c.canCheck);
        EXPECT_EQ(part<QLabel>("currentVersionLabel")->text(), "v" + UpdateManager::currentVersion());
        // click() does nothing on a disabled button, so the count stays at 0 in the case without a
        // feed and becomes 1 with one. In the first case the fake is not connected to the manager
        // at all.
        check->click();
        EXPECT_EQ(framework->checks, c.checksAfterClick);
        close();
    }
}

TEST_F(AdvancedTabTest, AnUpdateFoundWhileTheTabIsOpenShowsAtOnce)
{
    framework->canCheck = true;
    build();
    open();
    // The fake stores the delegate when the manager calls start(), so this shows that the manager
    // has started its framework. It is dereferenced below.
    ASSERT_NE(framework->delegate, nullptr);
    auto* subtitle = part<QLabel>("updatesSubtitle");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), "This is the newest version we know of.");

    UpdateItem item;
    item.displayVersion = QStringLiteral("9.9.1");
    // Plays the framework's part by reporting an update while the tab is showing. The label
    // fetched earlier must change in place, without the tab being opened again.
    framework->delegate->foundValidUpdate(item);
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle->text() == "Version 9.9.1 is available."; }, 10000))
        << subtitle->text().toStdString();
}

// The application's own update manager: a feed and key given through the environment make
// the check available.
TEST_F(AdvancedTabTest, TheApplicationsUpdateManagerWithAFeedOffersTheCheck)
{
    // Both variables must be set before forApplication() is called, and they are put back when the
    // test body ends, before TearDown() destroys the manager.
    const ScopedVariable feed("VANTREL_UPDATE_FEED_URL", "http://127.0.0.1:9/feed.xml");
    const ScopedVariable key("VANTREL_UPDATE_PUBLIC_KEY", QByteArray(32, 'k').toBase64());
    build(UpdateManager::forApplication(clock, UpdaterHooks{}));
    // Checked on the manager first, so a failure here is told apart from a tab that shows the
    // wrong state.
    ASSERT_TRUE(updates->canCheckForUpdates());
    open();
    EXPECT_EQ(part<QLabel>("updatesSubtitle")->text(), "This is the newest version we know of.");
    EXPECT_TRUE(part("checkUpdatesButton")->isEnabled());
}
