#include "PanelTestSupport.h"
#include "support/LogCapture.h"

#include "app/HomePath.h"
#include "ui/theme/EditorTheme.h"
#include "library/MediaThumbnailCache.h"
#include "library/ScreenshotLibraryModel.h"
#include "library/panels/ElidedLabel.h"
#include "library/panels/LibraryBadge.h"
#include "library/panels/ScreenshotLibraryPanel.h"

#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Member order matters here: the library's initialiser uses the folder, thumbnails and workspace
// declared above it, and the panel is built from the library and tray, so it stands last.
class ScreenshotPanelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The panel goes while the model and tray it was built from still exist. The override is
        // static and would carry over into the next test if it were not cleared.
        panel.reset();
        ReducedMotion::setOverride(std::nullopt);
    }

    // The panel in a 280-point rail, on screen.
    ScreenshotLibraryPanel& showPanel(int height = 600)
    {
        // A second call replaces the earlier panel. Tests that want a special folder or cache set
        // it up before calling this, so that the first drawing already uses it.
        panel = std::make_unique<ScreenshotLibraryPanel>(library, tray);
        panel->resize(280, height);
        panel->show();
        // isVisible() on a child is true only once its window is shown, and many checks below rest
        // on that.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return *panel;
    }

    // Lists the files as the application notes the ones it writes.
    void list(std::initializer_list<QString> paths)
    {
        // A failed ASSERT leaves this helper but not the test that called it; the test then goes
        // on with fewer entries and fails at its own checks.
        for (const QString& path : paths)
            ASSERT_TRUE(library.note(path)) << path.toStdString();
    }

    // Builds the path only; the file need not exist yet.
    QString file(const QString& name) const { return dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir = homeFolder();
    QString folder = dir->path();
    RecordingWorkspace workspace;
    std::shared_ptr<MediaThumbnailCache> thumbnails = MediaThumbnailCache::images();
    // The lambda reads `folder` each time it is called, so a test can point the library elsewhere
    // by assigning the string after construction.
    ScreenshotLibraryModel library{[this] { return folder; }, thumbnails, workspace};
    TestTray tray;
    std::unique_ptr<ScreenshotLibraryPanel> panel;
};

TEST_F(ScreenshotPanelTest, HeaderCountsTheEntriesAndShortensTheFolderUnderHome)
{
    // Cleaned so that the home has no trailing slash and the cases below can append to it.
    const QString home = QDir::cleanPath(QDir::homePath());
    struct Case {
        QString folder;
        QString shown;
    };
    // With a home of /home/ann, /home/ann/Pictures/Vantrel becomes ~/Pictures/Vantrel, while
    // /home/ann-other/shots has no slash after the prefix and must stay whole.
    const Case cases[] = {
        {home, QStringLiteral("~")},
        {home + QStringLiteral("/Pictures/Vantrel"), QStringLiteral("~/Pictures/Vantrel")},
        // Starts with the same letters as the home folder but is its sibling.
        {home + QStringLiteral("-other/shots"), home + QStringLiteral("-other/shots")},
        {QStringLiteral("/var/tmp/shots"), QStringLiteral("/var/tmp/shots")},
    };
    showPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        folder = c.folder;
        // Assigning the plain string signals nothing, so the panel has to be told to read the
        // folder again.
        panel->redraw();
        auto* line = panel->findChild<ElidedLabel*>(QStringLiteral("folder"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(), c.shown);
        // The tooltip keeps the full path even where the line shows the short one.
        EXPECT_EQ(line->toolTip(), c.folder);
    }

    // Back to the real folder, because the last case left `folder` at a path the files below are
    // not in.
    folder = dir->path();
    list({writeImage(file("a.png"), Qt::red), writeImage(file("b.png"), Qt::green)});
    EXPECT_EQ(labelText(*panel, "count"), "2 images");
    auto* rescan = panel->findChild<QToolButton*>(QStringLiteral("rescanButton"));
    auto* open = panel->findChild<QToolButton*>(QStringLiteral("folderButton"));
    ASSERT_TRUE(rescan && open);
    EXPECT_EQ(rescan->toolTip(), "Rescan the images folder");
    EXPECT_EQ(open->toolTip(), "Open the images folder in the File Manager");
    open->click();
    // Comparing the whole list also shows that one click opened one folder, and that the button
    // uses the current folder, not the one the panel started with.
    EXPECT_EQ(workspace.opened, QStringList{dir->path()});
}

