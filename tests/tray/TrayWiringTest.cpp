#include "screenshots/ScreenshotCoordinator.h"
#include "shell/ControlPanelView.h"
#include "shell/MenuBarController.h"
#include "shell/VantrelApp.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayController.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"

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
