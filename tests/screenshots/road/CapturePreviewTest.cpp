/*
 * These tests show captured images as preview cards through a controller and check when the cards
 * leave, what their actions do and which files get written. Time comes from a manual clock, opened
 * and revealed paths land in a recording workspace, and files go to a temporary folder, so expiry
 * needs no real waiting. Filing an unsaved image runs on another thread, so those tests spin the
 * event loop until a result arrives, some of them holding the encode at a gate to look at the
 * state halfway. The last two tests use the drag data directly, without the controller.
 */
#include "screenshots/CapturePreviewCard.h"
#include "screenshots/CapturePreviewController.h"
#include "screenshots/CapturePreviewStack.h"
#include "screenshots/DraggableImageView.h"
#include "screenshots/ImageExport.h"
#include "screenshots/PreviewDragMimeData.h"
#include "platform/Workspace.h"
#include "support/RecordingWorkspace.h"

#include "support/ManualClock.h"
#include "support/NameTime.h"
#include "support/TempDefaults.h"

#include <QAction>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace vantrel;

namespace {

using test::RecordingWorkspace;

// RGB32 stores 8 bits a channel without alpha, so a pixel read back equals the fill colour
// exactly.
QImage solid(QColor color, QSize size = QSize(200, 100))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// An encode that holds until the test lets it go (or gives up after a while, which is what
// happens when it runs on the GUI thread itself), telling the thread it ran on.
struct PreviewEncodeGate {
    // Set as the encode begins, before it waits, so a non-null value tells the test that the work
    // is under way. The fields are atomic because the encoding thread writes them while the test
    // thread reads them.
    std::atomic<QThread*> thread = nullptr;
    std::atomic<int> encodes = 0;
    std::atomic<bool> open = false;
    // Stays false when the wait ran out before the gate opened.
    std::atomic<bool> sawOpen = false;

    // The returned function shares ownership of the gate, so an encode still running can't outlive
    // it.
    static CapturePreviewController::Encoder encoder(std::shared_ptr<PreviewEncodeGate> gate)
    {
        return [gate](const QImage& image, ImageFormat format, double quality) {
            gate->thread = QThread::currentThread();
            ++gate->encodes;
            // Shorter than the 20 and 30 second waits in the tests: an encode that blocks the GUI
            // thread ends by itself and shows up as a failed check, not as a hang.
            QDeadlineTimer limit(15000);
            while (!gate->open.load() && !limit.hasExpired())
                QThread::msleep(5);
            gate->sawOpen = gate->open.load();
            return ImageExport::encode(image, format, quality);
        };
    }
};

class CapturePreviewTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder to write to.
    void SetUp() override { ASSERT_TRUE(shots.isValid()); }
    QStringList files() const { return QDir(shots.path()).entryList(QDir::Files); }
    // Looks the card up afresh in the panel's widget tree at each call; the result is null when
    // there is no stack, so callers assert on it before use.
    CapturePreviewCard* card(const QUuid& id) const
    {
        auto* stack = controller.panel()->findChild<CapturePreviewStack*>();
        return stack ? stack->card(id) : nullptr;
    }

    test::TempDefaults temp;
    QTemporaryDir shots;
    test::ManualClock clock;
    RecordingWorkspace workspace;
    // Declared last and so destroyed first, while the folder, clock and workspace it works with
    // still exist. The folder is passed as a function, so it can be asked for when a file is to be
    // written.
    CapturePreviewController controller{[this] { return shots.path(); }, clock, &workspace};
};

} // namespace