// A home folder of "/" (a service account's): the folder that is the home itself is "~",
// and every other folder shows in full, not as "~" and the whole path.
TEST(LibraryPanelFolderLine, AHomeOfRootShortensOnlyItself)
{
    EXPECT_EQ(abbreviatedHomePath(QStringLiteral("/"), QStringLiteral("/")), QStringLiteral("~"));
    EXPECT_EQ(abbreviatedHomePath(QStringLiteral("/var/shots"), QStringLiteral("/")), QStringLiteral("/var/shots"));
    // An ordinary home for contrast: the slash after /home/ann is kept, which gives ~/shots.
    EXPECT_EQ(abbreviatedHomePath(QStringLiteral("/home/ann/shots"), QStringLiteral("/home/ann")),
              QStringLiteral("~/shots"));
}

// A long path keeps its end (the folder's own name) and loses its start.
TEST_F(ScreenshotPanelTest, LongFolderIsShortenedAtItsHead)
{
    // The path is 5 + 80 + 12 = 97 characters, too long for the 280-wide panel, so the line has to
    // drop part of it.
    folder = QStringLiteral("/srv/") + QString(80, u'x') + QStringLiteral("/Screenshots");
    showPanel();
    auto* line = panel->findChild<ElidedLabel*>(QStringLiteral("folder"));
    ASSERT_TRUE(line);
    const QString shown = line->shownText();
    EXPECT_TRUE(shown.startsWith(u'…')) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/Screenshots"))) << shown.toStdString();
}

TEST_F(ScreenshotPanelTest, PlaceholdersForAnEmptyFolderAndAnError)
{
    showPanel();
    // The temporary folder's name is random, so the expected text is built from it.
    EXPECT_EQ(labelText(*panel, "placeholderText"), "No images in " + QFileInfo(folder).fileName() + " yet");
    auto* openFolder = panel->findChild<QPushButton*>(QStringLiteral("openFolderButton"));
    ASSERT_TRUE(openFolder);
    // The button exists in both states and is merely hidden for an empty folder, which is why
    // visibility is tested and not presence.
    EXPECT_FALSE(openFolder->isVisible());

    // With no entries listed the error takes over the placeholder;
    // ErrorWithEntriesShowsTheDismissibleLine covers the case where files remain.
    library.setError(QStringLiteral("Could not read the folder"));
    EXPECT_EQ(labelText(*panel, "placeholderText"), "Could not read the folder");
    EXPECT_TRUE(openFolder->isVisible());
    EXPECT_EQ(openFolder->text(), "Open folder");
    openFolder->click();
    EXPECT_EQ(workspace.opened, QStringList{folder});
}

TEST_F(ScreenshotPanelTest, ScanningShowsTheSpinnerAndThenTheGrid)
{
    // Written to disk but never noted, so the cell awaited below can come only from the scan.
    writeImage(file("a.png"), Qt::red);
    showPanel();
    auto* spinner = panel->findChild<QWidget*>(QStringLiteral("scanSpinner"));
    ASSERT_TRUE(spinner);
    // What the panel shows at the moment the scan starts (the panel hears the change first).
    QString duringScan;
    bool spinnerDuringScan = false;
    // Qt calls slots in the order they were connected. The panel made its connections when it was
    // built, so this lambda, connected later, sees the widgets already updated.
    QObject::connect(&library, &MediaLibraryModel::isScanningChanged, panel.get(), [&] {
        // The signal comes at the end of the scan as well; without this test the end state would
        // overwrite what was recorded at the start.
        if (library.isScanning()) {
            duringScan = labelText(*panel, "placeholderText");
            spinnerDuringScan = spinner->isVisible();
        }
    });
    panel->findChild<QToolButton*>(QStringLiteral("rescanButton"))->click();
    // isScanning() alone could be false before the scan has begun, so the wait also asks for the
    // cell.
    ASSERT_TRUE(waitUntil([&] { return !library.isScanning() && cellOf(*panel, "a.png"); }));
    EXPECT_EQ(duringScan, "Scanning…");
    EXPECT_TRUE(spinnerDuringScan);
    EXPECT_FALSE(spinner->isVisible());
    // The count label uses the plural for one file too.
    EXPECT_EQ(labelText(*panel, "count"), "1 images");
}

