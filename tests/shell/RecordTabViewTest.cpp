// The record tab over a real recorder (its own user defaults, a device catalogue the test
// controls), and its status line and microphone meter.
#include "annotation/screen/AnnotationController.h"
#include "app/widgets/ModeTilePicker.h"
#include "editor/window/PreviewController.h"
#include "editor/PreviewModel.h"
#include "library/VideoLibraryModel.h"
#include "shell/ModeTabViews.h"
#include "platform/UserDefaults.h"
#include "recording/MicLevelBar.h"
#include "recording/Recorder.h"
#include "recording/RecordingAccess.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingDevices.h"
#include "recording/RecordingHotKeys.h"
#include "shell/AnnotationLiveDrawing.h"
#include "recording/RecordingStatusView.h"
#include "platform/Workspace.h"
#include "support/RecordingWorkspace.h"
#include "support/ManualClock.h"
#include "support/AppServices.h"
#include "support/TempDefaults.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;

namespace {

using test::RecordingWorkspace;

// Each made display has the same size, so only the id and the name tell two of them apart.
DisplayInfo display(quint32 id, const QString& name)
{
    DisplayInfo d;
    d.id = id;
    d.name = name;
    d.width = 1280;
    d.height = 800;
    return d;
}

// The app and the title both reach the window picker's text: "Editor" with "notes.txt" shows as
// "Editor — notes.txt".
WindowInfo window(quint32 id, const QString& app, const QString& title)
{
    WindowInfo w;
    w.id = id;
    w.app = app;
    w.title = title;
    return w;
}

// The member order matters, since members are destroyed from the last to the first. The recorder
// goes before `drawing`, which it holds by raw pointer, before `services`, whose parts it was
// built on, and before the lists that its catalogue reads. The temporary defaults are declared
// first and so outlive all the rest.
struct RecordTabFixture : ::testing::Test {
    test::TempDefaults defaults;
    QTemporaryDir videos;
    QList<DisplayInfo> displays;
    QList<WindowInfo> windows;
    std::unique_ptr<AnnotationController> annotation;
    std::unique_ptr<test::AppServices> services;
    std::unique_ptr<AnnotationLiveDrawing> drawing;
    std::unique_ptr<Recorder> recorder;
    // Null until build() has run; makeTab() takes that as the sign that there is nothing to build
    // on yet.
    RecordingCoordinator* coordinator = nullptr; // the recorder's
    RecordingWorkspace workspace;

    // Runs ahead of build(), so the folder is already in the defaults when the services and the
    // recorder are made from them.
    void SetUp() override
    {
        // Recordings made here land in a folder of the test's own.
        defaults.defaults().set(QStringLiteral("prefs.videoDirectory"), DefaultsValue(videos.path()));
    }

    // Makes the recorder and what it leans on. A test that stores settings before its tab exists
    // calls this itself; the others leave it to makeTab(). Called a second time it would replace
    // the recorder under any tab already made.
    void build()
    {
        DeviceCatalog catalog;
        // The lambdas read the fixture's lists at the moment they are asked, not as they stood in
        // build(), so a test can add windows later and refresh to find them.
        catalog.displays = [this] { return displays; };
        catalog.windows = [this] { return windows; };
        annotation = std::make_unique<AnnotationController>(UserDefaults::standard());
        services = std::make_unique<test::AppServices>();
        recorder = std::make_unique<Recorder>(Clock::system(), services->preferences, services->telemetry,
                                              services->countdown, catalog);
        coordinator = &recorder->coordinator();
        drawing = std::make_unique<AnnotationLiveDrawing>(*annotation);
        // Passed as a plain pointer: the fixture stays the owner and must keep `drawing` alive as
        // long as the recorder.
        recorder->setLiveDrawing(drawing.get());
        // What a test wants listed from the start has to be in `displays` or `windows` before this
        // first refresh.
        recorder->devices().refreshDevicesInBackground();
    }