TEST_F(CapturePreviewTest, AFifthCardPushesTheOldestOutAndItsTimerNeverFires)
{
    for (int i = 0; i < 4; ++i)
        controller.show(solid(Qt::red), std::nullopt);
    // The list runs from newest to oldest, so the last entry is the next to be pushed out.
    const QUuid oldest = controller.items().last().id;
    clock.advance(1.0);
    controller.show(solid(Qt::blue), std::nullopt);
    ASSERT_EQ(controller.items().size(), 4);
    EXPECT_EQ(controller.items().first().image.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_FALSE(controller.item(oldest));
    EXPECT_FALSE(controller.hasDismissTimer(oldest));
    // Five cards were shown, so a fifth timer here would mean that the pushed-out card had left
    // its own behind.
    EXPECT_EQ(clock.pendingTimers(), 4);
    EXPECT_TRUE(controller.isPanelVisible());
}

TEST_F(CapturePreviewTest, CardsLeaveAfterNineSecondsUnlessHovered)
{
    controller.show(solid(Qt::red), std::nullopt);
    const QUuid id = controller.items().first().id;
    // Hovering suspends the countdown, and leaving starts the full nine seconds again: the card is
    // still there 8.9 after the pointer left and gone at 9.1, however long the hover lasted.
    controller.setHovering(true, id);
    clock.advance(60);
    ASSERT_TRUE(controller.item(id));
    controller.setHovering(false, id);
    clock.advance(8.9);
    EXPECT_TRUE(controller.item(id));
    clock.advance(0.2);
    EXPECT_FALSE(controller.item(id));
    // The last card gone hides the panel; the next card brings the same panel back.
    EXPECT_FALSE(controller.isPanelVisible());
    // Taken while the panel is hidden; the same pointer after the next show proves that the panel
    // is reused and not rebuilt.
    QWidget* panel = controller.panel();
    controller.show(solid(Qt::green), std::nullopt);
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_TRUE(controller.isPanelVisible());
}

// The window manager places the panel's window after showing it, and Qt hears of the place
// later still (a window can be exposed before then): the check waits until the panel's frame
// has been placed in the corner, however long a busy machine takes.
TEST_F(CapturePreviewTest, TheCardsHugTheBottomRightCorner)
{
    controller.show(solid(Qt::red), std::nullopt);
    QWidget* panel = controller.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 20000));
    // Asked anew at each check, since the available area can change while the test waits.
    const auto visible = [] { return QGuiApplication::primaryScreen()->availableGeometry(); };
    // The checks below say where the panel stayed if it never got there.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            return panel->geometry().right() == visible().right() - 20
                   && panel->geometry().bottom() == visible().bottom() - 20;
        },
        30000));
    // QRect::right() is left + width - 1 on both sides of the comparison, so the gap is exactly
    // 20: an area ending at pixel 1919 puts the panel's last column at 1899.
    const QRect frame = panel->geometry();
    EXPECT_EQ(frame.right(), visible().right() - 20);
    EXPECT_EQ(frame.bottom(), visible().bottom() - 20);
    EXPECT_EQ(frame.width(), 360);
}

TEST_F(CapturePreviewTest, AnUnsavedCardIsFiledOnceByOpenThenRevealedUnderTheSameName)
{
    int saved = 0;
    // Counts files written, not actions pressed: the later reveal reuses the file and must leave
    // this at 1.
    controller.onSaved = [&](const QString&, const QImage&) { ++saved; };
    controller.defaultFormat = ImageFormat::jpeg;
    controller.show(solid(Qt::red), std::nullopt);
    const QUuid id = controller.items().first().id;
    ASSERT_NE(card(id), nullptr);
    EXPECT_EQ(card(id)->title(), "Just captured");

    controller.open(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.opened.isEmpty(); }, 20000));
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files().first().startsWith("screenshot-"));
    EXPECT_TRUE(files().first().endsWith(".jpg"));
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first(), QDir(shots.path()).filePath(files().first()));
    EXPECT_EQ(card(id)->title(), files().first());

    // No wait follows, because a card that already has its file is revealed within the call.
    controller.revealInFileManager(id);
    EXPECT_EQ(files().size(), 1);
    EXPECT_EQ(workspace.revealed, workspace.opened);
    EXPECT_EQ(saved, 1);
    // Open and Show leave the card in place.
    EXPECT_TRUE(controller.item(id));
}