// A folder that cannot be listed shows the library's error with "Open folder"; once it can
// be listed, the next scan brings the grid back.
TEST_F(ScreenshotPanelTest, UnreadableFolderShowsItsErrorUntilAScanListsIt)
{
    folder = dir->filePath("missing");
    showPanel();
    // True means that the scan finished, not that it succeeded: the callback comes for a folder
    // that cannot be listed as well.
    ASSERT_TRUE(rescan(library));
    // Must hold before the optional is dereferenced on the next line.
    ASSERT_TRUE(library.errorText());
    EXPECT_EQ(labelText(*panel, "placeholderText"), *library.errorText());
    EXPECT_TRUE(panel->findChild<QPushButton*>(QStringLiteral("openFolderButton"))->isVisible());

    ASSERT_TRUE(QDir().mkpath(folder));
    writeImage(QDir(folder).filePath("a.png"), Qt::red);
    ASSERT_TRUE(rescan(library));
    EXPECT_TRUE(cellOf(*panel, "a.png"));
    // A successful scan has to clear both places an error can show, the placeholder and the line.
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("placeholder"))->isVisible());
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("errorLine"))->isVisible());
}

// Moving a file that is already gone to the trash fails: its cell stays, and the failure
// shows in the error line since other files remain.
TEST_F(ScreenshotPanelTest, TrashOfAGoneFileLeavesTheCellAndSaysSo)
{
    const QString gone = writeImage(file("gone.png"), Qt::red, 1'700'000'000);
    list({gone, writeImage(file("b.png"), Qt::green, 1'700'000'100)});
    showPanel();
    // Removed after it was listed and without a rescan, so the library still holds the entry and
    // the panel still has its cell.
    ASSERT_TRUE(QFile::remove(gone));
    LibraryCell* cell = cellOf(*panel, "gone.png");
    ASSERT_TRUE(cell);
    QMenu* menu = openMenu(*cell);
    ASSERT_TRUE(menu);
    menu->findChild<QAction*>(QStringLiteral("trashAction"))->trigger();
    menu->close();
    // The result of the move may arrive after trigger() has returned.
    ASSERT_TRUE(waitUntil([&] { return library.errorText().has_value(); }));
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("errorLine"))->isVisible());
    EXPECT_EQ(labelText(*panel, "errorText"), *library.errorText());
    EXPECT_TRUE(labelText(*panel, "errorText").contains("gone.png"));
    EXPECT_TRUE(cellOf(*panel, "gone.png"));
    EXPECT_TRUE(cellOf(*panel, "b.png"));
}

// The error line shows a failure while files remain listed, and goes when dismissed.
TEST_F(ScreenshotPanelTest, ErrorWithEntriesShowsTheDismissibleLine)
{
    showPanel();
    list({writeImage(file("a.png"), Qt::red), writeImage(file("b.png"), Qt::blue)});
    auto* line = panel->findChild<QWidget*>(QStringLiteral("errorLine"));
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->isVisible());

    library.setError(QStringLiteral("Could not delete a.png"));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(labelText(*panel, "errorText"), "Could not delete a.png");
    EXPECT_TRUE(cellOf(*panel, "a.png") && cellOf(*panel, "b.png"));
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("placeholder"))->isVisible());

    panel->findChild<QToolButton*>(QStringLiteral("dismissError"))->click();
    // Dismissing clears the error in the library itself; hiding the line alone would let the next
    // redraw bring it back.
    EXPECT_FALSE(library.errorText());
    EXPECT_FALSE(line->isVisible());
}

