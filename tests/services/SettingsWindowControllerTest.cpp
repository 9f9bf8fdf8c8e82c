/*
 * Exercises the Settings window with real coordinators behind it. The first present builds the
 * window and its tabs, later ones show the same window again, and each takes the preferences hold
 * in ActivationPolicyGate until the window closes. That gate is reached through static calls and
 * so is shared by the tests, which is why each test ends by closing its window. Presenting also
 * closes an open popup.
 */
#include "settings/SettingsWindowController.h"

#include "annotation/screen/AnnotationController.h"
#include "app/ActivationPolicyGate.h"
#include "app/CancelAllHotKey.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "support/AppServices.h"
#include "support/TempDefaults.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

class SettingsWindowControllerTest : public ::testing::Test {
protected:
    // The controller gets bare pointers to the fixture's members. A controller local to a test is
    // destroyed before them, so the pointers stay valid for its whole life.
    void present(SettingsWindowController& controller)
    {
        controller.present(&coordinator, &annotation, &screenshot, &updates, &cancelAll);
    }

    test::TempDefaults temp;
    // Must stay above the coordinators: members are built in declaration order, and the
    // initializers below take parts of it.
    test::AppServices services;
    RecordingCoordinator coordinator{Clock::system(), services.preferences, services.telemetry, services.countdown};
    AnnotationController annotation;
    ScreenshotCoordinator screenshot{services.preferences, services.telemetry, services.countdown};
    UpdateManager updates;
    CancelAllHotKey cancelAll;
};

bool holdsPreferences()
{
    return ActivationPolicyGate::holders().contains(ActivationHolder::preferences);
}

} // namespace

TEST_F(SettingsWindowControllerTest, PresentBuildsOnceAndHoldsTheTaskbarWhileOpen)
{
    SettingsWindowController controller;
    // Neither window nor tabs exist before the first present, so callers have to expect null from
    // both.
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_EQ(controller.tabs(), nullptr);

    present(controller);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Settings");
    EXPECT_NE(controller.tabs(), nullptr);
    EXPECT_TRUE(holdsPreferences());
    EXPECT_EQ(controller.coordinator(), &coordinator);
    EXPECT_EQ(controller.cancelAll(), &cancelAll);

    const auto* note = window->findChild<QLabel*>(QStringLiteral("settingsPlaceholder"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "The full settings window arrives in a later version.");

    window->close();
    EXPECT_FALSE(window->isVisible());
    // Hiding the window is enough to give up the hold; the controller still exists here.
    EXPECT_FALSE(holdsPreferences());

    present(controller);
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    // The hold has to be taken on each present, not only when the window is built.
    EXPECT_TRUE(holdsPreferences());
    window->close();
    EXPECT_FALSE(holdsPreferences());
}

TEST_F(SettingsWindowControllerTest, TabsAddedLaterShowInTheWindow)
{
    SettingsWindowController controller;
    present(controller);
    // The window is built with its Shortcuts tab.
    ASSERT_EQ(controller.tabs()->count(), 1);
    EXPECT_EQ(controller.tabs()->tabText(0), QStringLiteral("Shortcuts"));
    // Made without a parent: addTab hands the page to the tab widget, which then deletes it.
    auto* page = new QWidget;
    controller.tabs()->addTab(page, QStringLiteral("General"));
    EXPECT_EQ(controller.tabs()->count(), 2);
    EXPECT_TRUE(controller.window()->isAncestorOf(page));
    controller.window()->close();
}

TEST_F(SettingsWindowControllerTest, PresentClosesTheControlPanelPopup)
{
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(100, 100);
    popup.show();
    // Waits until the popup is really on screen, so that its being hidden afterwards is the work
    // of present.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));

    SettingsWindowController controller;
    present(controller);
    // The controller was never told of this popup, so it has to find open popups by itself.
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(controller.window()->isVisible());
    controller.window()->close();
}
