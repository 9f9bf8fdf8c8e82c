/*
 * Serves a signed update feed from a local HTTP server, points the application at it through
 * environment variables, and checks that the resulting block reaches both the panel and the record
 * hot key.
 */
#include "shell/VantrelApp.h"

#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingHotKeys.h"
#include "services/UpdateManager.h"
#include "services/update/support/SignedFeed.h"
#include "shell/MenuBarController.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"

#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Sets an environment variable for the life of this object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }
    ~ScopedVariable() { qunsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive this object; the string literals passed
    // below do.
    const char* name_;
};

} // namespace

TEST(VantrelAppUpdates, ASignedCriticalFeedPutsTheGateInThePanelAndSwitchesTheChordsOff)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    test::TempDefaults defaults;
    test::SigningKey key;
    test::LocalHttpServer server;
    const QByteArray program = "#!/bin/sh\n";
    // Length (10 bytes) and signature are both taken from `program`, so changing its text keeps
    // the feed entry consistent.
    test::serveSignedFeed(server, key,
                          test::rssFeed({{QStringLiteral("999.0"), true, server.url(QStringLiteral("/vantrel")),
                                          program.size(), key.sign(program)}}));
    // Declared before the application, both variables are set when it is built and, destroyed in
    // reverse order, outlast it.
    const ScopedVariable feed("VANTREL_UPDATE_FEED_URL", server.url(QStringLiteral("/feed.xml")).toEncoded());
    const ScopedVariable publicKey("VANTREL_UPDATE_PUBLIC_KEY", key.publicKey().toBase64());

    test::ManualClock clock;
    VantrelApp app(clock);
    ASSERT_TRUE(app.updates().canCheckForUpdates());
    // Waiting runs the event loop; the manual clock is never advanced, so the block must arrive
    // without it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.updates().isBlocked(); }, 30000));
    EXPECT_EQ(app.updates().pendingVersion(), "999.0");

    auto* stack = qobject_cast<QStackedWidget*>(app.menuBar().updateGate()->parentWidget());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget(), app.menuBar().updateGate());
    // While blocked the record chord is not grabbed, so pressing it does nothing.
    EXPECT_FALSE(app.recorder().hotKeys().isRecordHotKeyRegistered());
}