// The badge and the frame for 0, 1 and 3 shots in the tray, at rest and under the pointer.
TEST_F(ScreenshotPanelTest, BadgeAndFrameFollowTheTrayAndTheHover)
{
    // Without animation the lift and the badge reach their end values at once, so the loop can
    // compare exact numbers without waiting.
    ReducedMotion::setOverride(true);
    const QString path = writeImage(file("a.png"), Qt::red);
    showPanel();
    list({path});
    LibraryCell* cell = cellOf(*panel, "a.png");
    ASSERT_TRUE(cell);
    auto* badge = cell->findChild<LibraryBadge*>(QStringLiteral("badge"));
    ASSERT_TRUE(badge);
    // Taken from the palette rather than written as a number, so the test holds under any desktop
    // accent colour.
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    QColor faintAccent = accent;
    faintAccent.setAlphaF(0.55f);
    const QColor red = EditorTheme::playhead();

    struct Case {
        int shots;
        bool over;
        bool shown;
        QString text;
        QString symbol;
        QColor fill;
        QColor frame;
        qreal frameWidth;
        QString toolTip;
    };
    const QString addTip = QStringLiteral("Click to add to the canvas · dragging works too");
    const QString offTip = QStringLiteral("Already on the canvas — click to take it off");
    // Columns are shots, pointer over, badge shown, text, symbol, fill, frame, frame width and
    // tooltip. One shot reads "added" and three read "×3" at rest, but under the pointer both turn
    // to a red "remove". With no shot the badge stays hidden and hovering only tints the frame.
    const Case cases[] = {
        {0, false, false, {}, {}, {}, EditorTheme::border(), 1, addTip},
        {0, true, false, {}, {}, {}, faintAccent, 1, addTip},
        {1, false, true, "added", "checkmark.circle.fill", accent, accent, 2, offTip},
        {1, true, true, "remove", "minus.circle.fill", red, red, 2, offTip},
        {3, false, true, "×3", "checkmark.circle.fill", accent, accent, 2, offTip},
        {3, true, true, "remove", "minus.circle.fill", red, red, 2, offTip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shots << " shots, pointer " << (c.over ? "over" : "away"));
        // clear() on the plain list signals nothing. put() emits shotsChanged even for a count of
        // 0, which is how the cell learns of the empty tray.
        tray.shots.clear();
        tray.put(path, c.shots);
        hover(*cell, c.over);
        EXPECT_EQ(badge->isVisible(), c.shown);
        // A hidden badge may keep its former text and colours, so they are not compared.
        if (c.shown) {
            EXPECT_EQ(badge->text(), c.text);
            EXPECT_EQ(badge->symbol(), c.symbol);
            EXPECT_EQ(badge->fill(), c.fill);
        }
        EXPECT_EQ(cell->frameColor(), c.frame);
        EXPECT_EQ(cell->frameWidth(), c.frameWidth);
        EXPECT_EQ(cell->toolTip(), c.toolTip);
        EXPECT_EQ(cell->lift(), c.over ? 1.0 : 0.0);
    }
}

