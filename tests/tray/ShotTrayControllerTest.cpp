#include "tray/ShotTrayController.h"
#include "TrayOverFolders.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "app/AppPreferences.h"

#include "app/ActivationPolicyGate.h"
#include "library/ScreenshotLibraryModel.h"
#include "library/panels/ScreenshotLibraryPanel.h"
#include "support/FileBytes.h"
#include "support/ImageFixtures.h"
#include "support/TempDefaults.h"
#include "support/WorkGate.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayInspector.h"
#include "tray/ShotTrayRail.h"
#include "tray/ShotTrayViewState.h"
#include "tray/ShotTrayWindow.h"
#include "tray/engine/TrayPersistence.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

using namespace std::chrono_literals;
using namespace vantrel;

namespace {

constexpr int kWaitMs = 30'000;

QImage pixels()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    return image;
}

// Counts the library's scans: each time isScanning goes from false to true.
class ScanCounter {
public:
    explicit ScanCounter(const ScreenshotLibraryModel& library) : library_(library)
    {
        QObject::connect(&library, &MediaLibraryModel::isScanningChanged, &context_, [this] {
            if (library_.isScanning())
                ++started_;
        });
    }
    int started() const { return started_; }
    // Waits for a scan after the `before`-th one to start and for the list to be idle again.
    bool waitForScanAfter(int before) const
    {
        return QTest::qWaitFor([&] { return started_ > before && !library_.isScanning(); }, kWaitMs);
    }
    bool waitIdle() const
    {
        return QTest::qWaitFor([&] { return !library_.isScanning(); }, kWaitMs);
    }

private:
    const ScreenshotLibraryModel& library_;
    QObject context_;
    int started_ = 0;
};

void setApplicationState(Qt::ApplicationState state)
{
    QWindowSystemInterface::handleApplicationStateChanged(state);
    QWindowSystemInterface::flushWindowSystemEvents();
}

struct TrayFixture : ::testing::Test, test::TrayOverFolders {
    test::TempDefaults defaults;
    QTemporaryDir folder;
    QTemporaryDir trayFolder;

    void SetUp() override
    {
        ASSERT_TRUE(test::writeBytes(folder.filePath("first.png"), test::encodedImage(pixels(), "PNG")));
        ASSERT_TRUE(openTray(folder.path(), trayFolder.path()));
    }
    void TearDown() override { closeTray(); }

    // Whether the library lists its folder: its scan is what the refresh tests watch.
    ShotTrayWindow* presentAndWait()
    {
        tray->present();
        ShotTrayWindow* window = tray->window();
        EXPECT_NE(window, nullptr);
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        return window;
    }

    // Closes the open window through `closePath` while another window holds the taskbar
    // entry too: the window goes, once, and the tray gives up only its own holder.
    void closeKeepingTheOtherHolder(const std::function<void()>& closePath)
    {
        QPointer<ShotTrayWindow> window = tray->window();
        ASSERT_TRUE(window);
        ActivationPolicyGate::acquire(ActivationHolder::preferences);
        QSignalSpy windowChanged(tray.get(), &ShotTrayController::windowChanged);
        closePath();
        EXPECT_EQ(tray->window(), nullptr);
        EXPECT_EQ(windowChanged.count(), 1);
        EXPECT_EQ(ActivationPolicyGate::holders(), std::set<ActivationHolder>{ActivationHolder::preferences});
        ActivationPolicyGate::release(ActivationHolder::preferences);
        EXPECT_FALSE(ActivationPolicyGate::isRegular());
        EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, kWaitMs));
    }
};

} // namespace

TEST_F(TrayFixture, PresentBuildsOneCentredWindowAndBringsItForward)
{
    QSignalSpy windowChanged(tray.get(), &ShotTrayController::windowChanged);
    EXPECT_EQ(tray->window(), nullptr);
    ShotTrayWindow* window = presentAndWait();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "stitchTrayWindow");
    EXPECT_EQ(window->windowTitle(), "Stitch images");
    EXPECT_EQ(window->size(), QSize(1140, 720));
    const QPoint offCentre = window->frameGeometry().center() - window->screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 40) << offCentre.x() << "," << offCentre.y();
    EXPECT_TRUE(ActivationPolicyGate::holders().contains(ActivationHolder::tray));
    EXPECT_TRUE(ActivationPolicyGate::isRegular());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // Another window in front; present() again brings back the same window.
    QWidget other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    tray->present();
    EXPECT_EQ(tray->window(), window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(windowChanged.count(), 1);
}

