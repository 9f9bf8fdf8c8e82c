/*
 * Checks that the application counts as regular while at least one holder is acquired, and that
 * its windows stay out of the taskbar the rest of the time. The gate is reached through static
 * calls, so its holder set outlives a test and the fixture empties it before and after each one.
 * The scenario test compares the gate with a plain std::set after every step. The window tests
 * install the gate, show real windows and poll for the window manager's answer.
 */
#include "app/ActivationPolicyGate.h"
#include "platform/WindowState.h"

#include "support/XSession.h"

#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace vantrel;

namespace {

class ActivationPolicyGateTest : public ::testing::Test {
protected:
    void SetUp() override { releaseAll(); }
    void TearDown() override { releaseAll(); }

    static void releaseAll()
    {
        // Releasing a holder that is not held changes nothing, so the whole list can be released
        // without asking which are held. A holder absent from kAllActivationHolders would stay
        // held into the next test.
        for (ActivationHolder h : kAllActivationHolders)
            ActivationPolicyGate::release(h);
    }
};

TEST(ActivationHolderTest, RawValuesAreTheCaseNamesInOrder)
{
    // Comparing whole lists fixes the spelling, the order and the number of holders at once, so a
    // new holder has to be added here too.
    const QStringList expected{QStringLiteral("tray"),        QStringLiteral("markup"),
                               QStringLiteral("videoEditor"), QStringLiteral("preferences"),
                               QStringLiteral("onboarding"),  QStringLiteral("captureOverlay")};
    QStringList raw;
    for (ActivationHolder h : kAllActivationHolders)
        raw << rawValue(h);
    EXPECT_EQ(raw, expected);
    for (ActivationHolder h : kAllActivationHolders)
        EXPECT_EQ(activationHolderFromRawValue(rawValue(h)), h);
}

TEST(ActivationHolderTest, AnyOtherTextGivesNothing)
{
    // Parsing is an exact match: a different case, other separators and a leading space are
    // refused rather than normalised.
    for (const char* text : {"", "Tray", "video_editor", "settings", " tray", "captureoverlay"})
        EXPECT_EQ(activationHolderFromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
}

// One step of a scenario: acquire or release a holder, then the expected state.
struct Step {
    bool acquire;
    ActivationHolder holder;
    bool regularAfter;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

TEST_F(ActivationPolicyGateTest, HolderSetScenarios)
{
    using H = ActivationHolder;
    // Holders form a set and are not counted: after videoEditor is acquired twice the set is
    // {videoEditor}, and a single release leaves it empty, so the last expected value is false.
    const std::vector<Scenario> scenarios{
        {"tray, then settings, then the tray closes: still regular; settings closes: accessory",
         {{true, H::tray, true}, {true, H::preferences, true}, {false, H::tray, true}, {false, H::preferences, false}}},
        {"the editor acquired twice and released once gives the taskbar entry up",
         {{true, H::videoEditor, true}, {true, H::videoEditor, true}, {false, H::videoEditor, false}}},
        {"releasing onboarding, which nobody acquired, changes nothing",
         {{false, H::onboarding, false},
          {true, H::markup, true},
          {false, H::onboarding, true},
          {false, H::markup, false}}},
        {"releasing twice changes nothing the second time",
         {{true, H::captureOverlay, true}, {false, H::captureOverlay, false}, {false, H::captureOverlay, false}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Every scenario is written for an empty gate, so a leftover holder stops the test here
        // instead of making the later expectations misleading.
        ASSERT_FALSE(ActivationPolicyGate::isRegular());
        std::set<ActivationHolder> expected;
        for (const Step& step : scenario.steps) {
            if (step.acquire) {
                ActivationPolicyGate::acquire(step.holder);
                expected.insert(step.holder);
            } else {
                ActivationPolicyGate::release(step.holder);
                expected.erase(step.holder);
            }
            EXPECT_EQ(ActivationPolicyGate::isRegular(), step.regularAfter) << rawValue(step.holder).toStdString();
            // isRegular() alone could not tell a wrong holder from the right one; comparing the
            // sets does.
            EXPECT_EQ(ActivationPolicyGate::holders(), expected);
        }
        // A failed EXPECT lets the loop go on, so the gate is emptied for the next scenario
        // whatever this one left held.
        releaseAll();
    }
}

// Reads the window's skip-taskbar state until it equals `expected` (the window manager
// answers a request for a mapped window asynchronously).
bool waitForSkipTaskbar(const QWidget& w, bool expected)
{
    // An unreadable state is nullopt, which equals neither true nor false, so the poll goes on
    // until it reads a real answer or 20 seconds pass. Events are processed while waiting.
    return QTest::qWaitFor([&] { return WindowState::skipsTaskbar(w.winId()) == expected; }, 20000);
}

// The window's _NET_WM_STATE as xprop prints it.
QString netWmState(const QWidget& w)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(w.winId()), QStringLiteral("_NET_WM_STATE")});
    // If xprop cannot start, the text comes back empty and the contains() checks of the callers
    // fail.
    xprop.waitForFinished(5000);
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

TEST_F(ActivationPolicyGateTest, WindowsSkipTheTaskbarExactlyWhileNoHolderIsHeld)
{
    if (!test::onX11() || !WindowState::isAvailable())
        GTEST_SKIP() << "needs the X11 session";
    ActivationPolicyGate::install();

    // Shown while the application is an accessory: left out of the taskbar from its map on.
    QWidget first;
    first.setWindowTitle(QStringLiteral("first"));
    first.resize(200, 120);
    ASSERT_TRUE(test::showAndWait(&first));
    EXPECT_TRUE(waitForSkipTaskbar(first, true));

    // A holder makes every window appear, also the one already mapped.
    ActivationPolicyGate::acquire(ActivationHolder::tray);
    EXPECT_TRUE(waitForSkipTaskbar(first, false));

    // A window shown while regular appears at once.
    QWidget second;
    second.resize(200, 120);
    ASSERT_TRUE(test::showAndWait(&second));
    EXPECT_TRUE(waitForSkipTaskbar(second, false));

    // The last release hides both again.
    ActivationPolicyGate::release(ActivationHolder::tray);
    EXPECT_TRUE(waitForSkipTaskbar(first, true));
    EXPECT_TRUE(waitForSkipTaskbar(second, true));

    // Hidden and shown again (the window manager forgets the state of a hidden window).
    second.hide();
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::showAndWait(&second));
    EXPECT_TRUE(waitForSkipTaskbar(second, true));
}

TEST_F(ActivationPolicyGateTest, OtherWindowStatesAreKept)
{
    if (!test::onX11() || !WindowState::isAvailable())
        GTEST_SKIP() << "needs the X11 session";
    ActivationPolicyGate::install();

    // A stays-on-top window carries its own _NET_WM_STATE_ABOVE; the policy adds to it.
    QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    onTop.resize(160, 100);
    ASSERT_TRUE(test::showAndWait(&onTop));
    EXPECT_TRUE(waitForSkipTaskbar(onTop, true));
    EXPECT_TRUE(netWmState(onTop).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));

    ActivationPolicyGate::acquire(ActivationHolder::markup);
    EXPECT_TRUE(waitForSkipTaskbar(onTop, false));
    ActivationPolicyGate::release(ActivationHolder::markup);
    EXPECT_TRUE(waitForSkipTaskbar(onTop, true));
    // Still there after one removal and a second addition: replacing the whole property instead of
    // one entry would lose it.
    EXPECT_TRUE(netWmState(onTop).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
}

TEST(WindowStateTest, UnknownWindowReadsAsNothing)
{
    if (!test::onX11() || !WindowState::isAvailable())
        GTEST_SKIP() << "needs the X11 session";
    // 0 is no window in X11. The answer is nullopt, not false, so callers can tell an unreadable
    // window from one that is in the taskbar.
    EXPECT_EQ(WindowState::skipsTaskbar(0), std::nullopt);
    EXPECT_EQ(WindowState::skipsTaskbar(0x7ffffff0), std::nullopt);
    EXPECT_FALSE(WindowState::setSkipTaskbar(nullptr, true));
}

} // namespace