TEST_F(ScreenshotPanelTest, ClickTakesAFileOffTheCanvasOrAddsIt)
{
    ReducedMotion::setOverride(true);
    const QString onCanvas = writeImage(file("on.png"), Qt::red, 1'700'000'000);
    const QString offCanvas = writeImage(file("off.png"), Qt::blue, 1'700'000'100);
    showPanel();
    list({onCanvas, offCanvas});
    // Three shots of one file, to show that a single click takes them all off.
    tray.put(onCanvas, 3);
    LibraryCell* on = cellOf(*panel, "on.png");
    ASSERT_TRUE(on);
    auto* badge = on->findChild<LibraryBadge*>(QStringLiteral("badge"));
    ASSERT_TRUE(badge->isVisible());

    QTest::mouseClick(on, Qt::LeftButton, {}, on->rect().center());
    EXPECT_TRUE(tray.shots.isEmpty());
    EXPECT_FALSE(badge->isVisible());

    // A file with no shot goes to the tray through the library; the cell is dimmed while it
    // is being added.
    LibraryCell* off = cellOf(*panel, "off.png");
    ASSERT_TRUE(off);
    QTest::mouseClick(off, Qt::LeftButton, {}, off->rect().center());
    // The tray's decodeImage answers through the event loop, so the shot is not there when the
    // click returns.
    ASSERT_TRUE(waitUntil([&] { return tray.shots == QStringList{offCanvas}; }));
    // The shot can be in the tray before the library drops its adding mark, and the dimming ends
    // with that mark, hence a second wait before dim() is read.
    ASSERT_TRUE(waitUntil([&] { return library.addingURLs().isEmpty(); }));
    EXPECT_EQ(off->dim(), 1.0);
    EXPECT_EQ(off->findChild<LibraryBadge*>(QStringLiteral("badge"))->text(), "added");
}

// A dimmed cell draws its badge without a second painter on one device, and a hover's
// overshooting lift gives no colour out of range: the log stays quiet.
TEST_F(ScreenshotPanelTest, ADimmedCellWithItsBadgeDrawsWithoutWarnings)
{
    // Real motion is needed here, since the overshoot and the half-way dimming occur only while an
    // animation runs.
    ReducedMotion::setOverride(false);
    const QString path = writeImage(file("a.png"), Qt::red);
    showPanel();
    list({path});
    LibraryCell* cell = cellOf(*panel, "a.png");
    ASSERT_TRUE(cell);
    tray.put(path, 1);
    // Marks the file as being added without starting an add, so the cell stays dimmed until
    // endAdding() below.
    ASSERT_TRUE(library.beginAdding(path));
    test::LogCapture warnings;
    // Each poll grabs the panel, which paints the frames in between, where a bad colour or a
    // second painter would log its warning.
    EXPECT_TRUE(waitUntil([&] {
        panel->grab();
        // The animation arrives at 0.45 by floating-point steps, so a small tolerance is allowed.
        return std::abs(cell->dim() - 0.45) < 1e-6;
    }));
    library.endAdding(path);
    hover(*cell, true);
    EXPECT_TRUE(waitUntil([&] {
        panel->grab();
        return cell->lift() == 1.0;
    }));
    EXPECT_EQ(warnings.lines(), QStringList{});
}

TEST_F(ScreenshotPanelTest, AddingDimsTheCell)
{
    ReducedMotion::setOverride(true);
    const QString path = writeImage(file("a.png"), Qt::red);
    showPanel();
    list({path});
    LibraryCell* cell = cellOf(*panel, "a.png");
    ASSERT_TRUE(cell);
    ASSERT_TRUE(library.beginAdding(path));
    EXPECT_DOUBLE_EQ(cell->dim(), 0.45);
    hover(*cell, true);
    // A cell being added does not rise under the pointer.
    EXPECT_EQ(cell->lift(), 0.0);
    library.endAdding(path);
    EXPECT_DOUBLE_EQ(cell->dim(), 1.0);
    // No new enter event was sent: the cell remembered that the pointer is over it and rises once
    // the adding ends.
    EXPECT_EQ(cell->lift(), 1.0);
}

TEST_F(ScreenshotPanelTest, MenuEntriesFollowTheTray)
{
    const QString path = writeImage(file("a.png"), Qt::red);
    showPanel();
    list({path});
    LibraryCell* cell = cellOf(*panel, "a.png");
    ASSERT_TRUE(cell);

    QMenu* menu = openMenu(*cell);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuEntries(*menu), (QStringList{"Add to canvas", "Show in File Manager", "-", "Move to Trash"}));
    menu->findChild<QAction*>(QStringLiteral("revealAction"))->trigger();
    EXPECT_EQ(workspace.revealed, QStringList{path});
    menu->close();
    // The closed menu must be gone before the next openMenu(), which looks it up by name and could
    // otherwise return this old one with its old entries.
    ASSERT_TRUE(waitUntil([&] { return !cell->findChild<QMenu*>(QStringLiteral("cellMenu")); }));

    tray.put(path, 2);
    menu = openMenu(*cell);
    ASSERT_TRUE(menu);
    // With shots in the tray only the first entry changes its text.
    EXPECT_EQ(menuEntries(*menu), (QStringList{"Remove from canvas", "Show in File Manager", "-", "Move to Trash"}));
    menu->findChild<QAction*>(QStringLiteral("toggleAction"))->trigger();
    // The toggle removes both shots, as a click on the cell would.
    EXPECT_TRUE(tray.shots.isEmpty());
    menu->close();
}

// The menu pops up over the dark rail: dark itself, its entries in light text, and "Move to
// Trash" in red as a destructive action.
TEST_F(ScreenshotPanelTest, MenuIsDarkWithTheTrashInRed)
{
    const QString path = writeImage(file("a.png"), Qt::red);
    showPanel();
    list({path});
    LibraryCell* cell = cellOf(*panel, "a.png");
    ASSERT_TRUE(cell);
    QMenu* menu = openMenu(*cell);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QImage image = menu->grab().toImage();

    // Pixels of an entry's row: how many are red, how many light.
    const auto inks = [&](const char* name) {
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_TRUE(action) << name;
        // A missing action gives a null rectangle, whose bottom lies above its top, so the loops
        // run zero times and both counts stay 0.
        const QRect row = action ? menu->actionGeometry(action) : QRect();
        int red = 0;
        int light = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Each test adds 0 or 1. A pixel of (230, 70, 60) counts as red and one of (230,
                // 230, 230) as light; none can be both, as green would have to be under 130 and
                // over 200. Blended edge pixels may count as neither.
                red += c.red() > 200 && c.green() < 130 && c.blue() < 130;
                light += c.red() > 200 && c.green() > 200 && c.blue() > 200;
            }
        }
        return std::pair{red, light};
    };
    const QRect trashRow = menu->actionGeometry(menu->findChild<QAction*>(QStringLiteral("trashAction")));
    // Two pixels in from the row's left edge, to read the background and not the text; lightness
    // runs from 0 to 255.
    EXPECT_LT(image.pixelColor(trashRow.left() + 2, trashRow.center().y()).lightness(), 100);
    for (const char* name : {"toggleAction", "revealAction"}) {
        const auto [red, light] = inks(name);
        EXPECT_EQ(red, 0) << name;
        EXPECT_GT(light, 10) << name;
    }
    const auto [red, light] = inks("trashAction");
    EXPECT_GT(red, 10);
    // No light pixel at all, so the whole entry is red and not just part of it.
    EXPECT_EQ(light, 0);
    menu->close();
}