// The window keeps its annotation tools' style (shared with the markup window) in the store
// the tray was handed, never in the standard one.
TEST_F(TrayFixture, TheWindowKeepsTheToolsStyleInTheStoreTheTrayIsHanded)
{
    QTemporaryDir ownFolder;
    ASSERT_TRUE(ownFolder.isValid());
    UserDefaults own(ownFolder.filePath(QStringLiteral("own.json")));
    own.set(QStringLiteral("annotation.arrowBendCount"), qint64(2));
    ShotTrayController ownTray(nullptr, &AppPreferences::defaultScreenshotDirectory, own, library.get());
    ownTray.present();
    ASSERT_NE(ownTray.window(), nullptr);
    AnnotationEditingState& editing = ownTray.window()->state().editing();
    EXPECT_EQ(editing.arrowBendCount(), 2);
    editing.setArrowBendCount(3);
    EXPECT_EQ(own.integer(QStringLiteral("annotation.arrowBendCount")), 3);
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("annotation.arrowBendCount")));
    ownTray.close();
}

TEST_F(TrayFixture, TheCloseButtonClosesTheWindowAndReleasesTheHolder)
{
    QPointer<ShotTrayWindow> window = presentAndWait();
    ASSERT_TRUE(window);
    QSignalSpy windowChanged(tray.get(), &ShotTrayController::windowChanged);
    window->closeButton()->click();
    EXPECT_EQ(tray->window(), nullptr);
    EXPECT_EQ(windowChanged.count(), 1);
    EXPECT_FALSE(ActivationPolicyGate::holders().contains(ActivationHolder::tray));
    EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, kWaitMs));
}

TEST_F(TrayFixture, ClosingDiscardsTheWindowReleasesTheHolderAndKeepsTheTray)
{
    tray->model().add({ShotSource{pixels(), folder.filePath("first.png")}, ShotSource{pixels(), std::nullopt}});
    QPointer<ShotTrayWindow> first = presentAndWait();
    ASSERT_TRUE(first);
    tray->present();
    closeKeepingTheOtherHolder([&first] { first->close(); });

    // The next present() builds a new window over the same shots.
    ShotTrayWindow* second = presentAndWait();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size(), QSize(1140, 720));
    EXPECT_EQ(second->statusLabel()->text(), "2 images · Vertical");
    EXPECT_TRUE(ActivationPolicyGate::holders().contains(ActivationHolder::tray));

    // A controller that goes with its window open lets the holder go too.
    tray.reset();
    EXPECT_FALSE(ActivationPolicyGate::holders().contains(ActivationHolder::tray));
}

TEST_F(TrayFixture, TheWindowHasTheRailAndFollowsTheTray)
{
    ShotTrayWindow* window = presentAndWait();
    ASSERT_NE(window, nullptr);
    ShotTrayRail* rail = window->rail();
    EXPECT_EQ(rail->width(), 280);
    EXPECT_EQ(rail->palette().color(QPalette::Window), QColor(44, 44, 46));
    // The rail is the right-hand column.
    EXPECT_EQ(rail->mapTo(window, QPoint(rail->width() - 1, 0)).x(), window->rect().right());
    EXPECT_EQ(rail->tabButton(RailTab::library)->text(), "Library");
    EXPECT_EQ(rail->tabButton(RailTab::inspector)->text(), "Properties");

    // Library first, hosting the screenshots panel.
    EXPECT_EQ(rail->currentTab(), RailTab::library);
    ASSERT_NE(rail->libraryPanel(), nullptr);
    EXPECT_EQ(rail->currentContent(), rail->libraryPanel());
    EXPECT_TRUE(rail->libraryPanel()->isVisible());

    QTest::mouseClick(rail->tabButton(RailTab::inspector), Qt::LeftButton);
    EXPECT_EQ(rail->currentTab(), RailTab::inspector);
    EXPECT_EQ(rail->currentContent(), rail->inspector());
    EXPECT_TRUE(rail->inspector()->isVisible());
    EXPECT_TRUE(rail->tabButton(RailTab::inspector)->isChecked());
    EXPECT_FALSE(rail->tabButton(RailTab::library)->isChecked());
    QTest::mouseClick(rail->tabButton(RailTab::library), Qt::LeftButton);
    EXPECT_EQ(rail->currentContent(), rail->libraryPanel());

    // The bottom bar's status line follows the shot count.
    tray->model().addShotAndSelect(pixels(), folder.filePath("first.png"));
    EXPECT_EQ(window->statusLabel()->text(), "1 images · Vertical");
    tray->model().add({ShotSource{pixels(), std::nullopt}, ShotSource{pixels(), std::nullopt}});
    EXPECT_EQ(window->statusLabel()->text(), "3 images · Vertical");
    tray->model().removeAll(folder.path() + "/./first.png");
    EXPECT_EQ(window->statusLabel()->text(), "2 images · Vertical");
}

