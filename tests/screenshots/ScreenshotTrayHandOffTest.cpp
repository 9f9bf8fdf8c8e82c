/*
 * Checks how the screenshot coordinator hands images to the stitch tray, using a recording tray in
 * place of the real one. Images reach the tray from a preview card's Edit or from the markup
 * window's button, and in both cases the add must come before the present. Setting the tray also
 * links its shot count and its library to the coordinator. The fixture builds the coordinator
 * without a tray, so each test decides whether and when to set one.
 */
#include "screenshots/ScreenshotCoordinator.h"

#include "annotation/markup/MarkupController.h"
#include "annotation/markup/MarkupView.h"
#include "library/ScreenshotLibraryModel.h"
#include "screenshots/CapturePreviewController.h"
#include "screenshots/StitchTrayPort.h"
#include "support/AppServices.h"
#include "support/TempDefaults.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Writes down what the coordinator asks of the tray, in order.
class RecordingTray final : public StitchTrayPort {
public:
    // Holds "add <path>", "add (no file)" or "present" in call order, so one list comparison
    // checks both the calls and their sequence.
    QStringList calls;
    QList<QSize> imageSizes;

    void addImage(const QImage& image, const std::optional<QString>& sourcePath) override
    {
        calls << QStringLiteral("add ") + sourcePath.value_or(QStringLiteral("(no file)"));
        imageSizes << image.size();
    }
    void present() override { calls << QStringLiteral("present"); }
    int shotCount() const override { return count_; }
    // Keeps one watcher; a later call replaces the earlier one.
    void watchShotCount(QObject* context, std::function<void(int)> changed) override
    {
        context_ = context;
        changed_ = std::move(changed);
    }
    ScreenshotLibraryModel& library() const override { return library_; }
    // Stores the count first, so a watcher that asks shotCount() during the callback sees the new
    // value. Without a live watcher only the number changes.
    void setCount(int count)
    {
        count_ = count;
        if (context_ && changed_)
            changed_(count);
    }

private:
    int count_ = 0;
    // Mutable because the const library() hands out a non-const reference.
    mutable ScreenshotLibraryModel library_{[] { return QDir::tempPath(); }};
    // Becomes null when the watching object is destroyed, which stops setCount from calling a
    // callback whose context is gone.
    QPointer<QObject> context_;
    std::function<void(int)> changed_;
};

QImage pixels(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

// Gives null both when no markup window is open and when the window has no button of that object
// name.
QPushButton* addToTrayButton(ScreenshotCoordinator& coordinator)
{
    MarkupView* window = coordinator.markup().window();
    return window ? window->findChild<QPushButton*>(QStringLiteral("markupAddToTray")) : nullptr;
}

struct TrayHandOff : ::testing::Test {
    test::TempDefaults temp;
    QTemporaryDir shots;
    std::unique_ptr<test::AppServices> services;
    std::unique_ptr<ScreenshotCoordinator> coordinator;

    void SetUp() override
    {
        ASSERT_TRUE(shots.isValid());
        // Stored before the services are built, so that anything they read while being constructed
        // already names the temporary directory.
        UserDefaults::standard().set(QStringLiteral("prefs.screenshotDirectory"), shots.path());
        services = std::make_unique<test::AppServices>();
        coordinator = std::make_unique<ScreenshotCoordinator>(services->preferences, services->telemetry,
                                                              services->countdown);
    }
    void TearDown() override
    {
        // The window is closed while its coordinator still exists, and the coordinator goes before
        // the services whose preferences, telemetry and countdown it was given.
        coordinator->markup().close();
        coordinator.reset();
    }
};

} // namespace

TEST_F(TrayHandOff, WithoutATrayNothingOffersIt)
{
    EXPECT_FALSE(coordinator->presentTray);
    EXPECT_FALSE(coordinator->preview().onEdit);
    coordinator->openMarkup(pixels(40, 30));
    QPushButton* add = addToTrayButton(*coordinator);
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled());
    coordinator->addImageToTray(pixels(4, 4), std::nullopt); // nowhere to go: nothing happens
}

TEST_F(TrayHandOff, TheCardsEditAndTheMarkupWindowsAddGoToTheTrayAndShowIt)
{
    RecordingTray tray;
    // Set before the tray is attached, so no watcher hears of it. The coordinator can only learn
    // the 2 by asking during setTray.
    tray.setCount(2);
    QSignalSpy counts(coordinator.get(), &ScreenshotCoordinator::trayCountChanged);
    coordinator->setTray(&tray);
    EXPECT_EQ(coordinator->trayCount(), 2);

    // A card's Edit: the image with its file, then the window; the card goes.
    coordinator->preview().show(pixels(30, 20), shots.filePath("shot.png"));
    coordinator->preview().edit(coordinator->preview().items().constFirst().id);
    EXPECT_EQ(tray.calls, (QStringList{"add " + shots.filePath("shot.png"), "present"}));
    EXPECT_TRUE(coordinator->preview().items().isEmpty());

    // The markup window's "Add to stitch tray": the result, which has no file; the window closes.
    tray.calls.clear();
    coordinator->openMarkup(pixels(40, 30));
    // A guarded pointer, because the click closes the window that owns the button.
    QPointer<QPushButton> add = addToTrayButton(*coordinator);
    ASSERT_TRUE(add);
    ASSERT_TRUE(add->isEnabled());
    add->click();
    EXPECT_EQ(tray.calls, (QStringList{"add (no file)", "present"}));
    EXPECT_EQ(tray.imageSizes.last(), QSize(40, 30));
    // The window does not have to be gone when click() returns, so the event loop runs until the
    // coordinator reports none.
    EXPECT_TRUE(QTest::qWaitFor([this] { return coordinator->markup().window() == nullptr; }, 30'000));

    // "Edit images" shows the tray; the count follows the tray's shots.
    tray.calls.clear();
    coordinator->presentTray();
    EXPECT_EQ(tray.calls, QStringList{"present"});
    tray.setCount(3);
    EXPECT_EQ(coordinator->trayCount(), 3);
    // One signal comes from setTray, which brings the count to 2, and one from the change to 3.
    EXPECT_EQ(counts.count(), 2);
}

// The tray owns the application's one screenshots library: once it is set, the shots the
// screenshot road files are noted in the tray's library, which its rail shows.
TEST_F(TrayHandOff, ShotsAreFiledInTheTraysLibrary)
{
    RecordingTray tray;
    // The address is taken before setTray, since library() answers with the tray's own model
    // afterwards.
    ScreenshotLibraryModel* own = &coordinator->library();
    coordinator->setTray(&tray);
    EXPECT_EQ(&coordinator->library(), &tray.library());
    EXPECT_NE(&coordinator->library(), own);
}
