#include "platform/CompositorWatch.h"

#include "platform/WindowState.h"
#include "support/XSession.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A compositing manager started and stopped on the test's own X server: the watch follows
// it, and a watch made while one runs starts out knowing it.
TEST(CompositorWatchTest, FollowsACompositingManagerComingAndGoing)
{
    VANTREL_REQUIRE_X();
    if (!onX11())
        GTEST_SKIP() << "the suite runs on the xcb platform";
    CompositorWatch watch;
    ASSERT_TRUE(watch.isWatching());
    ASSERT_FALSE(watch.running());
    QSignalSpy changes(&watch, &CompositorWatch::runningChanged);

    QProcess compositor;
    compositor.setProcessChannelMode(QProcess::ForwardedChannels);
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted(10000)) << "xcompmgr did not start";
    ASSERT_TRUE(waitFor([&] { return changes.size() >= 1; }, 60000)) << "no change reported";
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.front().front().toBool(), true);
    EXPECT_TRUE(watch.running());
    EXPECT_TRUE(WindowState::compositorRunning());

    CompositorWatch later;
    EXPECT_TRUE(later.running());

    compositor.terminate();
    ASSERT_TRUE(compositor.waitForFinished(30000));
    // Each watch hears of the end from its own event, which may come in a later read.
    ASSERT_TRUE(waitFor([&] { return changes.size() >= 2 && !later.running(); }, 60000)) << "no change reported";
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.back().front().toBool(), false);
    EXPECT_FALSE(watch.running());
    EXPECT_FALSE(later.running());
    EXPECT_FALSE(WindowState::compositorRunning());
}

} // namespace
