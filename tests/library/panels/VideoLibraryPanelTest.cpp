/*
 * Runs the video library panel against a temporary folder, a test timeline and a workspace that
 * records calls, and reads the result from the panel's child widgets by object name. Files reach
 * the library through note(), and the panel follows both the library and the timeline. Poster
 * requests stop at a gate inside the decoder, so a test decides when frames and lengths arrive:
 * before the release a cell has neither. Work that finishes later is awaited with waitUntil, while
 * changes to the timeline are checked straight after the call that makes them.
 */
#include "PanelTestSupport.h"

#include "support/ManualClock.h"

#include "ui/theme/EditorTheme.h"
#include "library/MediaThumbnailCache.h"
#include "library/VideoLibraryModel.h"
#include "library/VideoPosterDecoder.h"
#include "library/panels/ElidedLabel.h"
#include "library/panels/LibraryBadge.h"
#include "library/panels/VideoLibraryPanel.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The members refer to one another, so their order matters: the library holds the folder, decoder
// and workspace, the decoder uses the gate and clock, and the panel works on the library and
// timeline. Each is declared after what it depends on and is therefore destroyed before it.
class VideoPanelTest : public ::testing::Test {
protected:
    // The panel goes first, while the library and timeline it was built on still exist. Releasing
    // the gate then lets a decode held there return before the decoder itself is destroyed. The
    // motion override is static and would otherwise carry over into the next test.
    void TearDown() override
    {
        panel.reset();
        gate->release();
        ReducedMotion::setOverride(std::nullopt);
    }

    // Shows a fresh panel at a fixed size, so the layout does not depend on a default. Assigning
    // over an existing panel builds the new one before the old one is destroyed; a test that wants
    // them strictly one after the other resets the panel first.
    VideoLibraryPanel& showPanel()
    {
        panel = std::make_unique<VideoLibraryPanel>(library, timeline);
        panel->resize(280, 600);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return *panel;
    }

    // Writes a file of the given size into the folder and tells the library about it. The returned
    // path is the one to put on the timeline when a clip should count as a use of this recording.
    QString recording(const QString& name, qint64 bytes = 1000)
    {
        const QString path = writeBytes(dir->filePath(name), bytes);
        EXPECT_TRUE(library.note(path));
        return path;
    }

    std::unique_ptr<QTemporaryDir> dir = homeFolder();
    RecordingWorkspace workspace;
    // Shared, because the decoder's lambda keeps its own reference besides the fixture's.
    std::shared_ptr<LoadGate> gate = std::make_shared<LoadGate>();
    // The decoder's time limit never passes on its own: a gate held while the machine is busy
    // does not turn into a missing poster.
    ManualClock clock;
    // The stop check is passed to the gate so that a cancelled request can leave it without a
    // release. No file content is read, which is why the recordings can hold arbitrary bytes.
    VideoPosterDecoder decoder{[gate = gate](const QString& path, std::stop_token stop) -> std::optional<VideoPoster> {
                                   // Posters made by the test: a green frame and a length of 65.4 s.
                                   gate->pass(path, [&] { return stop.stop_requested(); });
                                   QImage frame(32, 18, QImage::Format_RGB32);
                                   frame.fill(Qt::green);
                                   return VideoPoster{frame, 65.4};
                               },
                               clock};
    // The folder is given as a function and read from dir when called. The thumbnail cache gets an
    // empty Decode: the frames these tests look at come from the decoder.
    VideoLibraryModel library{
        [this] { return dir->path(); },
        std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, MediaThumbnailCache::Decode{}),
        decoder, workspace};
    TestTimeline timeline;
    std::unique_ptr<VideoLibraryPanel> panel;
};

TEST_F(VideoPanelTest, HeaderAndPlaceholderNameTheVideosFolder)
{
    showPanel();
    EXPECT_EQ(labelText(*panel, "placeholderText"), "No recordings in " + QFileInfo(dir->path()).fileName() + " yet");
    EXPECT_EQ(labelText(*panel, "count"), "0 videos");
    EXPECT_EQ(panel->findChild<QToolButton*>(QStringLiteral("rescanButton"))->toolTip(), "Rescan the videos folder");
    EXPECT_EQ(panel->findChild<QToolButton*>(QStringLiteral("folderButton"))->toolTip(),
              "Open the videos folder in the File Manager");

    // The panel is already on screen, so the count must go from 0 to 2 and the placeholder must
    // hide through the library's own updates, without a rescan. Both file extensions count as
    // videos.
    recording("a.mp4");
    recording("b.mov");
    EXPECT_EQ(labelText(*panel, "count"), "2 videos");
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("placeholder"))->isVisible());
    LibraryCell* cell = cellOf(*panel, "a.mp4");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->toolTip(), "Click to append to the timeline · drag onto the timeline to insert in place");
}

