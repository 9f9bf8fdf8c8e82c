#include "screenshots/ScreenshotCoordinator.h"
#include "shell/ControlPanelView.h"
#include "shell/MenuBarController.h"
#include "shell/VantrelApp.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayController.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"
#include "tray/engine/TrayPersistence.h"
#include "annotation/markup/MarkupController.h"
#include "annotation/markup/MarkupView.h"
#include "screenshots/CapturePreviewController.h"

#include <QDir>
#include <QFileInfo>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

QImage pixels()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    return image;
}

} // namespace

// The application's own wiring: the capture tab's "Edit images" opens the tray the
// composition root made over the screenshot coordinator's library, and counts its shots.
TEST(TrayWiring, EditImagesOpensTheTrayAndCountsItsShots)
{
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    EXPECT_EQ(&app.tray().library(), &app.screenshot().library());

    QWidget* captureTab = app.menuBar().controlPanel()->captureTabContent();
    ASSERT_NE(captureTab, nullptr);
    auto* button = captureTab->findChild<QPushButton*>(QStringLiteral("trayButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "Edit images");

    QSignalSpy counts(&app.screenshot(), &ScreenshotCoordinator::trayCountChanged);
    for (int i = 0; i < 3; ++i)
        app.tray().model().addShotAndSelect(pixels(), QStringLiteral("/tmp/shot-%1.png").arg(i));
    EXPECT_EQ(app.screenshot().trayCount(), 3);
    EXPECT_EQ(counts.count(), 3);
    EXPECT_EQ(button->text(), "Edit images (3)");

    ASSERT_EQ(app.tray().window(), nullptr);
    button->click();
    ShotTrayWindow* window = app.tray().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->statusLabel()->text(), "3 images · Vertical");

    // Emptied, the button reads plainly again.
    for (int i = 0; i < 3; ++i)
        app.tray().model().removeAll(QStringLiteral("/tmp/./shot-%1.png").arg(i));
    EXPECT_EQ(app.screenshot().trayCount(), 0);
    EXPECT_EQ(button->text(), "Edit images");
    window->close();
}

// The screenshot road hands images to the application's tray: a card's Edit with its file,
// the markup window's "Add to stitch tray" without one, each selected and shown. Quit writes
// the tray's last change before anything else stops.
TEST(TrayWiring, TheCardsEditAndTheMarkupWindowFillTheTrayAndQuitWritesIt)
{
    test::TempDefaults defaults;
    ASSERT_TRUE(QDir(TrayPersistence::defaultDirectory()).removeRecursively());
    test::ManualClock clock;
    VantrelApp app(clock);
    ASSERT_TRUE(QTest::qWaitFor([&app] { return !app.tray().isRestoring(); }, 30'000));
    ShotTrayModel& model = app.tray().model();

    app.screenshot().preview().show(pixels(), QStringLiteral("/tmp/card.png"));
    app.screenshot().preview().edit(app.screenshot().preview().items().constFirst().id);
    ASSERT_EQ(model.shots().size(), 1);
    EXPECT_EQ(model.shots()[0].sourcePath, "/tmp/card.png");
    EXPECT_EQ(model.selection(), model.shots()[0].id);
    ASSERT_NE(app.tray().window(), nullptr);

    app.screenshot().openMarkup(pixels());
    ASSERT_NE(app.screenshot().markup().window(), nullptr);
    auto* add = app.screenshot().markup().window()->findChild<QPushButton*>(QStringLiteral("markupAddToTray"));
    ASSERT_NE(add, nullptr);
    add->click();
    ASSERT_EQ(model.shots().size(), 2);
    EXPECT_EQ(model.shots()[1].sourcePath, std::nullopt);
    EXPECT_EQ(model.selection(), model.shots()[1].id);
    EXPECT_EQ(app.screenshot().trayCount(), 2);

    // The save is due 0.6 s after the last change; Quit writes it at once.
    const QString document = QDir(TrayPersistence::defaultDirectory()).filePath(QStringLiteral("tray.json"));
    EXPECT_FALSE(QFileInfo::exists(document));
    app.quit();
    TrayPersistence reader(TrayPersistence::defaultDirectory(), std::chrono::milliseconds(10));
    const std::optional<TrayState> stored = reader.load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data.shots.size(), 2);
    app.tray().close();
}