// Open returns at once; the image is encoded and written off the GUI thread, and a Show
// pressed meanwhile waits for the same file instead of filing the image again.
TEST_F(CapturePreviewTest, FilingRunsOffTheGuiThreadAndAShowPressedMeanwhileSharesTheFile)
{
    auto gate = std::make_shared<PreviewEncodeGate>();
    controller.encoder = PreviewEncodeGate::encoder(gate);
    int saved = 0;
    controller.onSaved = [&](const QString&, const QImage&) { ++saved; };
    controller.show(solid(Qt::red), std::nullopt);
    const QUuid id = controller.items().first().id;

    controller.open(id);
    // The event loop hasn't run since the call and the gate is shut, so anything opened by now
    // would have been opened before its file existed.
    EXPECT_TRUE(workspace.opened.isEmpty());
    EXPECT_TRUE(controller.isSaving(id));
    // Pressed while the filing is still held at the gate, so it must join that filing; a second
    // one would show as two encodes.
    controller.revealInFileManager(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->thread.load() != nullptr; }, 20000));
    // The encode is known to be waiting here, so neither the folder nor the card's title may have
    // changed yet.
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(card(id)->title(), "Just captured");
    gate->open = true;

    // The checks below count on the open, asked for first, being done by the time the reveal
    // arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.revealed.isEmpty(); }, 30000));
    EXPECT_NE(gate->thread.load(), QThread::currentThread());
    EXPECT_TRUE(gate->sawOpen.load());
    EXPECT_EQ(gate->encodes.load(), 1);
    ASSERT_EQ(files().size(), 1);
    const QString path = QDir(shots.path()).filePath(files().first());
    EXPECT_EQ(workspace.opened, QStringList{path});
    EXPECT_EQ(workspace.revealed, QStringList{path});
    EXPECT_EQ(controller.item(id)->savedURL, path);
    EXPECT_EQ(card(id)->title(), files().first());
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(controller.isSaving(id));
}

// A filing that fails opens nothing and leaves the card without a file; the next Open tries
// again, in the folder named at that moment.
TEST_F(CapturePreviewTest, AFailedFilingOpensNothingAndTheNextOpenTriesAgain)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // A folder can't be created below a plain file, so the filing fails whatever rights the test
    // runs with.
    QFile blocker(QDir(other.path()).filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString folder = QDir(blocker.fileName()).filePath("shots");
    // The folder is captured by reference, so changing the variable later redirects the next
    // filing of this same controller.
    CapturePreviewController own([&] { return folder; }, clock, &workspace);
    int saved = 0;
    own.onSaved = [&](const QString&, const QImage&) { ++saved; };
    own.show(solid(Qt::red), std::nullopt);
    const QUuid id = own.items().first().id;

    own.open(id);
    // A failed filing calls neither the workspace nor onSaved, so the end of the saving state is
    // what the test can wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !own.isSaving(id); }, 30000));
    EXPECT_TRUE(workspace.opened.isEmpty());
    EXPECT_EQ(own.item(id)->savedURL, std::nullopt);
    EXPECT_EQ(saved, 0);

    folder = other.path();
    own.open(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.opened.isEmpty(); }, 30000));
    EXPECT_TRUE(workspace.opened.first().startsWith(other.path() + "/screenshot-"));
    EXPECT_EQ(saved, 1);
    own.dismiss(id);
}

