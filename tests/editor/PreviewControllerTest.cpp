// The editor window's owner, offscreen over a real library folder and real movies: opening,
// presenting a recording, editing, the library road, the end of a recording, closing and the
// taskbar holder, the rescans it asks for, and the window's size.
#include "editor/window/PreviewController.h"

#include "app/ActivationPolicyGate.h"
#include "editor/window/EditorRail.h"
#include "editor/PreviewModel.h"
#include "editor/track/TimelineTrackView.h"
#include "editor/transport/PlayerLayerView.h"
#include "editor/transport/TransportBar.h"
#include "editor/window/PreviewView.h"
#include "editor/window/PreviewWindow.h"
#include "library/VideoLibraryModel.h"

#include "editor/engine/MediaPreviewPlayer.h"
#include "platform/FreedMemory.h"
#include "core/ThreadNames.h"

#include "support/EditorTestFiles.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vantrel {
namespace {

bool holdsEditor()
{
    return ActivationPolicyGate::holders().contains(ActivationHolder::videoEditor);
}

struct PreviewControllerTest : testing::Test {
    test::EditorTestFiles files;
    VideoLibraryModel library{[this] { return files.folder(); }};
    std::unique_ptr<PreviewController> controller = std::make_unique<PreviewController>(library);

    void TearDown() override
    {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(holdsEditor());
    }

    // Waits until the open editor holds this many clips.
    bool waitForClips(int count)
    {
        return QTest::qWaitFor(
            [&] { return controller->model() && controller->model()->document().clips().size() == count; }, 15000);
    }
};

struct SizeCase {
    QSizeF canvas;
    std::optional<QSizeF> screen;
    QSizeF expected;
};

class ContentSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ContentSize, FitsTheVideoBesideTheRailWithinTheScreen)
{
    const SizeCase& c = GetParam();
    EXPECT_EQ(PreviewController::contentSize(c.canvas, c.screen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentSize,
                         testing::Values(
                             // Scale 0.5625: the width gives 1080 / 1920, the height 627 / 1080.
                             SizeCase{{1920, 1080}, QSizeF(1440, 875), {1360, 775.5}},
                             // Never enlarged; the minimum wins.
                             SizeCase{{640, 360}, QSizeF(2560, 1400), {1060, 620}},
                             // No screen: the video at its own size.
                             SizeCase{{1920, 1080}, std::nullopt, {2200, 1248}},
                             // A tiny screen still leaves 200 each way; the minimum wins.
                             SizeCase{{1920, 1080}, QSizeF(500, 400), {1060, 620}}));

TEST_F(PreviewControllerTest, OpenLibraryOpensAnEmptyEditorOnTheLibraryTab)
{
    QSignalSpy refreshes(controller.get(), &PreviewController::libraryRefreshRequested);
    controller->openLibrary();
    PreviewWindow* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("videoEditorWindow"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(1060, 620));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Video editor"));
    EXPECT_EQ(window->rail()->tab(), EditorRailTab::library);
    EXPECT_TRUE(controller->model()->document().clips().isEmpty());
    EXPECT_FALSE(controller->model()->document().sourcePath());
    EXPECT_EQ(&window->model(), controller->model()) << "the save panel opens over the window of the model";
    EXPECT_TRUE(holdsEditor());
    EXPECT_GE(refreshes.count(), 1);

    // A second call only brings it forward: same window, same tab.
    window->rail()->setTab(EditorRailTab::frame);
    controller->openLibrary();
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(window->rail()->tab(), EditorRailTab::frame);
}

// Each road that brings an open editor forward also brings it back from the taskbar.
TEST_F(PreviewControllerTest, BringingTheEditorForwardRestoresAMinimisedWindow)
{
    const QString recording = files.movie(QStringLiteral("rec.mp4"));
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"openLibrary", [&] { controller->openLibrary(); }},
        {"presentRecording", [&] { controller->presentRecording(recording); }},
        {"edit", [&] { controller->edit(recording); }},
    };
    controller->openLibrary();
    PreviewWindow* window = controller->window();
    ASSERT_NE(window, nullptr);
    for (const auto& [name, road] : roads) {
        window->showMinimized();
        ASSERT_TRUE(window->isMinimized()) << name;
        road();
        EXPECT_EQ(controller->window(), window) << name;
        EXPECT_FALSE(window->isMinimized()) << name;
        EXPECT_TRUE(window->isVisible()) << name;
    }
}