TEST_F(TrayFixture, PresentRescansTheLibraryEveryTime)
{
    ShotTrayWindow* window = presentAndWait();
    ASSERT_NE(window, nullptr);
    // The window's activation rescans too; a scan in flight when the file arrives would be
    // joined by the next present() and return without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(QTest::qWaitFor([this] { return library->entries().size() == 1 && !library->isScanning(); }, kWaitMs));

    ASSERT_TRUE(test::writeBytes(folder.filePath("second.png"), test::encodedImage(pixels(), "PNG")));
    tray->present();
    ASSERT_TRUE(QTest::qWaitFor([this] { return library->entries().size() == 2; }, kWaitMs));
}

TEST_F(TrayFixture, TheWindowsActivationAndTheApplicationsRescanWhileTheWindowIsOpen)
{
    ScanCounter scans(*library);
    ShotTrayWindow* window = presentAndWait();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(scans.waitForScanAfter(0));

    // Activating the window again (after another one) rescans.
    QWidget other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(scans.waitIdle());
    int before = scans.started();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(scans.waitForScanAfter(before));

    // The application becoming active rescans.
    before = scans.started();
    setApplicationState(Qt::ApplicationInactive);
    setApplicationState(Qt::ApplicationActive);
    EXPECT_TRUE(scans.waitForScanAfter(before));

    // With the window closed, neither observer is left.
    window->close();
    ASSERT_TRUE(scans.waitIdle());
    before = scans.started();
    setApplicationState(Qt::ApplicationInactive);
    setApplicationState(Qt::ApplicationActive);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(scans.started(), before);
    EXPECT_FALSE(library->isScanning());
}

TEST_F(TrayFixture, WithoutAStoredTrayTheRestoreChangesNothingAndSavesRun)
{
    EXPECT_FALSE(tray->isRestoring());
    EXPECT_TRUE(tray->model().shots().isEmpty());
    EXPECT_EQ(tray->model().selection(), std::nullopt);
    EXPECT_EQ(tray->model().statusText(), "Add images to stitch");
    EXPECT_FALSE(QFileInfo::exists(trayFolder.filePath("tray.json")));

    QSignalSpy saves(tray->persistence(), &TrayPersistence::saveFinished);
    tray->addImage(pixels(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&saves] { return !saves.isEmpty(); }, kWaitMs));
    EXPECT_EQ(saves.constFirst().constFirst().toString(), QString());
    EXPECT_TRUE(QFileInfo::exists(trayFolder.filePath("tray.json")));
}

TEST_F(TrayFixture, AddImageAppendsOneShotSelectsItAndCountsIt)
{
    QObject context;
    QList<int> counts;
    tray->watchShotCount(&context, [&counts](int count) { counts << count; });
    tray->addImage(pixels(), folder.path() + "/./first.png");
    tray->addImage(pixels(), std::nullopt);
    ASSERT_EQ(tray->shotCount(), 2);
    EXPECT_EQ(tray->model().shots()[0].sourcePath, folder.filePath("first.png"));
    EXPECT_EQ(tray->model().shots()[1].sourcePath, std::nullopt);
    EXPECT_EQ(tray->model().selection(), tray->model().shots()[1].id);
    EXPECT_EQ(counts, (QList<int>{1, 2}));
    // No pixels: no shot, and the newest one is selected all the same.
    tray->model().setSelection(tray->model().shots()[0].id);
    tray->addImage(QImage(), std::nullopt);
    EXPECT_EQ(tray->shotCount(), 2);
    EXPECT_EQ(tray->model().selection(), tray->model().shots()[1].id);
}

TEST_F(TrayFixture, TheCloseActionDiscardsTheWindowAndLetsTheHolderGoOnce)
{
    ASSERT_NE(presentAndWait(), nullptr);
    closeKeepingTheOtherHolder([this] { tray->close(); });
    tray->close(); // nothing open: harmless
    EXPECT_TRUE(ActivationPolicyGate::holders().empty());

    // No observer is left: the application's activation rescans nothing.
    ScanCounter scans(*library);
    ASSERT_TRUE(scans.waitIdle());
    setApplicationState(Qt::ApplicationInactive);
    setApplicationState(Qt::ApplicationActive);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(scans.started(), 0);
}

