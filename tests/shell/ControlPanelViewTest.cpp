/*
 * Drives the control panel over real application owners and checks it from both sides: presses on
 * the panel must reach the stored settings, and changes made elsewhere must show in the panel.
 * Tests write their stored values first and then call makePanel(), which builds the owners on its
 * first call, so the owners and the panel start from those values. Placement of the popup is
 * checked on its own as plain arithmetic, without a panel. Other tests look at the drawn pixels,
 * and the last two make real recordings and check the status text or the movie's frames. Those
 * need an X session with a working pointer and keyboard, and wait on conditions instead of fixed
 * times.
 */
#include "annotation/screen/AnnotationController.h"
#include "app/AppPreferences.h"
#include "app/CancelAllHotKey.h"
#include "app/widgets/AboutWindow.h"
#include "app/widgets/PanelMenuRow.h"
#include "app/widgets/PanelStyle.h"
#include "app/PanelTabWatcher.h"
#include "shell/ControlPanelView.h"
#include "shell/MenuBarController.h"
#include "shell/ModeTabViews.h"
#include "app/widgets/ModeTilePicker.h"
#include "recording/Recorder.h"
#include "recording/RecordingAccess.h"
#include "recording/RecordingChrome.h"
#include "recording/RecordingControlBar.h"
#include "recording/RecordingControlBarView.h"
#include "recording/RecordingCoordinator.h"
#include "capture/RecordingPipeline.h"
#include "media/VideoWriter.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "settings/SettingsWindowController.h"
#include "support/AppOwners.h"
#include "support/Ffprobe.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// The panel over real owners, each reading and writing a private user-defaults file.
struct PanelFixture : ::testing::Test, test::AppOwners {
    // Members of this struct are destroyed before its AppOwners base. Left to the destructors, the
    // owners would therefore outlive this store, which is why TearDown() resets them by hand.
    test::TempDefaults defaults;
    std::unique_ptr<SettingsWindowController> settingsWindow;
    std::unique_ptr<AboutWindow> aboutWindow;

    // Everything goes while the temporary store is still in place.
    void TearDown() override
    {
        // The windows go before the owners, the reverse of build(). A panel is a local of its
        // test, so it is already gone by now and its references never dangle.
        aboutWindow.reset();
        settingsWindow.reset();
        resetOwners();
    }

    void build()
    {
        // The owners come first, because makePanel() takes a missing coordinator as the sign that
        // nothing has been built yet.
        buildOwners();
        settingsWindow = std::make_unique<SettingsWindowController>(UserDefaults::standard());
        aboutWindow = std::make_unique<AboutWindow>();
    }

    std::unique_ptr<ControlPanelView> makePanel()
    {
        // Builds on the first call only, so a test may make a panel without calling build(). Until
        // then the owners, such as coordinator and services, are null and must not be used.
        if (!coordinator)
            build();
        return std::make_unique<ControlPanelView>(*recorder, *annotation, *screenshot, *updates, *cancelAll,
                                                  *settingsWindow, *aboutWindow, services->preferences.panelTab());
    }
};

} // namespace

// One stored value and the tab it must lead to. An empty optional means that the key is not
// written at all, which differs from writing a wrong value.
struct StoredTabCase {
    const char* name;
    std::optional<DefaultsValue> stored;
    bool showsCapture;
};

// GoogleTest calls this to print a parameter; without it, a failure would show the struct as raw
// bytes.
void PrintTo(const StoredTabCase& c, std::ostream* os)
{
    *os << c.name;
}

class PanelStoredTab : public PanelFixture, public ::testing::WithParamInterface<StoredTabCase> {};

TEST_P(PanelStoredTab, OnlyTheExactTextCaptureShowsTheCaptureTab)
{
    const StoredTabCase& c = GetParam();
    // Has to come before makePanel(), as the panel chooses its first tab from what is stored.
    if (c.stored)
        defaults.defaults().set(QStringLiteral("panel.tab"), *c.stored);
    auto panel = makePanel();
    // Four views of one choice: the effective tab, the content on show and the two segments. They
    // are compared with the same flag, so a panel that shows one tab but marks the other fails.
    EXPECT_EQ(panel->effectiveTab() == PanelTab::capture, c.showsCapture);
    EXPECT_EQ(panel->currentTabContent() == panel->captureTabContent(), c.showsCapture);
    EXPECT_EQ(panel->captureSegment()->isChecked(), c.showsCapture);
    EXPECT_EQ(panel->recordSegment()->isChecked(), !c.showsCapture);
}