TEST_F(PreviewControllerTest, PresentRecordingWithoutAnEditorOpensOneOnIt)
{
    const QString path = files.movie(QStringLiteral("rec.mp4"), 64, 48, 1.0);
    controller->presentRecording(path);
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_EQ(controller->model()->document().sourcePath(), path);
    ASSERT_TRUE(waitForClips(1));
    EXPECT_EQ(controller->model()->document().clipCount(path), 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->window()->windowTitle() == QStringLiteral("Editing — rec.mp4"); }, 15000));
    // The library hears of it only through its rescan, not as an unseen arrival.
    EXPECT_FALSE(library.hasUnseenArrival());
}

TEST_F(PreviewControllerTest, PresentRecordingWithAnEditorOpenNotesItAndKeepsTheTimeline)
{
    const QString first = files.movie(QStringLiteral("first.mp4"));
    controller->edit(first);
    ASSERT_TRUE(waitForClips(1));
    PreviewWindow* window = controller->window();
    const QList<TimelineClip> before = controller->model()->document().clips();

    const QString recording = files.movie(QStringLiteral("new recording.mp4"));
    QSignalSpy refreshes(controller.get(), &PreviewController::libraryRefreshRequested);
    controller->presentRecording(recording);
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(controller->model()->document().clips(), before);
    EXPECT_EQ(controller->model()->statusText(), QStringLiteral("New recording in Library: new recording.mp4"));
    EXPECT_FALSE(controller->model()->isStatusError());
    EXPECT_EQ(window->statusLine()->text(), controller->model()->statusText());
    ASSERT_FALSE(library.entries().isEmpty());
    EXPECT_EQ(library.entries().first().path, recording);
    EXPECT_TRUE(library.hasUnseenArrival());
    EXPECT_EQ(window->rail()->segment(EditorRailTab::library)->text(), QStringLiteral("Library"));
    EXPECT_GE(refreshes.count(), 1);
    EXPECT_TRUE(holdsEditor());
}

TEST_F(PreviewControllerTest, EditAppendsToTheOpenTimelineOrOpensAnEditor)
{
    const QString a = files.movie(QStringLiteral("a.mp4"));
    const QString b = files.movie(QStringLiteral("b.mp4"));
    controller->edit(a);
    PreviewWindow* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(controller->model()->document().sourcePath(), a);
    ASSERT_TRUE(waitForClips(1));

    controller->edit(b);
    EXPECT_EQ(controller->window(), window);
    ASSERT_TRUE(waitForClips(2));
    EXPECT_EQ(controller->model()->document().clipCount(b), 1);
    EXPECT_EQ(controller->model()->document().clips().last().sourceID, controller->model()->document().source(b)->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == QStringLiteral("Editing — a.mp4 +1"); }, 15000));
    EXPECT_EQ(window->statusLine()->text(), QStringLiteral("Added b.mp4"));
}

TEST_F(PreviewControllerTest, AnUnreadableRecordingShowsItsErrorInRed)
{
    controller->presentRecording(files.textFile(QStringLiteral("broken.mp4")));
    PreviewWindow* window = controller->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->model()->document().isLoadingFirstSource(); }, 15000));
    EXPECT_EQ(window->statusLine()->text(), QStringLiteral("Could not read that video."));
    EXPECT_EQ(window->statusLine()->palette().color(QPalette::WindowText), QColor(255, 69, 58));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Video editor"));
}

// The discarded file leaves the list however its path is written; the hiding is lifted.
TEST_F(PreviewControllerTest, EndRecordingDropsTheDiscardedFile)
{
    const QString kept = files.movie(QStringLiteral("kept.mp4"));
    const QString discarded = files.movie(QStringLiteral("discarded.mp4"));
    const QString writing = files.movie(QStringLiteral("writing.mp4"));
    library.note(kept);
    library.note(discarded);
    library.suppress(writing);
    EXPECT_FALSE(library.note(writing));

    controller->endRecording(files.folder() + QStringLiteral("/sub/.././discarded.mp4"));
    ASSERT_EQ(library.entries().size(), 1);
    EXPECT_EQ(library.entries().first().path, kept);
    // Nothing is hidden any more.
    EXPECT_TRUE(library.note(writing));

    library.suppress(writing);
    controller->endRecording(std::nullopt);
    EXPECT_TRUE(library.note(writing));
    EXPECT_EQ(library.entries().size(), 2);
}