    // Builds the recorder on first need and otherwise keeps the one a test has already set up. The
    // tab refers to the fixture's recorder and workspace, so it is held in the test body, which
    // ends before the fixture goes.
    std::unique_ptr<RecordTabView> makeTab()
    {
        if (!coordinator)
            build();
        return std::make_unique<RecordTabView>(*recorder, workspace);
    }

    // Reads the settings, changes the mode and writes the whole back, so the other settings keep
    // their values. It needs the coordinator: call it after build() or makeTab().
    void setMode(CaptureMode mode)
    {
        RecordingSettings s = coordinator->settings();
        s.captureMode = mode;
        coordinator->setSettings(s);
    }

    // Looks only at the top level of the test's own folder and only at names ending in .mp4, so a
    // file under another ending does not count as a recording.
    QStringList recordings() const { return QDir(videos.path()).entryList({"*.mp4"}, QDir::Files); }
};

} // namespace

TEST_F(RecordTabFixture, IdleTabOffersTheSourceAndAStartButton)
{
    auto tab = makeTab();
    // The tab is not shown in this test, so isVisible() would be false for every child. isHidden()
    // tells whether the child itself was hidden, whatever the state of its window.
    EXPECT_FALSE(tab->modePicker()->isHidden());
    EXPECT_EQ(tab->statusView(), nullptr);
    EXPECT_TRUE(tab->recordButton()->isEnabled());
    EXPECT_EQ(tab->recordButton()->text(),
              QStringLiteral("Start recording  %1").arg(recorder->hotKeys().recordHotKey().display));
    // Nothing recorded yet: no folder link. No editor was given: its button is off.
    EXPECT_TRUE(tab->folderLink()->isHidden());
    EXPECT_FALSE(tab->editorButton()->isEnabled());
    // Compared with the access the session really has, so the check holds on a machine that grants
    // input monitoring and on one that does not.
    EXPECT_EQ(tab->inputMonitoringBanner()->isHidden(), coordinator->access().inputMonitoringGranted());
    EXPECT_EQ(tab->inputMonitoringBanner()->text(), QStringLiteral("Check Input Access Again"));

    // Every tile carries its mode's hot key.
    const auto& items = tab->modePicker()->items();
    // Stops the test on a wrong count, because the loop uses one index for both the tiles and
    // allCaptureModes: the tiles must come in that order.
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CaptureMode mode = allCaptureModes[i];
        // A mode with no entry of its own in the map is expected to show its default key.
        const auto key = recorder->hotKeys().modeHotKeys().find(mode);
        const QString expected = key != recorder->hotKeys().modeHotKeys().end()
                                     ? key->second.display
                                     : recorder->hotKeys().defaultModeHotKey(mode).display;
        EXPECT_EQ(items[i].hotKeyText, expected) << i;
    }
}

// `stored` is the display id kept in the settings, while `selectedIndex` is a row of the picker;
// -1 is a combo box's index for no choice.
struct DisplayRowCase {
    const char* name;
    int displayCount;
    std::optional<quint32> stored;
    bool rowShown;
    int selectedIndex;
};
void PrintTo(const DisplayRowCase& c, std::ostream* os)
{
    *os << c.name;
}

// RecordTabFixture is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DisplayRowTest : public RecordTabFixture, public ::testing::WithParamInterface<DisplayRowCase> {};

TEST_P(DisplayRowTest, ShowsThePickerOnlyForTwoOrMoreDisplays)
{
    const auto& c = GetParam();
    // Ids start at 100 and labels at 1: the second display has id 101, the name "Screen 2" and row
    // 1. An id can't pass for a row number here.
    for (int i = 0; i < c.displayCount; ++i)
        displays << display(static_cast<quint32>(100 + i), QStringLiteral("Screen %1").arg(i + 1));
    // Built before the tab so that the mode and the stored id are in the settings when the tab
    // first reads them.
    build();
    RecordingSettings s = coordinator->settings();
    s.captureMode = CaptureMode::display;
    s.displayID = c.stored;
    coordinator->setSettings(s);
    auto tab = makeTab();

    EXPECT_EQ(!tab->displayRow()->isHidden(), c.rowShown);
    // The picker is filled even while its row is hidden: with one display it holds one item that
    // nobody sees. The count is asserted because the loop below indexes by it.
    ASSERT_EQ(tab->displayPicker()->count(), c.displayCount);
    for (int i = 0; i < c.displayCount; ++i)
        EXPECT_EQ(tab->displayPicker()->itemText(i), displays[i].label());
    EXPECT_EQ(tab->displayPicker()->currentIndex(), c.selectedIndex);
}

