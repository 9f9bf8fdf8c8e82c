// On a desktop without a tray there is no icon to click: once its window is closed, the
// control panel comes back when the user starts Vantrel again. The real program under a
// window manager with no tray, read through its accessibility tree.
#include "support/AppProcess.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QJsonObject>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using vantrel::test::AccessibleApp;
using vantrel::test::AccessibleElement;
using vantrel::test::AppProcess;
using vantrel::test::xdotool;

namespace {

// A limit for a broken run, not a timing check.
constexpr int limitMs = 60000;

bool isQuit(const AccessibleElement& e)
{
    return e.role == "push button" && e.name == "Quit";
}

} // namespace

TEST(PanelBackWithoutTray, StartingVantrelAgainBringsBackTheClosedPanel)
{
    VANTREL_REQUIRE_X();
    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    ASSERT_TRUE(session.startBus());
    ASSERT_TRUE(session.launch(QJsonObject{}, limitMs)) << session.app.log().toStdString();
    // Without a tray the panel opens as a window at launch.
    ASSERT_TRUE(session.tree.waitFor(session.root, isQuit, limitMs)) << session.showingTree();

    // The user closes it through the window manager (Alt+F4 on the focused window).
    ASSERT_TRUE(session.activateWindowNamed(QStringLiteral("^Vantrel$"), limitMs)) << session.showingTree();
    ASSERT_TRUE(xdotool({"key", "alt+F4"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.tree.find(session.root, isQuit); }, limitMs))
        << session.showingTree();
    ASSERT_TRUE(session.app.isRunning());

    AppProcess again{QStringLiteral(VANTREL_BINARY)};
    again.useHomeOf(session.app);
    again.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.bus.address());
    ASSERT_TRUE(again.launch());
    ASSERT_TRUE(again.waitForExit(limitMs)) << again.log().toStdString();
    EXPECT_EQ(again.exitCode(), 0) << again.log().toStdString();

    EXPECT_TRUE(session.tree.waitFor(session.root, isQuit, limitMs)) << session.showingTree();
    session.app.stop();
}

TEST(PanelBackWithoutTray, ThePanelTheWalkthroughHidComesBackWhenItEnds)
{
    VANTREL_REQUIRE_X();
    const auto isGetStarted = [](const AccessibleElement& e) {
        return e.role == "push button" && e.name == "Get started";
    };
    struct Ending {
        const char* name;
        std::function<::testing::AssertionResult(AccessibleApp&)> end;
    };
    const Ending endings[] = {
        {"Get started", [](AccessibleApp& s) { return s.clickButton(QStringLiteral("Get started"), limitMs); }},
        {"the close button",
         [](AccessibleApp& s) {
             if (auto active = s.activateWindowNamed(QStringLiteral("^Get started with Vantrel$"), limitMs); !active)
                 return active;
             return xdotool({"key", "alt+F4"}) ? ::testing::AssertionSuccess()
                                               : ::testing::AssertionFailure() << "xdotool failed";
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
        ASSERT_TRUE(session.startBus());
        // A first launch: the walkthrough opens a second after the panel.
        ASSERT_TRUE(session.launch(QJsonObject{{"onboarding.completed", false}}, limitMs))
            << session.app.log().toStdString();
        ASSERT_TRUE(session.tree.waitFor(session.root, isGetStarted, limitMs)) << session.showingTree();
        // It takes the place of the panel, which had the focus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.tree.find(session.root, isQuit); }, limitMs))
            << session.showingTree();

        ASSERT_TRUE(ending.end(session)) << session.showingTree();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.tree.find(session.root, isGetStarted); }, limitMs))
            << session.showingTree();
        EXPECT_TRUE(session.tree.waitFor(session.root, isQuit, limitMs)) << session.showingTree();
        session.app.stop();
    }
}
