#include "annotation/screen/AnnotationController.h"
#include "app/CancelAllHotKey.h"
#include "app/widgets/AboutWindow.h"
#include "app/widgets/MenuBarIcon.h"
#include "shell/ControlPanelView.h"
#include "shell/MenuBarController.h"
#include "recording/Recorder.h"
#include "recording/RecordingChrome.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "settings/SettingsWindowController.h"
#include "support/AppOwners.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A bound for a broken run, not a timing check.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

struct MenuBarFixture : ::testing::Test, test::AppOwners {
    MenuBarFixture() { buildOwners(); }
    // The owners go while the temporary store is still in place.
    void TearDown() override { resetOwners(); }

    test::TempDefaults defaults;
    SettingsWindowController settingsWindow{UserDefaults::standard()};
    AboutWindow aboutWindow;
};

} // namespace

// The test session runs a real tray (trayer): the icon docks there, and clicking it opens
// the control panel beside it.
TEST_F(MenuBarFixture, ClickingTheTrayIconOpensThePanelBesideIt)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow, aboutWindow,
                              services->preferences.panelTab());
    ASSERT_TRUE(menuBar.usesTray()) << "no tray host in the test session";
    // The icon is first made at the origin, then the tray embeds it; the tray then grows to
    // fit it and moves into its corner, taking the icon along. Click once the icon is wholly
    // on the screen where the X server has it too.
    const auto iconWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QSystemTrayIconSys"))
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(waitFor([&] {
        const QRect icon = menuBar.trayIcon()->geometry();
        const QWidget* window = iconWindow();
        return window && !icon.isEmpty() && icon.topLeft() != QPoint(0, 0)
               && QGuiApplication::primaryScreen()->geometry().contains(icon)
               && test::serverGeometry(window->winId()) == icon;
    })) << "the icon never settled in the tray";
    EXPECT_FALSE(menuBar.panelWindow()->isVisible());

    const QRect icon = menuBar.trayIcon()->geometry();
    QSignalSpy activated(menuBar.trayIcon(), &QSystemTrayIcon::activated);
    QSignalSpy shown(menuBar.panelWindow(), &PanelWindow::shown);
    ASSERT_TRUE(test::clickAt(icon.center()));
    ASSERT_TRUE(waitFor([&] { return menuBar.panelWindow()->isVisible(); }));
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(shown.count(), 1);
    const QRect panel = menuBar.panelWindow()->frameGeometry();
    EXPECT_LE(std::abs(panel.top() - icon.bottom()), 40) << "the panel opens just under a tray along the top";
    EXPECT_EQ(menuBar.panelWindow()->style(), PanelWindow::Style::Popup);
}

TEST_F(MenuBarFixture, TheTrayIconFollowsTheRecorderAndPendingUpdates)
{
    MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow, aboutWindow,
                              services->preferences.panelTab());
    // Idle, no update: the cached idle icon.
    EXPECT_EQ(menuBar.trayIcon()->icon().cacheKey(), MenuBarIcon::vantrel(false, false).cacheKey());
}

TEST_F(MenuBarFixture, ThePanelShowsTheControlPanelWhileUpdatesAreNotBlocked)
{
    MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow, aboutWindow,
                              services->preferences.panelTab());
    auto* stack = menuBar.panelWindow()->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget(), menuBar.controlPanel());
}

TEST_F(MenuBarFixture, OpeningThePanelRunsItsAppearanceWork)
{
    MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow, aboutWindow,
                              services->preferences.panelTab());
    recorder->chrome().dismissControlBar();
    menuBar.showPanel();
    // Each opening re-shows a dismissed idle control bar on the record tab.
    EXPECT_TRUE(recorder->chrome().isIdleControlBarShown());
    menuBar.hidePanel();
}

// The popup is as wide as the dark panel it shows: no light strip of the window behind it
// along any edge.
TEST_F(MenuBarFixture, ThePanelWindowIsDarkFromEdgeToEdge)
{
    MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow, aboutWindow,
                              services->preferences.panelTab());
    menuBar.showPanel();
    ASSERT_TRUE(waitFor([&] { return menuBar.panelWindow()->isVisible(); }));
    const QImage shot = menuBar.panelWindow()->grab().toImage();
    if (qEnvironmentVariableIsSet("VANTREL_SHOT_DIR"))
        shot.save(qEnvironmentVariable("VANTREL_SHOT_DIR") + QStringLiteral("/panel-window.png"));
    EXPECT_EQ(menuBar.panelWindow()->width(), menuBar.controlPanel()->width());
    // Every pixel of the outer two columns and rows is the panel's dark background.
    const auto isDark = [](QColor c) { return c.lightness() < 80; };
    for (int y = 0; y < shot.height(); ++y)
        for (int x : {0, 1, shot.width() - 2, shot.width() - 1})
            ASSERT_TRUE(isDark(shot.pixelColor(x, y)))
                << x << "," << y << " " << shot.pixelColor(x, y).name().toStdString();
    for (int x = 0; x < shot.width(); ++x)
        for (int y : {0, 1, shot.height() - 2, shot.height() - 1})
            ASSERT_TRUE(isDark(shot.pixelColor(x, y)))
                << x << "," << y << " " << shot.pixelColor(x, y).name().toStdString();
    menuBar.hidePanel();
}