// A stored 101 selects row 1. With two displays and nothing stored, the row shows with no choice
// made, rather than falling back to the first display.
INSTANTIATE_TEST_SUITE_P(Displays, DisplayRowTest,
                         ::testing::Values(DisplayRowCase{"none", 0, std::nullopt, false, -1},
                                           DisplayRowCase{"one", 1, 100u, false, 0},
                                           DisplayRowCase{"twoStoredSecond", 2, 101u, true, 1},
                                           DisplayRowCase{"twoNothingStored", 2, std::nullopt, true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordTabFixture, ChoosingADisplayStoresItsId)
{
    displays << display(7, "Left") << display(9, "Right");
    auto tab = makeTab();
    setMode(CaptureMode::display);
    // Emits the signal a user's pick would send; setCurrentIndex() does not send it. Emitting it
    // does not move the combo box, so the index checked below was set by the tab in answer.
    tab->displayPicker()->activated(1);
    EXPECT_EQ(coordinator->settings().displayID, std::optional<quint32>(9));
    EXPECT_EQ(tab->displayPicker()->currentIndex(), 1);
}

TEST_F(RecordTabFixture, RegionRowShowsNoneSelectedOrTheWholePointSize)
{
    auto tab = makeTab();
    // Starts from no region at all, whatever the settings held before.
    coordinator->clearRegionSelection();
    setMode(CaptureMode::region);
    EXPECT_FALSE(tab->regionRow()->isHidden());
    EXPECT_TRUE(tab->displayRow()->isHidden());
    EXPECT_TRUE(tab->windowRow()->isHidden());
    EXPECT_EQ(tab->regionText()->text(), QStringLiteral("none selected"));
    EXPECT_EQ(tab->regionText()->palette().color(QPalette::WindowText), QColor(255, 159, 10));

    RecordingSettings s = coordinator->settings();
    // The size loses its fractions instead of being rounded: 800.6 by 600.2 shows as 800×600,
    // where rounding would give 801. The text follows setSettings() with no new tab.
    s.regionRect = QRectF(10, 20, 800.6, 600.2);
    coordinator->setSettings(s);
    EXPECT_EQ(tab->regionText()->text(), QStringLiteral("800×600"));
}

TEST_F(RecordTabFixture, WindowRowWithoutWindowsRefreshesIntoAPicker)
{
    auto tab = makeTab();
    setMode(CaptureMode::window);
    EXPECT_FALSE(tab->windowRow()->isHidden());
    EXPECT_FALSE(tab->noWindowsText()->isHidden());
    EXPECT_TRUE(tab->windowPicker()->isHidden());
    EXPECT_FALSE(tab->refreshWindowsButton()->isHidden());

    // Changing the list tells the tab nothing; the refresh button makes the recorder ask the
    // catalogue again.
    windows << window(0x400001, "Terminal", "shell") << window(0x400002, "Editor", "notes.txt");
    tab->refreshWindowsButton()->click();
    // The new list may come in after the click has returned, so the test waits for both windows
    // before it reads the row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->windowPicker()->count() == 2; }, 20000));
    EXPECT_TRUE(tab->noWindowsText()->isHidden());
    EXPECT_FALSE(tab->windowPicker()->isHidden());
    EXPECT_EQ(tab->windowPicker()->itemText(1), QStringLiteral("Editor — notes.txt"));

    tab->windowPicker()->activated(1);
    EXPECT_EQ(coordinator->settings().windowID, std::optional<quint32>(0x400002));
}

// A real recording of the Xvfb screen, driven from the tab: Ctrl+R starts it, the status
// line takes the place of the source rows, and two clicks on Discard end it with no file.
TEST_F(RecordTabFixture, CtrlRRecordsAndTheStatusLineDiscards)
{
    auto tab = makeTab();
    setMode(CaptureMode::display);
    // The shortcut needs an active window, so this tab is really shown and the key waits until the
    // window is active.
    tab->show();
    tab->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get()));

    QTest::keyClick(tab.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->isRecording(); }, 8000))
        << coordinator->statusMessage().toStdString();

    // The status line exists only during a recording: it is null on an idle tab and null again
    // after the discard. The pointer taken from it below serves only until then.
    ASSERT_NE(tab->statusView(), nullptr);
    EXPECT_FALSE(tab->statusView()->isHidden());
    EXPECT_TRUE(tab->modePicker()->isHidden());
    EXPECT_TRUE(tab->displayRow()->isHidden());
    EXPECT_TRUE(tab->regionRow()->isHidden());
    EXPECT_TRUE(tab->windowRow()->isHidden());
    EXPECT_TRUE(tab->folderLink()->isHidden());
    EXPECT_EQ(tab->recordButton()->text(), QStringLiteral("Stop recording"));
    EXPECT_TRUE(tab->recordButton()->isEnabled());

    // Pausing shows the orange dot, the note and "Resume"; resuming takes the note away.
    RecordingStatusView* status = tab->statusView();
    EXPECT_EQ(status->pauseButton()->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(status->pausedNote()->isHidden());
    // Pausing and resuming take effect within the click, so the state is checked at once with no
    // wait.
    status->pauseButton()->click();
    ASSERT_TRUE(coordinator->isPaused());
    EXPECT_EQ(status->dotColor(), QColor(255, 159, 10));
    EXPECT_FALSE(status->pausedNote()->isHidden());
    EXPECT_EQ(status->pauseButton()->text(), QStringLiteral("Resume"));
    status->pauseButton()->click();
    EXPECT_FALSE(coordinator->isPaused());
    EXPECT_EQ(status->dotColor(), QColor(255, 69, 58));
    EXPECT_TRUE(status->pausedNote()->isHidden());
    // Compared with the coordinator's own count, not a fixed number, so the check doesn't depend
    // on how many clicks were counted.
    EXPECT_EQ(status->clicksLabel()->text(), QStringLiteral("%1 clicks").arg(coordinator->clickCount()));

    // The first click only turns the button into a question; the recording runs on until the
    // second.
    status->discardButton()->click();
    EXPECT_EQ(status->discardButton()->text(), QStringLiteral("Really discard?"));
    status->discardButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->isRecording(); }, 8000));
    EXPECT_EQ(tab->statusView(), nullptr);
    EXPECT_FALSE(tab->modePicker()->isHidden());
    // "Start recording" is 15 characters long; the hot key that follows it is left out of the
    // comparison.
    EXPECT_EQ(tab->recordButton()->text().left(15), QStringLiteral("Start recording"));
    // isRecording() turns false before the work on the file is over. Looking into the folder
    // earlier could miss a file still to be written or removed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator->isFinishing(); }, 8000));
    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(' ').toStdString();
    EXPECT_TRUE(tab->folderLink()->isHidden());
}

