// The key tap against the session's real X server, driven by xdotool.
#include "capture/KeystrokeMonitor.h"
#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "core/ThreadNames.h"
#include "support/ManualClock.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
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

    // Starts the tap again with the grab layer's chords left out.
    void listenWithOwnChords(const GlobalShortcuts& shortcuts)
    {
        monitor.stop();
        monitor.setOwnChords(shortcuts.grabbedChords());
        monitor.start();
        ASSERT_TRUE(waitFor([this] { return monitor.isTapActive(); }));
    }

    // Types "1", presses `chord`, types "2", with `locks` switched on around them, and returns
    // what the buffer shows then. A chord that reached the buffer replaced the "1" (a shortcut
    // always does, and "2" then replaced the shortcut), so "12" means nothing came between,
    // not the chord and not its lone modifiers.
    QString textAroundChord(const QString& chord, const QStringList& locks = {})
    {
        monitor.setPaused(true); // empties the buffer
        monitor.setPaused(false);
        for (const QString& lock : locks)
            EXPECT_TRUE(xdotool({u"key"_s, lock}));
        EXPECT_TRUE(xdotool({u"type"_s, u"1"_s}));
        EXPECT_TRUE(xdotool({u"key"_s, chord}));
        EXPECT_TRUE(xdotool({u"type"_s, u"2"_s}));
        for (const QString& lock : locks)
            EXPECT_TRUE(xdotool({u"key"_s, lock}));
        EXPECT_TRUE(xdotool({u"type"_s, u"9"_s}));
        EXPECT_TRUE(waitFor([this] { return monitor.buffer().text.endsWith(u'9'); }))
            << monitor.buffer().text.toStdString();
        return monitor.buffer().text.chopped(1);
    }

    static inline const QString hidden = u"12"_s;
    static inline const QString shown = u"2"_s;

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

