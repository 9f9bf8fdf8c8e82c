// The Advanced tab's Updates row in the real program, under a feed of the test's own: its
// subtitle names what the background check found, and "Check" shows the answer of a check
// the user asked for.

#include "services/update/e2e/FeedLaunch.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A bound for a broken run, not a timing check.
constexpr int limitMs = 60000;

struct CheckCase {
    const char* feedVersion;
    const char* foundInLog;
    const char* subtitle;
    const char* answer; // what the window that "Check" opens says
};

class UpdateCheckRoad : public ::testing::TestWithParam<CheckCase> {};

} // namespace

TEST_P(UpdateCheckRoad, TheRowAndItsCheckTellWhatTheFeedHolds)
{
    VANTREL_REQUIRE_X();
    const CheckCase& c = GetParam();
    SigningKey key;
    LocalHttpServer server;
    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    ASSERT_NO_FATAL_FAILURE(launchOnFeed(key, server, session, QString::fromLatin1(c.feedVersion), false,
                                         QString::fromLatin1(c.foundInLog), limitMs));

    const auto named = [&](const QString& name, const QString& role) {
        return session.tree.waitFor(
            session.root,
            [&](const AccessibleElement& e) { return e.name == name && (role.isEmpty() || e.role.contains(role)); },
            limitMs);
    };
    ASSERT_TRUE(session.openControlPanel(limitMs));
    ASSERT_TRUE(session.clickButton(QStringLiteral("Settings…"), limitMs));
    const auto advanced = named(QStringLiteral("Advanced"), QStringLiteral("button"));
    ASSERT_TRUE(advanced.has_value()) << session.showingTree();
    ASSERT_TRUE(session.clickWhenSettled(*advanced, limitMs, false));
    EXPECT_TRUE(named(QString::fromLatin1(c.subtitle), {}).has_value()) << session.showingTree();

    const auto check = named(QStringLiteral("Check"), QStringLiteral("push button"));
    ASSERT_TRUE(check.has_value()) << session.showingTree();
    ASSERT_TRUE(session.clickWhenSettled(*check, limitMs, false));
    EXPECT_TRUE(named(QString::fromLatin1(c.answer), {}).has_value()) << session.showingTree();
    session.app.stop();
}

INSTANTIATE_TEST_SUITE_P(Feeds, UpdateCheckRoad,
                         ::testing::Values(CheckCase{"999.0", "found version \"999.0\"", "Version 999.0 is available.",
                                                     "Vantrel 999.0 is available"},
                                           CheckCase{"0.0.1", "no newer version than",
                                                     "This is the newest version we know of.", "You're up to date"}));