// A saved recording: the folder link appears and reveals that very file.
TEST_F(RecordTabFixture, SavedRecordingShowsTheFolderLink)
{
    auto tab = makeTab();
    setMode(CaptureMode::display);
    tab->recordButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->isRecording(); }, 8000))
        << coordinator->statusMessage().toStdString();
    QTest::qWait(500); // deliberate: the recording's length
    tab->recordButton()->click();
    // Saved once the file is finished (the movie is copied out of its crash-safe file).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // All three are needed: the recording has stopped, the finishing is over, and there is
            // a local file to show for it.
            return !coordinator->isRecording() && !coordinator->isFinishing()
                   && coordinator->lastOutputURL().isLocalFile();
        },
        15000))
        << coordinator->statusMessage().toStdString();
    EXPECT_FALSE(tab->folderLink()->isHidden());
    tab->folderLink()->click();
    // The test's workspace keeps the paths it is asked to reveal, so the one click must leave
    // exactly one.
    ASSERT_EQ(workspace.revealed.size(), 1);
    EXPECT_EQ(workspace.revealed.first(), coordinator->lastOutputURL().toLocalFile());
    EXPECT_EQ(recordings().size(), 1);
}

// "Edit video" opens the editor's library until a recording is saved, and during one; the
// saved recording itself once it is there.
TEST_F(RecordTabFixture, EditVideoOpensTheLastRecordingOrTheLibrary)
{
    auto tab = makeTab();
    // Asks for the folder through a function, the same folder the recordings land in.
    VideoLibraryModel library([this] { return videos.path(); });
    PreviewController editor(library);
    tab->setEditor(&editor);
    EXPECT_TRUE(tab->editorButton()->isEnabled());
    EXPECT_TRUE(tab->editorButton()->toolTip().isEmpty());

    tab->editorButton()->click();
    ASSERT_NE(editor.model(), nullptr);
    // An open editor with no source path is the library: the model is there, but no video is
    // loaded. Each step closes the editor, so the next click has to open it afresh.
    EXPECT_FALSE(editor.model()->document().sourcePath());
    editor.close();

    setMode(CaptureMode::display);
    tab->recordButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->isRecording(); }, 8000))
        << coordinator->statusMessage().toStdString();
    // The recording under way has no finished file to edit yet, so this click leads to the library
    // as well.
    tab->editorButton()->click();
    ASSERT_NE(editor.model(), nullptr);
    EXPECT_FALSE(editor.model()->document().sourcePath());
    editor.close();

    QTest::qWait(500); // deliberate: the recording's length
    tab->recordButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !coordinator->isRecording() && !coordinator->isFinishing()
                   && coordinator->lastOutputURL().isLocalFile();
        },
        15000))
        << coordinator->statusMessage().toStdString();
    tab->editorButton()->click();
    ASSERT_NE(editor.model(), nullptr);
    EXPECT_EQ(editor.model()->document().sourcePath(), coordinator->lastOutputURL().toLocalFile());
    // The path is known as soon as the editor opens; the clip arrives later, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.model()->document().clips().size() == 1; }, 15000))
        << editor.model()->statusText().toStdString();
    editor.close();
}