TEST_F(TrayFixture, FlushWritesTheLastChangeAtOnceAPendingRenderToo)
{
    QTemporaryDir slowFolder;
    ShotTrayController slow(std::make_unique<TrayPersistence>(slowFolder.path(), std::chrono::hours(1)),
                            &AppPreferences::defaultScreenshotDirectory, UserDefaults::standard(), library.get());
    ASSERT_TRUE(QTest::qWaitFor([&slow] { return !slow.isRestoring(); }, kWaitMs));
    slow.addImage(pixels(), std::nullopt);
    slow.model().setLayoutKind(StitchLayoutKind::grid); // renders 60 ms later, saves after an hour
    slow.flush();

    TrayPersistence reader(slowFolder.path(), 10ms);
    const std::optional<TrayState> stored = reader.load();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->data.shots.size(), 1);
    EXPECT_EQ(stored->data.shots[0].id, slow.model().shots()[0].id);
    EXPECT_EQ(stored->data.layoutKind, "grid");
}

namespace {

// Stores a tray of two shots laid out as a bento in `folder`; their ids.
QList<QUuid> storeTwoShots(const QString& folder)
{
    TrayPersistence persistence(folder, 10ms);
    persistence.restoreFinished();
    ShotTrayModel model(&persistence);
    model.add({ShotSource{pixels(), std::nullopt}, ShotSource{pixels(), std::nullopt}});
    model.setLayoutKind(StitchLayoutKind::bento);
    model.renderNow();
    persistence.flush();
    QList<QUuid> ids;
    for (const ShotItem& shot : model.shots())
        ids << shot.id;
    return ids;
}

// Defaults and a screenshot folder of the test's own, and a tray folder holding two stored
// shots, for a tray made in the test to restore at its start.
struct StoredTwoShots {
    test::TempDefaults defaults;
    QTemporaryDir folder;
    QTemporaryDir trayFolder;
    ScreenshotLibraryModel library{[path = folder.path()] { return path; }};
    const QList<QUuid> storedIds = storeTwoShots(trayFolder.path());
};

struct TrayRestore : ::testing::Test, StoredTwoShots {};

} // namespace

// A stored tray comes back on its own, after the start; what was added meanwhile, with the
// window open, stays after the stored shots.
TEST_F(TrayRestore, StoredShotsArriveInTheOpenTrayAheadOfTheOnesAddedMeanwhile)
{
    ShotTrayController tray(std::make_unique<TrayPersistence>(trayFolder.path(), 10ms),
                            &AppPreferences::defaultScreenshotDirectory, UserDefaults::standard(), &library);
    QSignalSpy restored(&tray, &ShotTrayController::restoreFinished);
    QSignalSpy saves(tray.persistence(), &TrayPersistence::saveFinished);
    // Before the main thread hears of the restore: the window opens and a capture arrives.
    tray.present();
    tray.addImage(pixels(), std::nullopt);
    ASSERT_NE(tray.window(), nullptr);
    const QUuid added = tray.model().shots().constLast().id;
    ASSERT_TRUE(QTest::qWaitFor([&restored] { return !restored.isEmpty(); }, kWaitMs));

    ASSERT_EQ(tray.model().shots().size(), 3);
    EXPECT_EQ(tray.model().shots()[0].id, storedIds[0]);
    EXPECT_EQ(tray.model().shots()[1].id, storedIds[1]);
    EXPECT_EQ(tray.model().shots()[2].id, added);
    EXPECT_EQ(tray.model().selection(), added);
    EXPECT_EQ(tray.model().layoutKind(), StitchLayoutKind::bento);
    EXPECT_NE(tray.window(), nullptr);

    // The first save comes after the restore and keeps all three.
    ASSERT_TRUE(QTest::qWaitFor([&saves] { return !saves.isEmpty(); }, kWaitMs));
    TrayPersistence reader(trayFolder.path(), 10ms);
    const std::optional<TrayState> stored = reader.load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data.shots.size(), 3);
    tray.close();
}

namespace {

// How the program quits while the stored tray is still being read.
enum class QuitDuringRestore {
    users,            // the user's Quit, which asks while the tray is not on disk
    withoutAQuestion, // a termination signal or an update's hand-over: the last save only
};

class TrayRestoreQuit : public testing::TestWithParam<QuitDuringRestore>, public StoredTwoShots {
protected:
    // What the quit left on disk: the two stored shots, then `added`, in the stored layout.
    std::optional<TrayState> expectSavedAfterTheStoredShots(const QUuid& added) const
    {
        TrayPersistence reader(trayFolder.path(), 10ms);
        std::optional<TrayState> stored = reader.load();
        EXPECT_TRUE(stored);
        if (!stored)
            return stored;
        EXPECT_EQ(stored->data.shots.size(), 3);
        if (stored->data.shots.size() == 3) {
            EXPECT_EQ(stored->data.shots[0].id, storedIds[0]);
            EXPECT_EQ(stored->data.shots[1].id, storedIds[1]);
            EXPECT_EQ(stored->data.shots[2].id, added);
        }
        EXPECT_EQ(stored->data.layoutKind, "bento");
        return stored;
    }
};

struct OpenedAtTheEnd {
    test::WorkGate& gate;
    ~OpenedAtTheEnd() { gate.open(); }
};

} // namespace