// The near misses matter most here. "Capture" differs by one capital, and the byte array holds the
// very letters of "capture" but is data, not text. Both must fall back to the record tab, as must
// the absent key and the number 1. The case names become part of the test names, so they use
// letters and underscores alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelStoredTab,
    ::testing::Values(StoredTabCase{"absent", std::nullopt, false},
                      StoredTabCase{"record", DefaultsValue(QStringLiteral("record")), false},
                      StoredTabCase{"capture", DefaultsValue(QStringLiteral("capture")), true},
                      StoredTabCase{"capitalised", DefaultsValue(QStringLiteral("Capture")), false},
                      StoredTabCase{"other_text", DefaultsValue(QStringLiteral("settings")), false},
                      StoredTabCase{"data_not_text", DefaultsValue(QByteArray("capture")), false},
                      StoredTabCase{"integer", DefaultsValue(qint64(1)), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelFixture, TabSwitchStoresTheTabAndAHotKeyWriteMovesThePanel)
{
    auto panel = makePanel();
    panel->captureSegment()->click();
    // Read from the store and not from the panel, to prove that the click was saved.
    EXPECT_EQ(defaults.defaults().string(QStringLiteral("panel.tab")), QStringLiteral("capture"));
    EXPECT_EQ(panel->currentTabContent(), panel->captureTabContent());

    // Someone else (a recording hot key) writes the key: the panel follows at once.
    services->preferences.panelTab().setTab(PanelTab::record);
    // No events are processed between the write and this check, so the panel must follow within
    // setTab() itself.
    EXPECT_EQ(panel->currentTabContent(), panel->recordTabContent());
    EXPECT_TRUE(panel->recordSegment()->isChecked());
}

TEST_F(PanelFixture, StatusLineHiddenOnlyForTheIdleStatus)
{
    auto panel = makePanel();
    ASSERT_EQ(coordinator->statusMessage(), RecordingCoordinator::idleStatus());
    // The panel is never shown in this test, so isVisible() would be false for any child.
    // isHidden() tells whether the line was hidden on its own account, and the same holds for the
    // banner and update rows further down.
    EXPECT_TRUE(panel->statusLine()->isHidden());

    // A recording start tells its progress in the status line; the panel shows it.
    defaults.defaults().set(QStringLiteral("prefs.videoDirectory"), DefaultsValue(defaults.dir()));
    // The folder is set first, so that the recording goes into the temporary directory.
    coordinator->toggle();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return coordinator->statusMessage() != RecordingCoordinator::idleStatus(); }, 8000));
    EXPECT_FALSE(panel->statusLine()->isHidden());
    EXPECT_EQ(panel->statusLine()->text(), coordinator->statusMessage());
    (void)QTest::qWaitFor([&] { return coordinator->isRecording(); }, 8000);
    // The recording may or may not have begun by now, as the wait above drops its result. The test
    // goes on until the coordinator is neither recording nor finishing, so that nothing is still
    // being written during TearDown().
    coordinator->discard();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator->isRecording() && !coordinator->isFinishing(); }, 8000));
}

TEST_F(PanelFixture, ScreenAccessBannerFollowsTheProbe)
{
    auto panel = makePanel();
    // Compares the banner with the probe instead of a fixed value, so the test holds on a desktop
    // with screen access and on one without.
    EXPECT_EQ(panel->screenAccessBanner()->isHidden(), coordinator->access().screenRecordingGranted());
    // There is no grant to ask for on this desktop: the button only checks again.
    EXPECT_EQ(panel->screenAccessBanner()->text(), QStringLiteral("Check Screen Access Again"));
}

TEST_F(PanelFixture, HotKeySummaryHasThreeLinesWithTheStoredDisplayTexts)
{
    auto panel = makePanel();
    const QStringList lines = panel->hotKeySummary().split(QLatin1Char('\n'));
    // Stops the test here if a line is missing, since the indexes 0 to 2 below would otherwise run
    // past the list.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Record Ctrl+Alt+R  ·  Capture Ctrl+Alt+S  ·  Annotate Ctrl+Alt+A"));
    EXPECT_EQ(lines[1], QStringLiteral("Cancel every mode Ctrl+Alt+0"));
    EXPECT_EQ(lines[2], QStringLiteral("Change shortcuts in Settings → Shortcuts"));
    // The summary is also the settings row's tooltip, so the two texts must not drift apart.
    EXPECT_EQ(panel->settingsRow()->toolTip(), panel->hotKeySummary());
}