TEST_F(RecordTabFixture, DiscardAsksForThreeSecondsThenStandsDown)
{
    // No tab is needed: the status view works on the coordinator alone, with a clock that moves
    // only when the test advances it.
    build();
    test::ManualClock clock;
    RecordingStatusView status(*coordinator, clock);
    QSignalSpy confirming(&status, &RecordingStatusView::confirmingDiscardChanged);
    EXPECT_EQ(status.discardButton()->text(), QStringLiteral("Discard"));
    EXPECT_FALSE(status.discardButton()->toolTip().isEmpty());

    status.discardButton()->click();
    EXPECT_TRUE(status.isConfirmingDiscard());
    EXPECT_EQ(status.discardButton()->text(), QStringLiteral("Really discard?"));
    // 2.9 seconds after the click the question still stands; the next 0.2 bring it to 3.1, past
    // the three seconds.
    clock.advance(2.9);
    EXPECT_TRUE(status.isConfirmingDiscard());
    clock.advance(0.2);
    EXPECT_FALSE(status.isConfirmingDiscard());
    EXPECT_EQ(status.discardButton()->text(), QStringLiteral("Discard"));
    // One signal when the question was asked and one when it was withdrawn.
    EXPECT_EQ(confirming.count(), 2);

    // An earlier click's wait still ends the question of a later one when it runs out.
    status.discardButton()->click();
    // Counted from the first click: the second and third come at 1.0, and the wait ends at 1.0 +
    // 2.0 = 3.0. The question from the third click is then only 2.0 seconds old, yet it goes.
    clock.advance(1.0);
    status.discardButton()->click(); // second click: discards (nothing runs here)
    status.discardButton()->click(); // asks again
    clock.advance(2.0);              // the first wait runs out
    EXPECT_FALSE(status.isConfirmingDiscard());
}