// A quit while the start-up restore is still reading (held until a shot was added) applies
// the stored document and saves: the stored shots and the one added meanwhile are on disk,
// and the user's Quit goes on without a question.
TEST_P(TrayRestoreQuit, SavesTheStoredShotsAndTheOnesAddedMeanwhile)
{
    test::WorkGate gate;
    auto persistence = std::make_unique<TrayPersistence>(trayFolder.path(), 10ms);
    persistence->setBeforeImagesForTesting([&gate] {
        gate.markEntered();
        gate.wait(std::stop_token());
    });
    ShotTrayController tray(std::move(persistence), &AppPreferences::defaultScreenshotDirectory,
                            UserDefaults::standard(), &library);
    // However the test ends, the restore is let go before the tray waits for it.
    const OpenedAtTheEnd letGo{gate};
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.entered(); }, kWaitMs));
    tray.addImage(pixels(), std::nullopt);
    const QUuid added = tray.model().shots().constLast().id;
    ASSERT_TRUE(tray.isRestoring());

    // Let go, with no turn of the event loop before the quit: the restore's answer is still
    // to come when the quit starts.
    gate.open();
    bool quit = false;
    if (GetParam() == QuitDuringRestore::users) {
        tray.confirmQuit([&quit] { quit = true; });
        EXPECT_TRUE(quit);
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(widget->objectName() == QStringLiteral("trayQuitQuestion") && widget->isVisible());
    } else {
        tray.flush();
        EXPECT_EQ(tray.unsavedReason(), QString());
    }
    EXPECT_FALSE(tray.isRestoring());

    const std::optional<TrayState> stored = expectSavedAfterTheStoredShots(added);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->images.contains(added));
}

// A read of the stored images that does not come back (a stalled mount) holds neither the
// quit nor the controller's end: the quit saves the stored shots as they are stored and the
// one added meanwhile after them, and the controller goes while the read still waits. The
// read is let go after a while whatever happens, so a quit that waits for it ends, late.
TEST_P(TrayRestoreQuit, NeitherTheQuitNorTheEndWaitsForAReadThatHangs)
{
    auto gate = std::make_shared<test::WorkGate>();
    auto persistence = std::make_unique<TrayPersistence>(trayFolder.path(), 10ms);
    persistence->setBeforeImagesForTesting([gate] {
        gate->markEntered();
        gate->wait(std::stop_token());
    });
    auto tray = std::make_unique<ShotTrayController>(
        std::move(persistence), &AppPreferences::defaultScreenshotDirectory, UserDefaults::standard(), &library);
    std::atomic<bool> letGoLate = false;
    std::mutex mutex;
    std::condition_variable_any ended;
    std::jthread watchdog([&](std::stop_token stop) {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, stop, 20s, [] { return false; })) {
            if (!stop.stop_requested())
                letGoLate = true;
        }
        gate->open();
    });
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate->entered(); }, kWaitMs));
    tray->addImage(pixels(), std::nullopt);
    const QUuid added = tray->model().shots().constLast().id;
    ASSERT_TRUE(tray->isRestoring());

    bool quit = false;
    if (GetParam() == QuitDuringRestore::users) {
        tray->confirmQuit([&quit] { quit = true; });
        EXPECT_TRUE(quit);
    } else {
        tray->flush();
        EXPECT_EQ(tray->unsavedReason(), QString());
    }
    EXPECT_FALSE(letGoLate) << "the quit waited for the read";
    EXPECT_FALSE(tray->isRestoring());
    tray.reset();
    EXPECT_FALSE(letGoLate) << "the controller's end waited for the read";
    watchdog.request_stop();
    watchdog.join();

    const std::optional<TrayState> stored = expectSavedAfterTheStoredShots(added);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->images.size(), 3) << "a stored image was deleted";
}

INSTANTIATE_TEST_SUITE_P(Roads, TrayRestoreQuit,
                         testing::Values(QuitDuringRestore::users, QuitDuringRestore::withoutAQuestion),
                         [](const auto& info) {
                             return std::string(info.param == QuitDuringRestore::users ? "UsersQuit"
                                                                                       : "QuitWithoutAQuestion");
                         });
