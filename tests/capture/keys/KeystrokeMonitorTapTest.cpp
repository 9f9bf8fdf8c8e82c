// The key tap against the session's real X server, driven by xdotool.
#include "capture/KeystrokeMonitor.h"
#include "platform/ThreadNames.h"
#include "support/ManualClock.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <string_view>

#include <functional>

namespace vantrel {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int waitMs = 20000; // a bound for a broken run, not a timing check

using test::xdotool;

// Lets queued calls and the tap thread run until `done` holds or the wait ends.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(waitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

bool threadNamed(std::string_view name)
{
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + u"/comm"_s));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().toStdString() == name)
            return true;
    }
    return false;
}

class KeystrokeTap : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X session";
        // Every press is stamped with the same moment, so all of a test's typing joins into
        // one text however slowly xdotool types.
        monitor.start();
        ASSERT_TRUE(waitFor([this] { return monitor.isTapActive(); }));
    }

    // Types a sentinel and waits for it: every press before it has been taken by then.
    QString textAfterSentinel()
    {
        EXPECT_TRUE(xdotool({u"type"_s, u"z"_s}));
        EXPECT_TRUE(waitFor([this] { return monitor.buffer().text.endsWith(u'z'); }));
        return monitor.buffer().text.chopped(1);
    }

    test::ManualClock clock{200.0};
    KeystrokeMonitor monitor{clock};
};

TEST_F(KeystrokeTap, TypedWordReachesTheBuffer)
{
    EXPECT_TRUE(threadNamed(ThreadNames::keyTap));
    ASSERT_TRUE(xdotool({u"type"_s, u"hello"_s}));
    ASSERT_TRUE(waitFor([this] { return monitor.buffer().text == u"hello"_s; })) << monitor.buffer().text.toStdString();
    EXPECT_EQ(monitor.display(clock.uptime()), (KeystrokeDisplay{u"hello"_s, 1.0}));
    EXPECT_FALSE(monitor.isFallbackActive());
}

TEST_F(KeystrokeTap, ShiftedLettersAndChordsReadTheHeldModifiers)
{
    ASSERT_TRUE(xdotool({u"type"_s, u"Hi!"_s}));
    EXPECT_EQ(textAfterSentinel(), u"Hi!"_s);

    ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+c"_s}));
    ASSERT_TRUE(waitFor([this] { return monitor.buffer().text == u"Ctrl+C"_s; }))
        << monitor.buffer().text.toStdString();
    EXPECT_TRUE(monitor.buffer().lastWasShortcut);

    ASSERT_TRUE(xdotool({u"key"_s, u"shift+Tab"_s}));
    ASSERT_TRUE(waitFor([this] { return monitor.buffer().text == u"Shift+\u21E5"_s; }))
        << monitor.buffer().text.toStdString();

    // The modifiers were let go: plain typing shows plain letters again.
    ASSERT_TRUE(xdotool({u"key"_s, u"Return"_s}));
    EXPECT_EQ(textAfterSentinel(), u"Shift+\u21E5\u21A9"_s);
}

TEST_F(KeystrokeTap, HeldKeyRepeatsAreIgnored)
{
    // Hold "a" well past the server's auto-repeat delay (660 ms by default).
    ASSERT_TRUE(xdotool({u"keydown"_s, u"a"_s, u"sleep"_s, u"1.2"_s, u"keyup"_s, u"a"_s}));
    EXPECT_EQ(textAfterSentinel(), u"a"_s);
}

TEST_F(KeystrokeTap, CharacterMissingFromTheKeymapIsReadAfterTheRemap)
{
    // The keymap has no "ñ": xdotool binds it to a spare key for the moment it types it.
    ASSERT_TRUE(xdotool({u"type"_s, u"añb"_s}));
    EXPECT_EQ(textAfterSentinel(), u"añb"_s);
}

TEST_F(KeystrokeTap, PausedPressesAreNotShownAndStopEndsTheThread)
{
    monitor.setPaused(true);
    ASSERT_TRUE(xdotool({u"type"_s, u"qq"_s}));
    monitor.setPaused(false);
    EXPECT_EQ(textAfterSentinel(), QString());

    monitor.stop();
    EXPECT_FALSE(monitor.isTapActive());
    EXPECT_FALSE(threadNamed(ThreadNames::keyTap));
    EXPECT_EQ(monitor.buffer(), KeystrokeBuffer{});
}

TEST(KeystrokeTapFallback, NoServerFallsBackToTheApplicationsOwnKeys)
{
    test::ManualClock clock(10.0);
    KeystrokeMonitor monitor(clock);
    monitor.setDisplayName(":4711");
    monitor.start();
    ASSERT_TRUE(waitFor([&] { return monitor.isFallbackActive(); }));
    EXPECT_FALSE(monitor.isTapActive());
    monitor.stop();
    EXPECT_FALSE(monitor.isFallbackActive());
}

} // namespace
} // namespace vantrel