// `level` is the raw input, which may lie outside 0 to 1; `fraction` is the share of the meter it
// should fill.
struct MeterCase {
    const char* name;
    double level;
    double fraction;
    QColor color;
};
void PrintTo(const MeterCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeterTest : public ::testing::TestWithParam<MeterCase> {};

TEST_P(MeterTest, FillWidthAndColour)
{
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(MicLevelBar::fillFraction(c.level), c.fraction);
    // Only the width is checked for a level that is not a number; the colour in that row is not
    // read.
    if (!std::isnan(c.level)) {
        EXPECT_EQ(MicLevelBar::fillColor(c.level), c.color);
    }
}

const QColor kGreen(48, 209, 88);
const QColor kYellow(255, 214, 10);
const QColor kRed(255, 69, 58);

// Both limits belong to the lower colour: 0.6 is still green and 0.85 still yellow, while 0.61 and
// 0.86 have moved on. The width is held between 0 and 1, so -0.2 fills nothing and 1.4 fills all;
// not a number fills nothing.
INSTANTIATE_TEST_SUITE_P(
    Levels, MeterTest,
    ::testing::Values(MeterCase{"negative", -0.2, 0.0, kGreen}, MeterCase{"zero", 0.0, 0.0, kGreen},
                      MeterCase{"notANumber", std::numeric_limits<double>::quiet_NaN(), 0.0, kGreen},
                      MeterCase{"sixTenthsIsGreen", 0.6, 0.6, kGreen},
                      MeterCase{"aboveSixTenthsIsYellow", 0.61, 0.61, kYellow},
                      MeterCase{"eightyFiveIsYellow", 0.85, 0.85, kYellow},
                      MeterCase{"eightySixIsRed", 0.86, 0.86, kRed}, MeterCase{"aboveOneFillsAll", 1.4, 1.0, kRed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MicLevelBarTest, InactiveMeterIsHalfOpaqueWithItsHelp)
{
    MicLevelBar bar(0.5, false);
    EXPECT_DOUBLE_EQ(MicLevelBar::opacityFor(bar.isActive()), 0.5);
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Microphone level (shown while recording)"));
    // The help text changes with the state on the same bar, without a new one being made.
    bar.setActive(true);
    EXPECT_DOUBLE_EQ(MicLevelBar::opacityFor(bar.isActive()), 1.0);
    EXPECT_EQ(bar.toolTip(), QStringLiteral("Microphone level"));
}

TEST(MicLevelBarTest, FillGlidesToTheNewLevelAndIsPainted)
{
    MicLevelBar bar(0.0, true);
    bar.resize(216, 14);
    bar.setLevel(0.5);
    // The shown fraction moves towards the level over time. Exact equality is right here because
    // the glide must end on the level itself, not near it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.shownFraction() == 0.5; }, 20000));
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    // Black goes in first and the empty render flags leave out the widget's background, so what is
    // bright in the image was painted by the meter.
    image.fill(Qt::black);
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRectF meter = bar.meterRect();
    // Samples the middle row of the meter, away from its upper and lower edges. At level 0.5 a
    // point at 25% of the width lies in the fill and one at 75% lies beyond it.
    const int y = static_cast<int>(meter.center().y());
    // Inside the fill: green; past the middle of the meter only the faint track.
    EXPECT_GT(qGreen(image.pixel(static_cast<int>(meter.left() + meter.width() * 0.25), y)), 150);
    // The track may lighten the black a little, but must stay well below the fill, whose green
    // channel is over 150.
    EXPECT_LT(qGreen(image.pixel(static_cast<int>(meter.left() + meter.width() * 0.75), y)), 80);
}