// close(), the window's close button and the bottom bar's Close each end the editor and let
// go of the holder once: a window opened right after keeps its own holder when the old window
// is deleted.
TEST_F(PreviewControllerTest, ClosingReleasesTheHolderOnce)
{
    const std::vector<std::pair<const char*, std::function<void(PreviewWindow&)>>> roads = {
        {"close()", [&](PreviewWindow&) { controller->close(); }},
        {"close button", [](PreviewWindow& window) { window.close(); }},
        {"Close", [](PreviewWindow& window) { window.view()->closeButton()->click(); }},
    };
    for (const auto& [name, road] : roads) {
        controller->openLibrary();
        QPointer<PreviewWindow> old = controller->window();
        ASSERT_TRUE(holdsEditor());
        road(*old);
        EXPECT_EQ(controller->window(), nullptr) << name;
        EXPECT_EQ(controller->model(), nullptr);
        EXPECT_FALSE(holdsEditor()) << name;
        ASSERT_TRUE(old);
        EXPECT_FALSE(old->isVisible());

        controller->openLibrary();
        EXPECT_TRUE(holdsEditor());
        EXPECT_TRUE(controller->model()->document().clips().isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, 20000));
        EXPECT_TRUE(holdsEditor());
        controller->close();
        EXPECT_FALSE(holdsEditor());
        controller->close();
        EXPECT_FALSE(holdsEditor());
    }
}

// Whether a thread of this process carries `name`.
bool hasThread(std::string_view name)
{
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly)
            && comm.readLine().trimmed() == QByteArray(name.data(), qsizetype(name.size())))
            return true;
    }
    return false;
}

// A closed editor goes with what its model held: the player's decoding thread with its
// decoders, queue and pictures, and the stills. Once it is gone, the freed memory is handed
// back after the settling time, as after a recording; not while an editor is open again.
TEST_F(PreviewControllerTest, ClosingLetsGoOfThePlayerAndStillsAndHandsTheMemoryBack)
{
    test::ManualClock clock;
    controller->setClock(clock);
    const QString movie = files.movie(QStringLiteral("clip.mp4"), 640, 360, 2.0);
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "opened again before the release" : "closed");
        controller->edit(movie);
        ASSERT_TRUE(waitForClips(1));
        PreviewModel* model = controller->model();
        auto* player = qobject_cast<MediaPreviewPlayer*>(&model->playback().player());
        ASSERT_TRUE(player);
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->mediaPlayer().currentFrame().picture != nullptr; }, 15000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->thumbnails()->cachedCount() > 0; }, 15000));
        EXPECT_GT(model->thumbnails()->cachedBytes(), 0);
        EXPECT_TRUE(hasThread(ThreadNames::player));
        const std::weak_ptr<ThumbnailProvider> stills = model->thumbnails();
        QPointer<PreviewWindow> window = controller->window();

        test::LogCapture log(QByteArrayLiteral("app.vantrel.memory"));
        controller->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull() && stills.expired(); }, 20000));
        EXPECT_FALSE(hasThread(ThreadNames::player));
        EXPECT_TRUE(log.lines().isEmpty()) << "not before the settling time";
        if (reopened) {
            controller->openLibrary();
            clock.advance(FreedMemory::settleSec);
            EXPECT_TRUE(log.lines().isEmpty()) << "an open editor keeps what it uses";
            window = controller->window();
            controller->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 20000));
        }
        clock.advance(FreedMemory::settleSec);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Gave freed memory back")))
            << log.lines().front().toStdString();
    }
}

// Another helper's holder stays when the editor closes.
TEST_F(PreviewControllerTest, ClosingKeepsOtherHolders)
{
    ActivationPolicyGate::acquire(ActivationHolder::preferences);
    controller->openLibrary();
    controller->close();
    EXPECT_TRUE(ActivationPolicyGate::isRegular());
    ActivationPolicyGate::release(ActivationHolder::preferences);
    EXPECT_FALSE(ActivationPolicyGate::isRegular());
}