// Sizes in SI units; an empty file says so in words.
TEST_F(VideoPanelTest, FileSizeUnderTheName)
{
    // Steps are 1000, not 1024: 1500 bytes read as 1.5 kB, where binary units would give about
    // 1.46.
    const std::pair<qint64, QString> cases[] = {
        {0, QStringLiteral("Zero bytes")},
        {1500, QStringLiteral("1.5 kB")},
        {2'500'000, QStringLiteral("2.5 MB")},
    };
    showPanel();
    for (const auto& [bytes, text] : cases) {
        // The byte count is part of the name, so each case has a file and a cell of its own next
        // to the earlier ones.
        const QString name = QStringLiteral("r%1.mp4").arg(bytes);
        recording(name, bytes);
        LibraryCell* cell = cellOf(*panel, name);
        ASSERT_TRUE(cell) << name.toStdString();
        auto* size = cell->findChild<ElidedLabel*>(QStringLiteral("size"));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->text(), text) << bytes;
    }
}

// Two clips of the timeline come from the file: the badge counts them and the menu refuses
// the Trash; once they are deleted, both go back.
TEST_F(VideoPanelTest, UsageBadgeAndMenuFollowTheTimeline)
{
    // With motion reduced, the badge and hover states can be read right after a change, with no
    // animation to wait for.
    ReducedMotion::setOverride(true);
    const QString path = recording("a.mp4");
    showPanel();
    LibraryCell* cell = cellOf(*panel, "a.mp4");
    ASSERT_TRUE(cell);
    auto* badge = cell->findChild<LibraryBadge*>(QStringLiteral("badge"));
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isVisible());

    // Two of the three clips carry the recording's path, so the badge says ×2; the clip from
    // elsewhere must not count.
    timeline.setClips({path, QStringLiteral("/elsewhere/b.mp4"), path});
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), "×2");
    EXPECT_TRUE(badge->symbol().isEmpty());
    hover(*cell, true);
    EXPECT_EQ(badge->text(), "×2");
    EXPECT_EQ(badge->fill(), QApplication::palette().color(QPalette::Highlight));
    QMenu* menu = openMenu(*cell);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuEntries(*menu),
              (QStringList{"Add to timeline", "Show in File Manager", "-", "Used by 2 clips — cannot delete (off)"}));
    // A screen reader names the menu by the file it acts on, and each entry by its text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Actions for a.mp4"));
    // The separator has a role of its own and no text, so only real menu items are asked for a
    // name.
    for (int i = 0; i < accessible->childCount(); ++i)
        if (accessible->child(i)->role() == QAccessible::MenuItem) {
            EXPECT_FALSE(accessible->child(i)->text(QAccessible::Name).isEmpty()) << i;
        }
    menu->close();
    // Waits until the closed menu is gone from the cell, so that the next openMenu yields one
    // built for the changed timeline.
    ASSERT_TRUE(waitUntil([&] { return !cell->findChild<QMenu*>(QStringLiteral("cellMenu")); }));

    timeline.setClips({QStringLiteral("/elsewhere/b.mp4")});
    EXPECT_FALSE(badge->isVisible());
    menu = openMenu(*cell);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuEntries(*menu), (QStringList{"Add to timeline", "Show in File Manager", "-", "Move to Trash"}));
    menu->findChild<QAction*>(QStringLiteral("revealAction"))->trigger();
    EXPECT_EQ(workspace.revealed, QStringList{path});
    menu->close();
}

TEST_F(VideoPanelTest, FrameLightsUpUnderThePointer)
{
    ReducedMotion::setOverride(true);
    recording("a.mp4");
    showPanel();
    LibraryCell* cell = cellOf(*panel, "a.mp4");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->frameColor(), EditorTheme::border());
    hover(*cell, true);
    // QColor equality includes alpha, so the highlight at full strength would not pass here.
    QColor faint = QApplication::palette().color(QPalette::Highlight);
    faint.setAlphaF(0.55f);
    EXPECT_EQ(cell->frameColor(), faint);
    EXPECT_EQ(cell->frameWidth(), 1.0);
}

TEST_F(VideoPanelTest, DurationReadsADashUntilThePosterIsIn)
{
    recording("a.mp4");
    showPanel();
    LibraryCell* cell = cellOf(*panel, "a.mp4");
    ASSERT_TRUE(cell);
    auto* duration = cell->findChild<QLabel*>(QStringLiteral("duration"));
    ASSERT_TRUE(duration);
    EXPECT_EQ(duration->text(), "—");
    EXPECT_FALSE(cell->shownImage());

    // Until now the decode was held at the gate, which keeps the dash stable to check. The
    // poster's 65.4 s then read as one minute and five whole seconds.
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return duration->text() == "1:05"; }));
    ASSERT_TRUE(cell->shownImage());
    EXPECT_EQ(cell->shownImage()->pixelColor(1, 1), QColor(Qt::green));

    // A cell made again later reads the length the library keeps, at once.
    panel.reset();
    showPanel();
    cell = cellOf(*panel, "a.mp4");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->findChild<QLabel*>(QStringLiteral("duration"))->text(), "1:05");
}

