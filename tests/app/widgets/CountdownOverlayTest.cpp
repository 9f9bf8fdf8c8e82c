/*
 * Runs the countdown overlay on a hand-driven clock, so its seconds pass only when a test calls
 * advance(). run() shows the panel and the number falls at each whole second; the completion gets
 * true when the count runs out and false when the run is cancelled or replaced by another.
 * Cancelling hides the panel at once but reports only when the second in progress is over, so the
 * tests check the two separately.
 */
#include "app/widgets/CountdownOverlay.h"

#include "support/ManualClock.h"
#include "support/XSession.h"

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace vantrel {
namespace {

class CountdownOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !QGuiApplication::primaryScreen())
            GTEST_SKIP() << "needs the X session of scripts/with-session";
        screen = QGuiApplication::primaryScreen();
    }
    CountdownOverlay::Completion record(std::vector<bool>& into)
    {
        // Collects the calls in order, so a completion called twice shows as two entries. The
        // vector is captured by reference and has to outlive the run.
        return [&into](bool ranOut) { into.push_back(ranOut); };
    }

    // Declared before the overlay, which is built with it; members are destroyed in reverse order,
    // so the clock is still there when the overlay goes.
    test::ManualClock clock;
    CountdownOverlay overlay{clock};
    QScreen* screen = nullptr;
    std::vector<bool> results;
};

TEST_F(CountdownOverlayTest, CountsDownOneStepPerSecondAndRunsOut)
{
    QSignalSpy numbers(&overlay, &CountdownOverlay::remainingChanged);
    overlay.run(3, screen, record(results));
    ASSERT_TRUE(overlay.isShowing());
    EXPECT_EQ(overlay.remaining(), 3);
    // Stops just short of the boundary, then lands on it: 3 holds at 0.999 s and becomes 2 at
    // 1.000 s.
    clock.advance(0.999);
    EXPECT_EQ(overlay.remaining(), 3);
    clock.advance(0.001);
    EXPECT_EQ(overlay.remaining(), 2);
    clock.advance(1);
    EXPECT_EQ(overlay.remaining(), 1);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(overlay.isShowing());
    clock.advance(1);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_FALSE(overlay.isShowing());
    EXPECT_EQ(overlay.panel(), nullptr);
    ASSERT_EQ(numbers.count(), 2); // 3 was already the number shown: 2, then 1
    EXPECT_EQ(numbers.at(0).at(0).toInt(), 2);
    EXPECT_EQ(numbers.at(1).at(0).toInt(), 1);
}

TEST_F(CountdownOverlayTest, ThePanelIsADiscCentredOnTheScreen)
{
    overlay.run(2, screen, record(results));
    QWidget* panel = overlay.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(220, 220));
    EXPECT_EQ(panel->geometry().center(), screen->geometry().center());
    // Without a compositing manager the corners are cut off by a mask.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground) || !panel->mask().isEmpty());
    // (2, 2) lies about 153 px from the centre (110, 110), outside the 110 px radius.
    EXPECT_FALSE(panel->mask().contains(QPoint(2, 2)));
    overlay.cancel();
}

TEST_F(CountdownOverlayTest, BelowOneSecondRunsOutAtOnceWithoutShowing)
{
    for (int seconds : {0, -1, -30}) {
        std::vector<bool> now;
        overlay.run(seconds, screen, record(now));
        // The completion has already been called when run() returns; the clock was not advanced.
        EXPECT_EQ(now, std::vector<bool>{true}) << seconds;
        EXPECT_FALSE(overlay.isShowing());
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(CountdownOverlayTest, OneSecondShowsOneThenRunsOut)
{
    overlay.run(1, screen, record(results));
    EXPECT_EQ(overlay.remaining(), 1);
    clock.advance(1);
    EXPECT_EQ(results, std::vector<bool>{true});
}

TEST_F(CountdownOverlayTest, CancelHidesAtOnceAndEndsWithFalseAtTheEndOfTheSecond)
{
    overlay.run(3, screen, record(results));
    // Cancelled at 1.2 s, the run reports at 2.0 s, hence the 0.8 below; advancing 5 more passes
    // the 3.0 s at which the count would have run out.
    clock.advance(1.2);
    overlay.cancel();
    EXPECT_FALSE(overlay.isShowing());
    EXPECT_TRUE(results.empty());
    clock.advance(0.8);
    EXPECT_EQ(results, std::vector<bool>{false});
    clock.advance(5);
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(CountdownOverlayTest, TheCancelButtonCancels)
{
    overlay.run(3, screen, record(results));
    auto* button = overlay.panel()->findChild<QPushButton*>(QStringLiteral("countdownCancel"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Cancel (Esc)"));
    button->click();
    EXPECT_FALSE(overlay.isShowing());
    clock.advance(1);
    EXPECT_EQ(results, std::vector<bool>{false});
}

TEST_F(CountdownOverlayTest, ANewRunEndsTheEarlierOneWithoutDisturbingItself)
{
    std::vector<bool> earlier;
    overlay.run(5, screen, record(earlier));
    // The earlier run's second ends at 1.0 s; the new run, begun at 0.5 s, steps at 1.5 s and ends
    // at 2.5 s.
    clock.advance(0.5);
    overlay.run(2, screen, record(results));
    EXPECT_TRUE(overlay.isShowing());
    EXPECT_EQ(overlay.remaining(), 2);
    clock.advance(0.5); // the earlier run's second ends
    EXPECT_EQ(earlier, std::vector<bool>{false});
    EXPECT_TRUE(overlay.isShowing());
    EXPECT_EQ(overlay.remaining(), 2);
    clock.advance(0.5);
    EXPECT_EQ(overlay.remaining(), 1);
    clock.advance(1);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(earlier.size(), 1u);
}

TEST_F(CountdownOverlayTest, EscapeCancelsEvenWhenAnotherProgramHasTheKeyboard)
{
    overlay.run(5, screen, record(results));
    // A key sent before the watch is ready could be missed. These waits take real time while the
    // manual clock stands still, so the count cannot run out meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isEscapeWatchReady(); }, 20000));
    // The key goes to whichever window has the focus; none of ours takes it.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.isShowing(); }, 20000));
    EXPECT_TRUE(results.empty());
    clock.advance(1);
    EXPECT_EQ(results, std::vector<bool>{false});
}

} // namespace
} // namespace vantrel