TEST_F(PanelFixture, NoPendingUpdateShowsTheCheckRowNotTheUpdateButton)
{
    auto panel = makePanel();
    // A precondition: with a version pending, the two checks that follow would be about another
    // state.
    ASSERT_FALSE(updates->pendingVersion().has_value());
    EXPECT_TRUE(panel->updateButton()->isHidden());
    EXPECT_FALSE(panel->checkForUpdatesRow()->isHidden());
    // Update checks are not part of this version: the row says so instead of pretending.
    EXPECT_FALSE(panel->checkForUpdatesRow()->isEnabled());
}

TEST_F(PanelFixture, QuitRowAsksToQuit)
{
    auto panel = makePanel();
    QSignalSpy quit(panel.get(), &ControlPanelView::quitRequested);
    panel->quitRow()->click();
    // The panel only sends the signal, so the test program itself keeps running.
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(PanelFixture, ModeTilesWriteTheStoredModes)
{
    auto panel = makePanel();
    // An unchecked cast: it relies on the record tab's content really being a RecordTabView. The
    // cast for the capture tab below rests on the same footing.
    auto* record = static_cast<RecordTabView*>(panel->recordTabContent());
    // Sends the picker's own signal instead of clicking a tile, so this covers the way from the
    // signal to the stored mode but not the mouse handling. Index 2 must become the window mode.
    emit record->modePicker()->tileClicked(2); // window
    EXPECT_EQ(coordinator->settings().captureMode, CaptureMode::window);
    // The mode must also come back to the picker as its marked tile.
    EXPECT_EQ(record->modePicker()->selection(), 2);
    // Recording works: the record button is never disabled.
    EXPECT_TRUE(record->recordButton()->isEnabled());

    auto* capture = static_cast<CaptureTabView*>(panel->captureTabContent());
    // The tile indexes belong to their own picker: 1 stands for the region here, while the record
    // picker was tried with 2 for the window.
    emit capture->modePicker()->tileClicked(1); // region
    EXPECT_EQ(screenshot->settings().mode, ScreenshotMode::region);
    // Screenshots work: the capture button is there to press while no capture runs.
    EXPECT_TRUE(capture->captureButton()->isEnabled());
}

// An empty icon rectangle means that the tray gave no position, and then the pointer decides. With
// an icon, the pointer is left at its default, and expected is the panel's top left corner.
struct PopupCase {
    const char* name;
    QRect icon;
    QPoint pointer;
    QPoint expected;
};

void PrintTo(const PopupCase& c, std::ostream* os)
{
    *os << c.name;
}

class PanelPopupPosition : public ::testing::TestWithParam<PopupCase> {};

TEST_P(PanelPopupPosition, PlacesThePanelBesideTheIconInsideTheScreen)
{
    const PopupCase& c = GetParam();
    const QRect available(0, 0, 1920, 1080);
    // A static function of its arguments, so no tray, panel or owners are needed. The panel
    // measures 332 by 500 on a screen of 1920 by 1080.
    EXPECT_EQ(MenuBarController::popupPosition(c.icon, c.pointer, QSize(332, 500), available), c.expected);
}

// Half the panel's width is 166 and the gap is 6. For top_right, centring on x 1901 would give
// 1735 and a right edge past 1920, so x becomes 1588; y is the icon's last row 23 plus 6, or 29.
// For bottom_middle there is no room below, so y is 1056 - 6 - 500 = 550. The pointer at y 300
// leaves room, as 306 + 500 = 806; at y 900 it would end at 1406, so the panel goes above, at 394.
INSTANTIATE_TEST_SUITE_P(Cases, PanelPopupPosition,
                         ::testing::Values(
                             // A tray along the top right: below the icon, pushed left to stay on screen.
                             PopupCase{"top_right", QRect(1890, 0, 24, 24), QPoint(), QPoint(1920 - 332, 23 + 6)},
                             // A tray along the bottom: above the icon, centred on it.
                             PopupCase{"bottom_middle", QRect(948, 1056, 24, 24), QPoint(),
                                       QPoint(959 - 166, 1056 - 6 - 500)},
                             // No icon position: under the pointer.
                             PopupCase{"pointer", QRect(), QPoint(500, 300), QPoint(500 - 166, 306)},
                             // No icon position, pointer near the bottom: above the pointer.
                             PopupCase{"pointer_low", QRect(), QPoint(500, 900), QPoint(500 - 166, 900 - 6 - 500)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The header title is light on the dark panel, like the other header texts: its glyphs are
// the brightest pixels of its box, far above the background.
TEST_F(PanelFixture, TheHeaderTitleReadsLightOnTheDarkPanel)
{
    auto panel = makePanel();
    panel->show();
    // Found by its object name, which must stay "panelTitle" for this test.
    auto* title = panel->findChild<QLabel*>(QStringLiteral("panelTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Vantrel"));
    const QImage shot = panel->grab().toImage();
    if (qEnvironmentVariableIsSet("VANTREL_SHOT_DIR"))
        shot.save(qEnvironmentVariable("VANTREL_SHOT_DIR") + QStringLiteral("/control-panel.png"));
    // The label's geometry counts from its parent, while the picture counts from the panel, so the
    // box is shifted by the parent's place in the panel.
    const QRect box = title->geometry().translated(title->parentWidget()->mapTo(panel.get(), QPoint(0, 0)));
    // Both start at the opposite end of the 0 to 255 scale, so the first pixel replaces them.
    int lightest = 0;
    int darkest = 255;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const int l = shot.pixelColor(x, y).lightness();
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    EXPECT_GE(lightest, 200) << "the title's text is not light";
    // Dark glyphs would pull the darkest pixel well under the background's lightness. The 10
    // levels are slack for small differences in drawing.
    EXPECT_GE(darkest, PanelStyle::panelBackground().lightness() - 10) << "the title draws dark glyphs";
}

// The two tabs share the panel's height: switching between them leaves the mode tiles, the
// first controls of both, where they were.
TEST_F(PanelFixture, SwitchingTabsLeavesTheModeTilesInPlace)
{
    auto panel = makePanel();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    // Pending events are run first, so that the layout has settled after the switch. Without a
    // picker the result is (-1, -1).
    const auto tilesTop = [&panel] {
        QCoreApplication::processEvents();
        auto* tiles = panel->currentTabContent()->findChild<ModeTilePicker*>();
        return tiles ? tiles->mapTo(panel.get(), QPoint(0, 0)) : QPoint(-1, -1);
    };
    panel->recordSegment()->click();
    const QPoint onRecord = tilesTop();
    panel->captureSegment()->click();
    EXPECT_EQ(tilesTop(), onRecord);
    // If neither tab had a picker, both positions would be (-1, -1) and the comparison above would
    // pass for nothing. This rules that out.
    EXPECT_NE(onRecord, QPoint(-1, -1));
}

// After a recording with clicks the status line reads "Saved: <file> — <time> · 2 clicks" whole
// at the panel's width: the line breaks before the file's name, so the count stays with it.
TEST_F(PanelFixture, TheSavedStatusKeepsItsClickCountOnTheLineOfTheFile)
{
    defaults.defaults().set(QStringLiteral("prefs.videoDirectory"), DefaultsValue(defaults.dir()));
    // With the editor kept closed after the recording, nothing but the panel reacts to the saved
    // file.
    defaults.defaults().set(QString::fromLatin1(AppPreferences::openEditorAfterRecordingKey), DefaultsValue(false));
    auto panel = makePanel();
    RecordingSettings settings = coordinator->settings();
    settings.audioSource = AudioSource::none;
    coordinator->setSettings(settings);

    QWidget pad;
    // The real clicks below go wherever the pointer is, so it is first put on a window of the
    // test's own.
    ASSERT_TRUE(test::pointerOnOwnWindow(pad));
    coordinator->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->isRecording(); }, 20000))
        << coordinator->statusMessage().toStdString();
    // A recording can be running before the mouse tap is active, and clicks sent in between would
    // be missing from the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->pipeline().isMouseTapActive(); }, 20000));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(test::xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    // Waits for both clicks to be counted before stopping, as they arrive through the X server and
    // not by a direct call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->clickCount() == 2; }, 20000)) << coordinator->clickCount();
    coordinator->stop();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return coordinator->statusMessage().startsWith(QStringLiteral("Saved: ")); }, 30000))
        << coordinator->statusMessage().toStdString();
    pad.hide();

    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    QCoreApplication::processEvents();
    const QLabel* line = panel->statusLine();
    const QString status = coordinator->statusMessage();
    const QString name = coordinator->lastOutputURL().fileName();
    ASSERT_TRUE(status.endsWith(QStringLiteral(" · 2 clicks"))) << status.toStdString();
    // The checks below cut the status at the file name, so the name has to be in it.
    ASSERT_TRUE(status.contains(name));
    if (qEnvironmentVariableIsSet("VANTREL_SHOT_DIR"))
        panel->grab().save(qEnvironmentVariable("VANTREL_SHOT_DIR") + QStringLiteral("/panel-clicks-after.png"));

    EXPECT_FALSE(line->isHidden());
    // The whole status, no letter left out, with its one break before the name.
    const QString shown = line->text();
    // Turning breaks back into spaces must restore the exact status, which shows that the break
    // took the place of a space and nothing was added or dropped.
    EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')), status) << shown.toStdString();
    EXPECT_EQ(shown.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Saved:")) << shown.toStdString();
    // Everything after the first break must equal the status from the file name on, with the time
    // and the click count included.
    EXPECT_EQ(shown.section(QLatin1Char('\n'), 1), status.mid(status.indexOf(name))) << shown.toStdString();
    // U+2026 is the ellipsis, the mark of a shortened text.
    EXPECT_FALSE(shown.contains(QChar(0x2026)));
    // The name and what follows it take one line of their own under "Saved:".
    EXPECT_EQ(qRound(double(line->height()) / QFontMetrics(line->font()).lineSpacing()), 2)
        << "the status line takes " << line->height() << " px: " << shown.toStdString();
    EXPECT_TRUE(line->toolTip().isEmpty());
    // The accessible name keeps the status in one piece, without the break made for the eye.
    EXPECT_EQ(line->accessibleName(), status);
}