// A card closed while its image is being filed still has its file opened and reported; a
// controller gone meanwhile leaves the file written and calls nothing back.
TEST_F(CapturePreviewTest, AFilingOutlivesItsCardButNotItsController)
{
    auto gate = std::make_shared<PreviewEncodeGate>();
    controller.encoder = PreviewEncodeGate::encoder(gate);
    QStringList reported;
    controller.onSaved = [&](const QString& path, const QImage&) { reported << path; };
    controller.show(solid(Qt::red), std::nullopt);
    const QUuid id = controller.items().first().id;
    controller.open(id);
    // The gate is still shut, so the card is certain to go before its file is written.
    controller.dismiss(id);
    gate->open = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.opened.isEmpty(); }, 30000));
    EXPECT_EQ(reported, workspace.opened);
    EXPECT_TRUE(controller.items().isEmpty());

    auto goneGate = std::make_shared<PreviewEncodeGate>();
    QTemporaryDir goneShots;
    ASSERT_TRUE(goneShots.isValid());
    int calls = 0;
    auto gone = std::make_unique<CapturePreviewController>([&] { return goneShots.path(); }, clock, &workspace);
    gone->encoder = PreviewEncodeGate::encoder(goneGate);
    gone->onSaved = [&](const QString&, const QImage&) { ++calls; };
    gone->show(solid(Qt::blue), std::nullopt);
    // Uses reveal, not open, because the first half of the test has already put a path in
    // workspace.opened; the revealed list is still empty and can show a stray callback.
    gone->revealInFileManager(gone->items().first().id);
    // The controller must be destroyed with the encode already running, not before it has started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return goneGate->thread.load() != nullptr; }, 20000));
    // Opened before the reset, which waits for the write: with the gate shut it would block until
    // the encode gave up.
    goneGate->open = true;
    gone.reset(); // waits for the write under way
    EXPECT_EQ(QDir(goneShots.path()).entryList(QDir::Files).size(), 1);
    // Delivers whatever was queued for this thread, so that the zero below means no callback was
    // left to come.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(workspace.revealed.isEmpty());
}

TEST_F(CapturePreviewTest, ARememberedFileIsPassedOnUnchecked)
{
    controller.show(solid(Qt::red), QStringLiteral("/nonexistent/dir/screenshot.png"));
    const QUuid id = controller.items().first().id;
    // The card came with a path, so nothing is filed and the workspace has it as soon as the call
    // returns.
    controller.open(id); // a remembered file is passed on unchecked
    EXPECT_EQ(workspace.opened, QStringList{"/nonexistent/dir/screenshot.png"});
}

TEST_F(CapturePreviewTest, CopyPutsTheImageOnTheClipboardAndKeepsTheCard)
{
    controller.show(solid(QColor(10, 200, 30)), std::nullopt);
    const QUuid id = controller.items().first().id;
    ASSERT_TRUE(controller.copy(id));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat("image/png"));
    EXPECT_TRUE(controller.item(id));
}

TEST_F(CapturePreviewTest, EditAndAnnotateAreOffWithoutTheirWindows)
{
    // The fixture sets neither onEdit nor onMarkup, and without these handlers the card's two
    // actions are disabled.
    controller.show(solid(Qt::red), std::nullopt);
    CapturePreviewCard* c = card(controller.items().first().id);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->editButton()->isEnabled());
    EXPECT_EQ(c->editButton()->toolTip(), "Open the stitch window with this image");
    // Found by object name, so renaming the action breaks this lookup even if its text stays the
    // same.
    QAction* annotate = c->moreMenu()->findChild<QAction*>(QStringLiteral("previewAnnotate"));
    ASSERT_NE(annotate, nullptr);
    EXPECT_FALSE(annotate->isEnabled());
}

TEST_F(CapturePreviewTest, TheCardNamesTheFileManagerAndItsMenuEntryRevealsTheFile)
{
    controller.show(solid(Qt::red), QStringLiteral("/tmp/shot.png"));
    CapturePreviewCard* c = card(controller.items().first().id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->thumbnail()->toolTip(), QStringLiteral("Drag to a file manager or chat to save"));
    QAction* reveal = nullptr;
    // Looked up by its visible text, which checks the wording of the entry as well as what it
    // does.
    for (QAction* action : c->moreMenu()->actions())
        if (action->text() == QStringLiteral("Show in File Manager"))
            reveal = action;
    ASSERT_NE(reveal, nullptr);
    reveal->trigger();
    EXPECT_EQ(workspace.revealed, QStringList{"/tmp/shot.png"});
}

