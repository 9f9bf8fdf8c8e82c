/*
 * Drives the bar's face directly, without the bar or a coordinator: a test hands in a
 * ControlBarState, clicks a button and reads the labels, symbols and call counts. The view chooses
 * between the idle, recording and paused faces by that state alone. The discard question is the
 * one part that depends on time, and a manual clock moves it, so the tests do not sleep.
 */
#include "recording/RecordingControlBarView.h"

#include "support/ManualClock.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vantrel {
namespace {

// The clock and the call map are declared before the view, so they exist when it is built and
// outlast it.
class RecordingControlBarViewTest : public ::testing::Test {
protected:
    RecordingControlBarView::Actions actions()
    {
        // Makes one callback per action that counts under the given name. The names are string
        // literals, so keeping the bare pointer is fine. They are matched to the fields of Actions
        // by position, so a new field in the middle would shift the counts.
        const auto count = [this](const char* name) { return [this, name] { ++calls[name]; }; };
        return {count("toggle"), count("pause"), count("resume"), count("stop"), count("discard"), count("close")};
    }
    static ControlBarState recording(double elapsed = 0, bool paused = false)
    {
        ControlBarState s;
        s.isRecording = true;
        s.isPaused = paused;
        s.elapsed = elapsed;
        // The text is fixed whatever the elapsed value is: the view shows it as handed in, and
        // elapsed itself feeds the blinking dot.
        s.elapsedText = QStringLiteral("00:07");
        return s;
    }
    static QString symbol(const QAbstractButton* b) { return RecordingControlBarView::buttonSymbol(b); }

