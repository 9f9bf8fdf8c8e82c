// The real program under a feed of the test's own on 127.0.0.1, signed with a key the test
// makes: a critical update puts the forced-update screen in the control panel, and the
// record chord is let go, so pressing it does nothing in Vantrel.

#include "platform/GlobalShortcuts.h"
#include "services/update/e2e/FeedLaunch.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A bound for a broken run, not a timing check.
constexpr int limitMs = 60000;

// The record chord, Option-Command-R (Ctrl+Alt+R here), as stored.
constexpr quint32 keyR = 15;
constexpr quint32 optionCommand = 2048 | 256;

// Starts the program on a feed whose only item, version 999.0, is critical.
void launchBehindCriticalFeed(SigningKey& key, LocalHttpServer& server, AccessibleApp& session)
{
    launchOnFeed(key, server, session, QStringLiteral("999.0"), true,
                 QStringLiteral("found version \"999.0\" (critical)"), limitMs);
}

} // namespace

TEST(UpdateGateRoad, ASignedCriticalFeedHoldsTheAppBehindTheGate)
{
    VANTREL_REQUIRE_X();
    SigningKey key;
    LocalHttpServer server;
    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    ASSERT_NO_FATAL_FAILURE(launchBehindCriticalFeed(key, server, session));

    ASSERT_TRUE(session.openControlPanel(limitMs));
    const auto updateNow = session.tree.waitFor(
        session.root,
        [](const AccessibleElement& e) { return e.role == QLatin1String("push button") && e.name == "Update now"; },
        limitMs);
    ASSERT_TRUE(updateNow.has_value()) << session.showingTree();
    EXPECT_TRUE(session.tree.find(session.root, [](const AccessibleElement& e) {
        return e.name == QLatin1String("An update is required to continue");
    }));

    // The chord is free for another program to take: Vantrel let it go.
    GlobalShortcuts shortcuts;
    const auto taken = shortcuts.add(keyR, optionCommand);
    ASSERT_TRUE(taken.has_value()) << "Vantrel still holds the record chord";
    QSignalSpy pressed(&shortcuts, &GlobalShortcuts::activated);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(pressed.wait(limitMs));
    EXPECT_FALSE(session.app.log().contains(QStringLiteral("bắt đầu →")));
    session.app.stop();
}

// The gate's two ways out as a user takes them: "Update now" brings up the update window
// for the required version, and "Quit" ends the program.
TEST(UpdateGateRoad, UpdateNowShowsTheUpdateAndQuitEndsTheProgram)
{
    VANTREL_REQUIRE_X();
    SigningKey key;
    LocalHttpServer server;
    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    ASSERT_NO_FATAL_FAILURE(launchBehindCriticalFeed(key, server, session));

    ASSERT_TRUE(session.openControlPanel(limitMs));
    ASSERT_TRUE(session.clickButton(QStringLiteral("Update now"), limitMs)) << session.showingTree();
    EXPECT_TRUE(session.tree.waitFor(
        session.root, [](const AccessibleElement& e) { return e.name == QLatin1String("Vantrel 999.0 is available"); },
        limitMs))
        << session.showingTree();

    ASSERT_TRUE(session.openControlPanel(limitMs));
    ASSERT_TRUE(session.clickButton(QStringLiteral("Quit"), limitMs)) << session.showingTree();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session.app.isRunning(); }, limitMs)) << session.app.log().toStdString();
    session.app.stop();
}