TEST_F(CapturePreviewTest, EditAnnotateAndCloseRemoveTheCard)
{
    // Starts with a value so that the empty optional expected later proves the handler ran;
    // starting empty, the check would pass even if it were never called.
    std::optional<QString> editedFile = QStringLiteral("unset");
    int annotated = 0;
    controller.onEdit = [&](const QImage&, const std::optional<QString>& file) { editedFile = file; };
    controller.onMarkup = [&](const QImage&) { ++annotated; };
    controller.show(solid(Qt::red), std::nullopt);
    controller.show(solid(Qt::red), std::nullopt);
    controller.show(solid(Qt::red), QStringLiteral("/tmp/x.png"));

    // Newest first, index 0 is the card with /tmp/x.png and index 1 an unsaved one. Editing
    // removes index 1, annotating then removes the one with the file, and the oldest card is left
    // for the close button.
    controller.edit(controller.items().at(1).id);
    EXPECT_EQ(editedFile, std::nullopt); // nothing is filed first
    controller.annotate(controller.items().first().id);
    EXPECT_EQ(annotated, 1);
    ASSERT_EQ(controller.items().size(), 1);
    CapturePreviewCard* c = card(controller.items().first().id);
    ASSERT_NE(c, nullptr);
    c->closeButton()->click();
    EXPECT_TRUE(controller.items().isEmpty());
    EXPECT_FALSE(controller.isPanelVisible());
    EXPECT_TRUE(files().isEmpty());
}

// The dragged file is named for the moment the receiver asked, before the PNG is encoded.
TEST_F(CapturePreviewTest, ADraggedThumbnailsFileIsNamedForTheMomentItWasAskedFor)
{
    // Shared with the encoder, which notes in it when the encode began; the name's time must lie
    // between the request and that moment.
    const auto entered = std::make_shared<QDateTime>();
    PreviewDragMimeData data(solid(Qt::red, QSize(40, 30)), test::encoderCrossingASecond(entered));
    // File names carry whole seconds, so the lower bound is cut to a second too: asked at
    // 12:00:05.7, a correct name says 12:00:05 and would otherwise seem too early.
    const QDateTime asked = test::wholeSecondNow();
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 1);
    const QDateTime named = test::nameTime(urls.first().fileName());
    ASSERT_TRUE(named.isValid()) << urls.first().fileName().toStdString();
    EXPECT_GE(named, asked);
    EXPECT_LE(named, *entered) << "named " << named.toString().toStdString() << ", encode began "
                               << entered->toString().toStdString();
    EXPECT_EQ(data.encodeCount(), 1);
}

TEST_F(CapturePreviewTest, ADraggedThumbnailEncodesOnlyWhenAskedAndOffersAPngFile)
{
    PreviewDragMimeData data(solid(Qt::red, QSize(40, 30)));
    // Building the data costs no encode; the count at the end shows that the file and the PNG
    // bytes together cost just one.
    EXPECT_EQ(data.encodeCount(), 0);
    EXPECT_TRUE(data.hasFormat("text/uri-list"));
    EXPECT_TRUE(data.hasFormat("image/png"));

    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 1);
    const QString path = urls.first().toLocalFile();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("screenshot-"));
    EXPECT_TRUE(path.endsWith(".png"));
    EXPECT_TRUE(path.startsWith(PreviewDragMimeData::temporaryFolder()));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), QSize(40, 30));
    // These are the first four bytes of the PNG signature. The hex escape ends before the P, which
    // is no hex digit.
    EXPECT_EQ(data.data("image/png").left(4), QByteArray("\x89PNG"));
    EXPECT_EQ(data.encodeCount(), 1);
    EXPECT_TRUE(files().isEmpty()); // the screenshots folder is not touched
}