    test::ManualClock clock;
    std::map<std::string, int> calls;
    RecordingControlBarView view{actions(), nullptr, clock};
};

TEST_F(RecordingControlBarViewTest, IdleFaceShowsModeAndKeyAndStarts)
{
    view.show();
    ControlBarState idle;
    idle.modeLabel = QStringLiteral("Region");
    idle.recordHotKeyText = QStringLiteral("Ctrl+Alt+R");
    view.setState(idle);
    EXPECT_EQ(view.size(), QSize(386, 44));
    EXPECT_FALSE(view.showsRecordingFace());
    EXPECT_EQ(view.modeLabel()->text(), "Region");
    EXPECT_EQ(view.hotKeyLabel()->text(), "Ctrl+Alt+R");
    // The tooltip is put together from a fixed text and the hot key's text in the state.
    EXPECT_EQ(view.startButton()->toolTip(), "Start recording Ctrl+Alt+R");
    EXPECT_EQ(view.annotationButton(), nullptr) << "no annotation controller, no button";
    QTest::mouseClick(view.startButton(), Qt::LeftButton);
    QTest::mouseClick(view.closeButton(), Qt::LeftButton);
    // Reading a name that was never called creates it with 0, so a missing call fails as 0 against
    // 1.
    EXPECT_EQ(calls["toggle"], 1);
    EXPECT_EQ(calls["close"], 1);
}

TEST_F(RecordingControlBarViewTest, RecordingAndPausedFaces)
{
    view.show();
    // 0.2 lies in the bright half of the blink.
    view.setState(recording(0.2));
    EXPECT_TRUE(view.showsRecordingFace());
    EXPECT_EQ(view.elapsedLabel()->text(), "00:07");
    EXPECT_EQ(symbol(view.pauseButton()), "pause.fill");
    EXPECT_EQ(view.pauseButton()->toolTip(), "Pause");
    EXPECT_EQ(view.stopButton()->toolTip(), "Stop and save");
    EXPECT_EQ(view.dotColor().red(), 255);
    QTest::mouseClick(view.pauseButton(), Qt::LeftButton);
    EXPECT_EQ(calls["pause"], 1);

    // At 0.7 a running recording would show the dim dot, so full opacity here proves that pausing
    // stops the blinking.
    view.setState(recording(0.7, true));
    EXPECT_EQ(symbol(view.pauseButton()), "play.fill");
    EXPECT_EQ(view.pauseButton()->toolTip(), "Resume");
    EXPECT_EQ(view.dotColor().rgb(), QColor(255, 159, 10).rgb()) << "orange";
    EXPECT_EQ(view.dotColor().alphaF(), 1.0f) << "steady while paused";
    // The same button serves both faces: it calls resume while the state is paused and pause
    // otherwise. The pause count, still 1 at the end, shows that the two do not mix.
    QTest::mouseClick(view.pauseButton(), Qt::LeftButton);
    EXPECT_EQ(calls["resume"], 1);
    QTest::mouseClick(view.stopButton(), Qt::LeftButton);
    EXPECT_EQ(calls["stop"], 1);
    EXPECT_EQ(calls["pause"], 1);
}

// Only the fraction of the second counts: below 0.5 the dot is at full opacity, from 0.5 on it is
// at 0.35. So 61.75 is dim through its .75, and a paused 0.7 stays at full.
TEST_F(RecordingControlBarViewTest, DotBlinksByHalfSeconds)
{
    struct Case {
        double elapsed;
        bool paused;
        double opacity;
    };
    const Case cases[] = {
        {0.0, false, 1.0}, {0.49, false, 1.0},   {0.5, false, 0.35}, {0.99, false, 0.35},
        {1.0, false, 1.0}, {61.75, false, 0.35}, {0.7, true, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RecordingControlBarView::blinkOpacity(c.elapsed, c.paused), c.opacity) << c.elapsed;
}

TEST_F(RecordingControlBarViewTest, OneDiscardClickAsksAndFallsBackAfterThreeSeconds)
{
    view.show();
    view.setState(recording());
    QTest::mouseClick(view.discardButton(), Qt::LeftButton);
    EXPECT_TRUE(view.isConfirmingDiscard());
    EXPECT_EQ(symbol(view.discardButton()), "");
    EXPECT_EQ(view.discardButton()->text(), "Discard the recording?");
    EXPECT_EQ(view.size(), QSize(386, 44)) << "the bar keeps its size";
    // The question is still there after 2.9 seconds and gone at 3.0 in total. Falling back must
    // not call discard.
    clock.advance(2.9);
    EXPECT_TRUE(view.isConfirmingDiscard());
    clock.advance(0.1);
    EXPECT_FALSE(view.isConfirmingDiscard());
    EXPECT_EQ(symbol(view.discardButton()), "trash");
    EXPECT_EQ(calls["discard"], 0);
}

TEST_F(RecordingControlBarViewTest, TwoClicksWithinThreeSecondsDiscardOnce)
{
    view.show();
    view.setState(recording());
    QTest::mouseClick(view.discardButton(), Qt::LeftButton);
    // On this time line the first click at 0 waits until 3, the second at 2 confirms without
    // ending that wait, and the third at 2 asks again. At 3 the old wait takes the new question
    // away after one second instead of three.
    clock.advance(2.0);
    QTest::mouseClick(view.discardButton(), Qt::LeftButton);
    EXPECT_EQ(calls["discard"], 1);
    EXPECT_FALSE(view.isConfirmingDiscard());

    // A third click starts a new question; the first click's wait, ending one second later,
    // turns it back to the trash symbol (each wait ends on its own).
    QTest::mouseClick(view.discardButton(), Qt::LeftButton);
    EXPECT_TRUE(view.isConfirmingDiscard());
    clock.advance(1.0);
    EXPECT_FALSE(view.isConfirmingDiscard());
    EXPECT_EQ(calls["discard"], 1);
}

TEST_F(RecordingControlBarViewTest, ARecordingThatEndsResetsTheQuestion)
{
    view.show();
    view.setState(recording());
    QTest::mouseClick(view.discardButton(), Qt::LeftButton);
    ASSERT_TRUE(view.isConfirmingDiscard());
    // A state without a recording takes the question back at once, with no need for the clock to
    // move.
    view.setState(ControlBarState{});
    EXPECT_FALSE(view.isConfirmingDiscard());
    EXPECT_FALSE(view.showsRecordingFace());
    view.setState(recording());
    EXPECT_EQ(symbol(view.discardButton()), "trash") << "a new recording starts with the trash symbol";
    // Unlike a confirming click, the end of a recording also drops the wait, so it cannot cut
    // short a question asked in the next recording. The count is taken on the recording face, so
    // the blinking dot keeps no timer on this clock either.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

} // namespace
} // namespace vantrel