// The editor coming to the front rescans; so does the application becoming active while
// an editor is open, and only then. The offscreen platform reports no application state of
// its own: the test reports it as a desktop would.
TEST_F(PreviewControllerTest, RescansWhenTheWindowOrTheApplicationComesBack)
{
    auto comeBack = [] {
        QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(
            Qt::ApplicationInactive);
        QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(
            Qt::ApplicationActive);
        QCoreApplication::processEvents();
    };
    QSignalSpy refreshes(controller.get(), &PreviewController::libraryRefreshRequested);

    // No editor: the application coming back asks for nothing.
    comeBack();
    EXPECT_EQ(refreshes.count(), 0);

    controller->openLibrary();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    // One for opening, one for the window coming to the front.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.count() >= 2; }, 5000)) << refreshes.count();
    QCoreApplication::processEvents();

    int before = refreshes.count();
    comeBack();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.count() > before; }, 20000));

    // Another window in front, then the editor again.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QCoreApplication::processEvents();
    before = refreshes.count();
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.count() > before; }, 20000));

    // Closed: nothing more.
    controller->close();
    before = refreshes.count();
    comeBack();
    EXPECT_EQ(refreshes.count(), before);
}

// Sized once to its first video; a later source of another size leaves the window alone.
TEST_F(PreviewControllerTest, TheWindowIsFittedOnceToItsVideo)
{
    const QString big = files.movie(QStringLiteral("big.mp4"), 1600, 1200, 0.3);
    const QString small = files.movie(QStringLiteral("small.mp4"), 64, 48, 0.3);
    controller->edit(big);
    PreviewWindow* window = controller->window();
    // Resized before the movie is read: the fit, once it comes, sizes it for the video.
    window->resize(1100, 700);
    QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    const QSize fitted =
        PreviewController::contentSize({1600, 1200}, QSizeF(screen->availableGeometry().size())).toSize();
    ASSERT_NE(fitted, QSize(1100, 700));
    ASSERT_TRUE(waitForClips(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == fitted; }, 5000))
        << window->width() << "x" << window->height();

    window->resize(1100, 700);
    controller->edit(small);
    ASSERT_TRUE(waitForClips(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle().endsWith(QStringLiteral("+1")); }, 20000));
    EXPECT_EQ(window->size(), QSize(1100, 700));
}

// A recording opens in a window with everything in place: its picture in the player, its clip
// on the timeline, the transport bar's time and the rail's library.
TEST_F(PreviewControllerTest, ARecordingOpensWithItsPictureAndItsClip)
{
    test::MovieSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.seconds = 1.0;
    const QString path = files.movie(QStringLiteral("whole.mp4"), spec);
    controller->presentRecording(path);
    PreviewWindow* window = controller->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitForClips(1));
    PreviewView* view = window->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->track()->clipViews().size() == 1; }, 20000));
    EXPECT_EQ(view->track()->clipViews().first()->clip().id, controller->model()->document().clips().first().id);
    EXPECT_GT(view->track()->clipViews().first()->width(), 40);
    EXPECT_EQ(view->rail()->tab(), EditorRailTab::library);

    // The movie's patch shows where the fitted picture puts it.
    const QSize picture(spec.width, spec.height);
    const auto showsPicture = [&] {
        const QImage image = view->player()->grab().toImage();
        const QRectF fitted = PlayerLayerView::fittedRect(picture, view->player()->size());
        const QPointF patch = QPointF(test::patchArea(picture).center()) * (fitted.width() / picture.width());
        const QColor seen = image.pixelColor((fitted.topLeft() + patch).toPoint());
        return std::abs(seen.red() - 200) < 30 && std::abs(seen.green() - 80) < 30 && std::abs(seen.blue() - 40) < 30;
    };
    EXPECT_TRUE(QTest::qWaitFor(showsPicture, 15000));
    EXPECT_FALSE(view->transportBar()->totalTimeText().isEmpty());
}

} // namespace
} // namespace vantrel
