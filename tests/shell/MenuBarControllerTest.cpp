#include "annotation/screen/AnnotationController.h"
#include "app/CancelAllHotKey.h"
#include "app/widgets/AboutWindow.h"
#include "app/widgets/MenuBarIcon.h"
#include "shell/ControlPanelView.h"
#include "shell/MenuBarController.h"
#include "recording/Recorder.h"
#include "recording/RecordingChrome.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingDevices.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "settings/SettingsWindowController.h"
#include "capture/DeviceCatalog.h"
#include "support/AppOwners.h"
#include "support/SoundServer.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <functional>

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

// The test session's tray is a light panel (GTK's default grey): the docked icon's mark
// stands out from it on the screen, as it does on a dark one.
TEST_F(MenuBarFixture, TheDockedIconShowsOnTheSessionsLightPanel)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow, aboutWindow,
                              services->preferences.panelTab());
    ASSERT_TRUE(menuBar.usesTray()) << "no tray host in the test session";
    // The strongest difference in lightness between a pixel of the icon's square on the
    // screen and the square's typical pixel, the panel.
    const auto contrast = [&] {
        const QRect icon = menuBar.trayIcon()->geometry();
        QScreen* screen = QGuiApplication::primaryScreen();
        if (icon.isEmpty() || icon.topLeft() == QPoint(0, 0) || !screen->geometry().contains(icon))
            return 0;
        const QImage shot = screen->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height()).toImage();
        std::vector<int> lightness;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                lightness.push_back(shot.pixelColor(x, y).lightness());
        if (lightness.empty())
            return 0;
        std::vector<int> sorted = lightness;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int panel = sorted[sorted.size() / 2];
        int strongest = 0;
        for (int l : lightness)
            strongest = std::max(strongest, std::abs(l - panel));
        return strongest;
    };
    EXPECT_TRUE(waitFor([&] { return contrast() >= 120; }, 30000)) << "strongest contrast " << contrast();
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

// Escape closes the open panel, with the keyboard focus on the panel itself or on one of its
// buttons; the key goes through the X server as the user's does.
TEST_F(MenuBarFixture, EscapeClosesThePanel)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    struct Case {
        const char* name;
        std::function<QWidget*(MenuBarController&)> focus;
    };
    const Case cases[] = {
        {"the panel", [](MenuBarController& bar) -> QWidget* { return bar.panelWindow(); }},
        {"a button of the panel",
         [](MenuBarController& bar) -> QWidget* { return bar.controlPanel()->recordSegment(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow,
                                  aboutWindow, services->preferences.panelTab());
        menuBar.showPanel();
        QWidget* window = menuBar.panelWindow();
        ASSERT_TRUE(test::waitForServerFocus(*window)) << "the panel never took the focus";
        c.focus(menuBar)->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::xdotool({"key", "Escape"}));
        EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
    }
}

// The panel opened again (from the tray icon or a chord) takes the focus each time, as it did
// the first time: active in Qt with the X server's keyboard on it.
TEST_F(MenuBarFixture, ThePanelOpenedAgainTakesTheFocusAgain)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow, aboutWindow,
                              services->preferences.panelTab());
    QWidget* window = menuBar.panelWindow();
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        menuBar.showPanel();
        EXPECT_TRUE(test::waitForServerFocus(*window))
            << "active " << window->isActiveWindow() << ", visible " << window->isVisible() << ", server focus "
            << test::hasServerFocus(*window);
        menuBar.hidePanel();
        ASSERT_TRUE(waitFor([&] { return !test::hasServerFocus(*window); }, 20000));
    }
}

// The panel closes when the user turns to another window. The focus gone to no window at
// all (where a window manager puts it when the window it had focused goes away, sometimes
// only after the panel opened again) is not that: the panel stays and takes the focus back.
TEST_F(MenuBarFixture, ThePanelClosesWhenAnotherWindowTakesTheFocusOnly)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow, aboutWindow,
                              services->preferences.panelTab());
    PanelWindow* panel = menuBar.panelWindow();
    menuBar.showPanel();
    ASSERT_TRUE(test::waitForServerFocus(*panel)) << "the panel never took the focus";

    // The window manager's own window, where it puts the focus when nobody has it.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    ASSERT_TRUE(xprop.waitForFinished(20000));
    const QString managers = QString::fromLatin1(xprop.readAllStandardOutput()).section(u'#', 1).trimmed();
    ASSERT_TRUE(managers.startsWith(QStringLiteral("0x"))) << "no window manager announced itself";
    ASSERT_TRUE(test::xdotool({"windowfocus", "--sync", managers}));
    EXPECT_TRUE(test::waitForServerFocus(*panel))
        << "visible " << panel->isVisible() << ", active " << panel->isActiveWindow();

    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.setGeometry(900, 500, 320, 240);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, 20000));
    ASSERT_TRUE(test::xdotool({"windowactivate", "--sync", QString::number(other.winId())}));
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); })) << "the panel stayed open behind another window";
}

// A sound server that has stopped answering holds nothing up: the panel opens, and its
// appearance work returns, while the microphones are still being asked for; they come in
// once the server answers again.
TEST_F(MenuBarFixture, OpeningThePanelNeverWaitsOnAStalledSoundServer)
{
    test::PrivateSoundServer server(QStringLiteral("stalled_mic"));
    ASSERT_TRUE(server.started()) << server.log().toStdString();
    // The recorder lists the microphones as the program does, from the sound server.
    DeviceCatalog catalog;
    catalog.microphones = DeviceCatalog::live().microphones;
    recorder = std::make_unique<Recorder>(Clock::system(), services->preferences, services->telemetry,
                                          services->countdown, std::move(catalog));
    coordinator = &recorder->coordinator();
    MenuBarController menuBar(*recorder, *annotation, *screenshot, *updates, *cancelAll, settingsWindow, aboutWindow,
                              services->preferences.panelTab());
    menuBar.hidePanel();
    QSignalSpy listed(&recorder->devices(), &RecordingDevices::availableMicrophonesChanged);

    server.stall();
    menuBar.showPanel();
    EXPECT_TRUE(menuBar.panelWindow()->isVisible());
    // Nothing was listed while the server is stopped: the opening did not wait for an answer.
    EXPECT_EQ(listed.count(), 0);

    server.resume();
    ASSERT_TRUE(waitFor([&] {
        const QList<AudioDeviceInfo> microphones = recorder->devices().availableMicrophones();
        return std::ranges::any_of(microphones,
                                   [](const AudioDeviceInfo& m) { return m.id == QStringLiteral("stalled_mic"); });
    })) << "the microphones never came in";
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