// A click appends the recording at the end of the timeline; a second click while the first
// is under way adds nothing.
TEST_F(VideoPanelTest, ClickAppendsOnce)
{
    ReducedMotion::setOverride(true);
    const QString path = recording("a.mp4");
    timeline.setClips({QStringLiteral("/elsewhere/b.mp4")});
    showPanel();
    LibraryCell* cell = cellOf(*panel, "a.mp4");
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    // Both conditions are needed: the clip count shows that the append arrived, and the empty
    // addingURLs shows that no other add is still under way and could lengthen the list
    // afterwards.
    ASSERT_TRUE(waitUntil([&] { return timeline.clips.size() == 2 && library.addingURLs().isEmpty(); }));
    EXPECT_EQ(timeline.clips, (QStringList{"/elsewhere/b.mp4", path}));
    EXPECT_EQ(cell->findChild<LibraryBadge*>(QStringLiteral("badge"))->text(), "×1");
}

// A cell whose row scrolls away gives up its poster request: a request still waiting for a
// decoder slot never loads.
TEST_F(VideoPanelTest, RowScrolledAwayCancelsItsPoster)
{
    for (int i = 0; i < 40; ++i) {
        const QString path = writeBytes(dir->filePath(QStringLiteral("r%1.mp4").arg(i, 2, 10, QChar(u'0'))), 10);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Modification times one second apart give the files a definite order, with r00 the
        // oldest. They are set before note(), so the library sees them from the start. The newest
        // come first, so r00 ends up at the bottom.
        file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i), QFileDevice::FileModificationTime);
        file.close();
        ASSERT_TRUE(library.note(path));
    }
    panel = std::make_unique<VideoLibraryPanel>(library, timeline);
    panel->resize(280, 300);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto* grid = panel->findChild<LibraryGrid*>(QStringLiteral("grid"));
    ASSERT_TRUE(grid);
    // Only rows near the visible part have cells: at most 12 for the 40 recordings in this low
    // panel.
    EXPECT_LE(grid->cells().size(), 12);
    // Once every decoder slot is held at the gate, no further request can start. Cells whose names
    // the gate has not seen are then known to be waiting for a slot.
    ASSERT_TRUE(waitUntil([&] { return gate->seen().size() == VideoPosterDecoder::slotCount; }));
    QStringList waiting;
    for (LibraryCell* cell : grid->cells())
        if (!gate->seen().contains(cell->objectName()))
            waiting.append(cell->objectName());
    // Without a waiting request the final loop would check nothing and still pass.
    ASSERT_FALSE(waiting.isEmpty());

    auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    // The scroll happens while the gate is closed. Released earlier, the slots would free up and
    // the waiting requests could load before their rows left.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    ASSERT_TRUE(cellOf(*panel, "r00.mp4"));
    gate->release();
    // The length on r00 proves that slots were freed and later requests ran, so the check below
    // does not pass merely because nothing loaded. The cell is looked up again on each try, as it
    // may be replaced.
    ASSERT_TRUE(waitUntil([&] {
        LibraryCell* cell = cellOf(*panel, "r00.mp4");
        return cell && cell->findChild<QLabel*>(QStringLiteral("duration"))->text() == "1:05";
    }));
    for (const QString& name : waiting)
        EXPECT_FALSE(gate->seen().contains(name)) << name.toStdString() << " loaded after its row scrolled away";
}

// Appending a recording that has gone away drops its entry; when it was the last one, the
// library's message fills the error placeholder.
TEST_F(VideoPanelTest, AppendingTheLastRecordingWhenItIsGoneShowsTheError)
{
    const QString path = recording("a.mp4");
    showPanel();
    // Removed behind the library's back: the entry and its cell are still there, and only the
    // click finds out that the file is missing.
    ASSERT_TRUE(QFile::remove(path));
    LibraryCell* cell = cellOf(*panel, "a.mp4");
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    ASSERT_TRUE(waitUntil([&] { return library.entries().isEmpty() && library.errorText().has_value(); }));
    EXPECT_EQ(labelText(*panel, "placeholderText"), *library.errorText());
    EXPECT_TRUE(labelText(*panel, "placeholderText").contains("a.mp4"));
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("openFolderButton"))->isVisible());
    EXPECT_TRUE(timeline.clips.isEmpty());
}

} // namespace