// Every start while the panel is open closes it, whichever way it comes: the panel's own
// button, the record hot key and the idle bar's start button. No frame of the recording
// holds the panel, and its first frame holds neither the panel nor the idle bar.
TEST_F(PanelFixture, ARecordingStartedWhileThePanelIsOpenClosesItAndNoFrameHoldsItNorTheFirstTheIdleBar)
{
    defaults.defaults().set(QStringLiteral("prefs.videoDirectory"), DefaultsValue(defaults.dir()));
    defaults.defaults().set(QString::fromLatin1(AppPreferences::openEditorAfterRecordingKey), DefaultsValue(false));
    auto panel = makePanel();
    RecordingSettings settings = coordinator->settings();
    settings.audioSource = AudioSource::none;
    settings.captureMode = CaptureMode::display;
    // With no display chosen, the pointer's place decides what is recorded.
    settings.displayID.reset(); // the display under the pointer
    coordinator->setSettings(settings);

    // Everything below our windows is one colour the recording can be read against.
    const QColor backdropColour(0, 200, 0);
    QScreen* screen = QGuiApplication::primaryScreen();
    QWidget backdrop(nullptr, Qt::FramelessWindowHint);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, backdropColour);
    backdrop.setPalette(palette);
    backdrop.setAutoFillBackground(true);
    backdrop.setGeometry(screen->geometry());
    ASSERT_TRUE(test::showAndWait(&backdrop));
    ASSERT_TRUE(test::fillFromTheServer(&backdrop, backdropColour));
    // Parks the pointer to the left of the panel, which is placed 120 pixels in from the screen's
    // edge below.
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("500")}));

    // The idle face with its large red start button.
    const auto redIn = [](const QImage& image, const QRect& area) {
        int red = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 110 && c.blue() < 110;
            }
        return red;
    };
    // The share of an area that shows the backdrop, from 0 to 1. A channel may be off by up to 39,
    // which leaves room for colour shifts in the movie: (10, 190, 12) still counts as backdrop.
    const auto backdropShare = [&](const QImage& image, const QRect& area) {
        qint64 same = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                same += std::abs(c.red() - backdropColour.red()) < 40
                        && std::abs(c.green() - backdropColour.green()) < 40
                        && std::abs(c.blue() - backdropColour.blue()) < 40;
            }
        return double(same) / double(qint64(area.width()) * area.height());
    };

    struct Start {
        const char* name;
        std::function<void()> press;
    };
    // An ASSERT inside a lambda leaves only that lambda. If a press fails, the loop goes on and
    // stops at the wait for isRecording().
    const Start starts[] = {
        {"the panel's start button",
         [&] {
             QPushButton* record = panel->findChild<QPushButton*>(QStringLiteral("recordButton"));
             ASSERT_NE(record, nullptr);
             record->click();
         }},
        {"the record hot key",
         [] {
             // Sent as real key events through the X server, so it takes the way of the global hot
             // key and not that of a focused widget.
             ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+r")}));
         }},
        {"the idle bar's start button",
         [&] {
             QAbstractButton* start = recorder->chrome().controlBar().view()->startButton();
             ASSERT_NE(start, nullptr);
             QTest::mouseClick(start, Qt::LeftButton);
         }},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        // The pass before this one closed the panel, so it is placed and shown again before the
        // next start.
        panel->move(screen->geometry().topLeft() + QPoint(120, 200));
        ASSERT_TRUE(test::showAndWait(panel.get()));
        recorder->chrome().syncControlBar(true);
        QWidget* bar = recorder->chrome().controlBar().window();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar, 10000));
        // Both show on the screen before the start, where they stay.
        QRect panelArea;
        QRect barArea;
        // A baseline: panel and bar must really be visible in a screen grab, or finding neither in
        // the movie would prove nothing. The areas are measured again on each try, so the last
        // values fit the grab that passed. They are kept for the frame checks, since the panel is
        // closed by then.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Trimmed by 4 pixels on each side, so that the panel's edge does not blur the
                // measure.
                panelArea = panel->frameGeometry().adjusted(4, 4, -4, -4);
                barArea = bar->frameGeometry();
                const QImage now = screen->grabWindow(0).toImage();
                return backdropShare(now, panelArea) < 0.5 && redIn(now, barArea) >= 1000;
            },
            30000))
            << "the panel and the idle bar show";

        start.press();
        ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->isRecording(); }, 30000))
            << coordinator->statusMessage().toStdString();
        EXPECT_FALSE(panel->isVisible()) << "the panel closes for the recording";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The writer may not exist yet, hence the null check. Twelve written frames give
                // the movie a last frame well apart from its first.
                const VideoWriter* writer = coordinator->pipeline().writer();
                return writer && writer->videoFramesWritten() >= 12;
            },
            30000));
        EXPECT_TRUE(bar->isVisible()) << "the bar is back with its recording face";
        coordinator->stop();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return coordinator->statusMessage().startsWith(QStringLiteral("Saved: ")); }, 30000))
            << coordinator->statusMessage().toStdString();
        EXPECT_FALSE(panel->isVisible()) << "the panel stays closed";

        const QString movie = coordinator->lastOutputURL().toLocalFile();
        const QImage first = test::frameAt(movie, 0.0, defaults.dir());
        ASSERT_FALSE(first.isNull());
        // With the frame as large as the screen, one pixel of the movie is one pixel of the
        // desktop, and the areas measured there can be used as they are.
        ASSERT_EQ(first.size(), screen->geometry().size());
        const QPoint origin = screen->geometry().topLeft();
        // Subtracting the screen's origin turns desktop positions into frame positions. On a
        // screen that starts at (1920, 0), x 2044 would become 124. At least 95 percent must be
        // backdrop, where less than half was with the panel open.
        EXPECT_GT(backdropShare(first, panelArea.translated(-origin)), 0.95) << "no panel in the first frame";
        // The same limit of 1000 that proved the red button on the screen now proves it gone.
        EXPECT_LT(redIn(first, barArea.translated(-origin)), 1000) << "no idle bar in the first frame";
        const QImage last = test::lastFrame(movie, defaults.dir());
        ASSERT_FALSE(last.isNull());
        // The bar is left out of this check, because it is back on the screen with its recording
        // face by then.
        EXPECT_GT(backdropShare(last, panelArea.translated(-origin)), 0.95) << "no panel in the last frame";
    }
}