// xmodmap with one expression; whether it succeeded.
bool xmodmap(const QString& expression)
{
    QProcess process;
    process.start(u"xmodmap"_s, {u"-e"_s, expression});
    return process.waitForFinished(waitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The first keycode the server's keymap leaves without symbols; 0 when there is none.
int spareKeycode()
{
    QProcess process;
    process.start(u"xmodmap"_s, {u"-pke"_s});
    if (!process.waitForFinished(waitMs) || process.exitCode() != 0)
        return 0;
    const QRegularExpression empty(u"^keycode\\s+(\\d+)\\s*=\\s*$"_s);
    for (const QString& line : QString::fromLatin1(process.readAllStandardOutput()).split(u'\n')) {
        if (const auto match = empty.match(line); match.hasMatch())
            return match.captured(1).toInt();
    }
    return 0;
}

TEST_F(KeystrokeTap, CharacterMissingFromTheKeymapIsReadAfterTheRemap)
{
    // The keymap the tap read at its start has no "ñ"; it is bound to a spare key now, as a
    // user's remap or `xdotool type` (for the moment it types one) binds it, and unbound only
    // once the press has been read. (xdotool's own binding is undone a few milliseconds after
    // its press, which a slow run reads after the undoing.)
    const int spare = spareKeycode();
    ASSERT_NE(spare, 0);
    ASSERT_TRUE(xmodmap(u"keycode %1 = ntilde Ntilde"_s.arg(spare)));
    const auto unbind = qScopeGuard([spare] { xmodmap(u"keycode %1 ="_s.arg(spare)); });
    ASSERT_TRUE(xdotool({u"type"_s, u"añb"_s}));
    EXPECT_EQ(textAfterSentinel(), u"añb"_s);
}

TEST_F(KeystrokeTap, PausedPressesAreNotShownAndStopEndsTheThread)
{
    monitor.setPaused(true);
    const quint64 before = monitor.recordedPresses();
    ASSERT_TRUE(xdotool({u"type"_s, u"qq"_s}));
    // The tap takes the presses on its own thread: they are judged paused once it has them.
    ASSERT_TRUE(waitFor([&] { return monitor.recordedPresses() >= before + 2; }));
    monitor.setPaused(false);
    EXPECT_EQ(textAfterSentinel(), QString());

    monitor.stop();
    EXPECT_FALSE(monitor.isTapActive());
    EXPECT_FALSE(threadNamed(ThreadNames::keyTap));
    EXPECT_EQ(monitor.buffer(), KeystrokeBuffer{});
}

// Chords the application grabs are its own commands, not typing: with the grab layer's list
// given, they never reach the buffer, whatever lock keys are on, while every other chord
// does.
TEST_F(KeystrokeTap, OurOwnChordsNeverReachTheBufferInAnyLockState)
{
    GlobalShortcuts shortcuts;
    ASSERT_TRUE(shortcuts.isConnected());
    const auto ctrlAltR = shortcuts.add(MacKeyCodes::Keys::R, MacKeyCodes::commandMask | MacKeyCodes::optionMask);
    ASSERT_TRUE(ctrlAltR.has_value());
    ASSERT_TRUE(
        shortcuts.add(MacKeyCodes::Keys::S, MacKeyCodes::commandMask | MacKeyCodes::optionMask | MacKeyCodes::shiftMask)
            .has_value());
    QSignalSpy fired(&shortcuts, &GlobalShortcuts::activated);
    ASSERT_NO_FATAL_FAILURE(listenWithOwnChords(shortcuts));
    const auto around = [this](const QString& chord, const QStringList& locks = {}) {
        return textAroundChord(chord, locks);
    };

    const struct {
        const char* name;
        QString chord;
        QStringList locks;
        QString expected;
    } cases[] = {
        {"our chord", u"ctrl+alt+r"_s, {}, hidden},
        {"our chord with Caps Lock on", u"ctrl+alt+r"_s, {u"Caps_Lock"_s}, hidden},
        {"our chord with Num Lock on", u"ctrl+alt+r"_s, {u"Num_Lock"_s}, hidden},
        {"our chord with both locks on", u"ctrl+alt+r"_s, {u"Caps_Lock"_s, u"Num_Lock"_s}, hidden},
        {"our chord with Shift in it", u"ctrl+alt+shift+s"_s, {}, hidden},
        {"another key with our modifiers", u"ctrl+alt+t"_s, {}, shown},
        {"our key with a modifier more", u"ctrl+alt+shift+r"_s, {}, shown},
        {"our key with a modifier less", u"ctrl+alt+s"_s, {}, shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype firedBefore = fired.count();
        EXPECT_EQ(around(c.chord, c.locks).toStdString(), c.expected.toStdString());
        // Ours exactly when the server gave the press to our grab.
        const bool ours = c.expected == hidden;
        EXPECT_TRUE(waitFor([&] { return fired.count() == firedBefore + (ours ? 1 : 0); })) << fired.count();
    }

    // Given back, the chord is the user's again and shows like any other.
    shortcuts.remove(*ctrlAltR);
    EXPECT_EQ(around(u"ctrl+alt+r"_s).toStdString(), shown.toStdString());
}

// A new keyboard layout moves keys: the grab follows its key to the new keycode, and so does
// the list the tap asks. On a German layout Y sits where Z was.
TEST_F(KeystrokeTap, OurOwnChordIsRecognisedOnItsKeyAfterALayoutChange)
{
    GlobalShortcuts shortcuts;
    ASSERT_TRUE(shortcuts.add(MacKeyCodes::Keys::Y, MacKeyCodes::commandMask | MacKeyCodes::optionMask).has_value());
    QSignalSpy fired(&shortcuts, &GlobalShortcuts::activated);
    ASSERT_NO_FATAL_FAILURE(listenWithOwnChords(shortcuts));
    ASSERT_EQ(textAroundChord(u"ctrl+alt+y"_s).toStdString(), hidden.toStdString());

    const auto setLayout = [](const QString& name) {
        QProcess process;
        process.start(u"setxkbmap"_s, {name});
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    };
    ASSERT_TRUE(setLayout(u"de"_s));
    const auto restore = qScopeGuard([&] { setLayout(u"us"_s); });
    // The grab layer takes the change in from its event loop: once a press of the chord
    // fires, its grab sits on the key's new place (the old place no longer types Y).
    bool firesOnTheNewKey = false;
    for (int attempt = 0; attempt < 20 && !firesOnTheNewKey; ++attempt) {
        const qsizetype before = fired.count();
        ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+alt+y"_s}));
        firesOnTheNewKey = QTest::qWaitFor([&] { return fired.count() > before; }, 1000);
    }
    ASSERT_TRUE(firesOnTheNewKey);

    EXPECT_EQ(textAroundChord(u"ctrl+alt+y"_s).toStdString(), hidden.toStdString());
    EXPECT_EQ(textAroundChord(u"ctrl+alt+z"_s).toStdString(), shown.toStdString()); // Y's old key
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
