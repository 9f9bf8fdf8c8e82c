/*
 * Checks when onboarding counts as done and how its window lives. The controller creates its
 * window on the first present and keeps it: closing only hides it, and the next present shows the
 * same one. Completion lives in the user defaults under one key, which only the Get started button
 * writes here, so each test brings temporary defaults of its own.
 */
#include "services/OnboardingWindowController.h"

#include "platform/UserDefaults.h"
#include "support/TempDefaults.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

const QString key = QStringLiteral("onboarding.completed");

} // namespace

TEST(OnboardingWindowControllerTest, OnlyAStoredTrueCountsAsCompleted)
{
    test::TempDefaults temp;
    UserDefaults& d = temp.defaults();
    EXPECT_FALSE(OnboardingWindowController::isCompleted(d)); // absent
    d.set(key, false);
    EXPECT_FALSE(OnboardingWindowController::isCompleted(d));
    // A string or a number that would convert to true is still refused: the stored type has to be
    // a boolean as well.
    d.set(key, QStringLiteral("true"));
    EXPECT_FALSE(OnboardingWindowController::isCompleted(d));
    d.set(key, qint64(1));
    EXPECT_FALSE(OnboardingWindowController::isCompleted(d));
    d.set(key, true);
    EXPECT_TRUE(OnboardingWindowController::isCompleted(d));
}

TEST(OnboardingWindowControllerTest, PresentBuildsTheWindowOnceAndShowsIt)
{
    test::TempDefaults temp;
    OnboardingWindowController controller(temp.defaults());
    EXPECT_EQ(controller.window(), nullptr);

    controller.present();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Get started with Vantrel");
    const auto* intro = window->findChild<QLabel*>(QStringLiteral("onboardingIntro"));
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->text(), "Auto-zooming screen recording, screenshots and annotation, straight from the tray.");

    // Closing with the window's close button does not complete onboarding.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller.isCompleted());
    // The key stays absent, not merely false: closing the window writes nothing.
    EXPECT_FALSE(temp.defaults().contains(key));

    controller.present();
    // The same pointer shows that close neither deleted the window nor led to a second one.
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST(OnboardingWindowControllerTest, GetStartedCompletesOnboardingAndHidesTheWindow)
{
    test::TempDefaults temp;
    OnboardingWindowController controller(temp.defaults());
    controller.present();
    ASSERT_NE(controller.getStartedButton(), nullptr);
    EXPECT_EQ(controller.getStartedButton()->text(), "Get started");

    QTest::mouseClick(controller.getStartedButton(), Qt::LeftButton);
    // The stored value is read directly too, so completion is known to be in the defaults and not
    // just in the controller.
    EXPECT_EQ(temp.defaults().boolValue(key), true);
    EXPECT_TRUE(controller.isCompleted());
    EXPECT_FALSE(controller.window()->isVisible());
}