TEST_F(ScreenshotPanelTest, MoveToTrashRemovesTheCellAtOnce)
{
    const QString path = writeImage(file("a.png"), Qt::red, 1'700'000'000);
    const QString other = writeImage(file("b.png"), Qt::green, 1'700'000'100);
    showPanel();
    list({path, other});
    LibraryCell* cell = cellOf(*panel, "a.png");
    ASSERT_TRUE(cell);
    QMenu* menu = openMenu(*cell);
    ASSERT_TRUE(menu);
    menu->findChild<QAction*>(QStringLiteral("trashAction"))->trigger();
    // The test asks for no rescan, so the cell must go as a result of the move itself.
    ASSERT_TRUE(waitUntil([&] { return !cellOf(*panel, "a.png"); }));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(cellOf(*panel, "b.png"));
    EXPECT_EQ(labelText(*panel, "count"), "1 images");
}

TEST_F(ScreenshotPanelTest, DragCarriesTheFileAsAUriListOnly)
{
    // The space in the name checks that the path survives the trip into a URL and back.
    const QString path = writeImage(file("a b.png"), Qt::red);
    showPanel();
    list({path});
    LibraryCell* cell = cellOf(*panel, "a b.png");
    ASSERT_TRUE(cell);
    // The caller owns the returned data, so it is held in a unique_ptr.
    std::unique_ptr<QMimeData> data(cell->dragData());
    // Exactly one format: a drop target is offered neither image pixels nor plain text.
    EXPECT_EQ(data->formats(), QStringList{"text/uri-list"});
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
}

// A file rewritten in place gets a new date; the next rescan hands the cell the new entry,
// which decodes the new picture instead of keeping the old one.
TEST_F(ScreenshotPanelTest, RewrittenFileShowsItsNewThumbnailAfterARescan)
{
    const QString path = writeImage(file("a.png"), Qt::red, 1'700'000'000);
    showPanel();
    ASSERT_TRUE(rescan(library));
    ASSERT_TRUE(waitUntil([&] {
        // Looked up again on every poll, since a rescan may replace the cell, and shownImage() is
        // empty until the decode is done.
        LibraryCell* cell = cellOf(*panel, "a.png");
        return cell && cell->shownImage() && cell->shownImage()->pixelColor(2, 2) == QColor(Qt::red);
    }));

    // The date is set 500 seconds later by hand; two quick writes could otherwise fall so close
    // together that the file looked unchanged.
    writeImage(path, Qt::blue, 1'700'000'500);
    ASSERT_TRUE(rescan(library));
    EXPECT_TRUE(waitUntil([&] {
        LibraryCell* cell = cellOf(*panel, "a.png");
        return cell && cell->shownImage() && cell->shownImage()->pixelColor(2, 2) == QColor(Qt::blue);
    }));
}

// A thumbnail already in the cache shows at once, with no decode.
TEST_F(ScreenshotPanelTest, CachedThumbnailShowsWithoutDecoding)
{
    const QString path = writeImage(file("a.png"), Qt::red);
    list({path});
    QImage cached(10, 10, QImage::Format_RGB32);
    // The file is red and the cached picture yellow, so the colour seen at the end tells which of
    // the two the cell used.
    cached.fill(Qt::yellow);
    // Stored before the panel exists, so that the cell finds it when it is created.
    thumbnails->store(cached, library.entries().first());
    showPanel();
    LibraryCell* cell = cellOf(*panel, "a.png");
    ASSERT_TRUE(cell && cell->shownImage());
    EXPECT_EQ(cell->shownImage()->pixelColor(1, 1), QColor(Qt::yellow));
}

TEST_F(ScreenshotPanelTest, MotionAnimatesUnlessReducedMotionIsAsked)
{
    const QString path = writeImage(file("a.png"), Qt::red);
    showPanel();
    list({path});
    LibraryCell* cell = cellOf(*panel, "a.png");
    ASSERT_TRUE(cell);
    auto* badge = cell->findChild<LibraryBadge*>(QStringLiteral("badge"));

    ReducedMotion::setOverride(false);
    hover(*cell, true);
    // Read straight after the event, before the event loop has run, so the animation cannot have
    // finished.
    EXPECT_LT(cell->lift(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return cell->lift() == 1.0; }));
    hover(*cell, false);
    EXPECT_TRUE(waitUntil([&] { return cell->lift() == 0.0; }));
    tray.put(path, 1);
    // The badge is visible from the start of its fade in, and stays visible until its fade out
    // ends, which is why its hiding is waited for below.
    EXPECT_TRUE(badge->isVisible());
    EXPECT_LT(badge->fadeOpacity(), 1.0);
    tray.shots.clear();
    // Adds nothing; it is called for the signal that clear() does not send.
    tray.put(path, 0);
    EXPECT_TRUE(waitUntil([&] { return !badge->isVisible(); }));

    // Switched with the cell already in place, so the cell has to follow the setting at each
    // change and not just when it is built.
    ReducedMotion::setOverride(true);
    hover(*cell, true);
    EXPECT_EQ(cell->lift(), 1.0);
    EXPECT_EQ(cell->frameColor(), [] {
        QColor faint = QApplication::palette().color(QPalette::Highlight);
        faint.setAlphaF(0.55f);
        return faint;
    }());
    tray.put(path, 1);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->fadeOpacity(), 1.0);
}

// Only the rows near the visible part have cells; scrolling away drops them, and a cell
// that goes before its turn to decode never decodes.
TEST_F(ScreenshotPanelTest, GridIsLazyAndARowScrolledAwayCancelsItsDecode)
{
    // Shared between the test and the loader, which runs on the decoders' threads and must find
    // the gate alive whenever it is called.
    auto gate = std::make_shared<LoadGate>();
    thumbnails = std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit,
                                                       [gate](const QString& path) -> std::optional<QImage> {
                                                           // This form of pass() has no stop condition, so a
                                                           // load that has begun ends only when release() is
                                                           // called.
                                                           gate->pass(path);
                                                           QImage image(8, 8, QImage::Format_RGB32);
                                                           image.fill(Qt::cyan);
                                                           return image;
                                                       });
    // The fixture's library was built with the earlier cache, so a second model is needed to use
    // the gated one.
    ScreenshotLibraryModel gated([this] { return folder; }, thumbnails, workspace);
    // Names are padded to two digits, 7 giving s07.png, and each file is one second newer than the
    // one before, which makes the order definite.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(gated.note(
            writeImage(file(QStringLiteral("s%1.png").arg(i, 2, 10, QChar(u'0'))), Qt::red, 1'700'000'000 + i)));
    // Newest first: s39 at the top, s00 at the bottom.
    panel = std::make_unique<ScreenshotLibraryPanel>(gated, tray);
    panel->resize(280, 300);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto* grid = panel->findChild<LibraryGrid*>(QStringLiteral("grid"));
    ASSERT_TRUE(grid);
    const qsizetype first = grid->cells().size();
    EXPECT_GE(first, 2);
    // Far below the 40 cells there would be if every entry had one.
    EXPECT_LE(first, 12);
    EXPECT_TRUE(cellOf(*panel, "s39.png"));
    EXPECT_FALSE(cellOf(*panel, "s00.png"));
    // Two decoders hold the first two cells; the rest of the top rows wait their turn.
    ASSERT_TRUE(waitUntil([&] { return gate->seen().size() == 2; }));
    // The cells whose decode has not started yet.
    QStringList waiting;
    // A cell's object name is its file name, which is also what the gate records, so the two can
    // be compared directly.
    for (LibraryCell* cell : grid->cells())
        if (!gate->seen().contains(cell->objectName()))
            waiting.append(cell->objectName());
    // With nothing waiting, the loop at the end would pass without checking anything.
    ASSERT_FALSE(waiting.isEmpty());

    auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    // Scrolls while the gate is still shut, so the top cells go while their decodes are still
    // queued.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_TRUE(cellOf(*panel, "s00.png"));
    EXPECT_FALSE(cellOf(*panel, "s39.png"));
    EXPECT_LE(grid->cells().size(), 12);

    gate->release();
    ASSERT_TRUE(waitUntil([&] {
        LibraryCell* cell = cellOf(*panel, "s00.png");
        return cell && cell->shownImage();
    }));
    // Once the decoders are done the list of seen files is final, and a late decode cannot slip
    // past the check. The panel must also go before the local model it was built on, and TearDown
    // would come too late for that.
    panel.reset(); // waits for the decoders
    const QStringList seen = gate->seen();
    for (const QString& name : waiting)
        EXPECT_FALSE(seen.contains(name)) << name.toStdString() << " decoded after its row scrolled away";
    EXPECT_TRUE(seen.contains("s00.png"));
}

} // namespace
