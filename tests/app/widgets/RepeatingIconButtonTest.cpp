/*
 * Checks a button that steps once when pressed and keeps stepping faster while held. A burst is
 * one begin, one or more steps and one end, and the callbacks write these to a log the tests
 * compare. Time comes from a manual clock, so repeats happen when a test advances it and step
 * times can be checked exactly. A release also produces an ordinary click, which must not add a
 * step after a press; keyboard and programmatic activation have no such press and step by
 * themselves.
 */
#include "app/widgets/RepeatingIconButton.h"
#include "support/ManualClock.h"

#include "support/XSession.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

class RepeatingIconButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(30, 30, 30, 30);
        // The callbacks write to the fixture's members, and the step callback's result tells the
        // button whether to go on.
        button_ = new RepeatingIconButton(
            QStringLiteral("plus"), QStringLiteral("Larger font"),
            [this] {
                log_.push_back("step");
                stepTimes_.push_back(clock_.uptime() - start_);
                // A limit of 4 returns true for steps one to three and false for the fourth, which
                // is still logged. A negative limit never refuses.
                return stepsAllowed_ < 0 || int(stepTimes_.size()) < stepsAllowed_;
            },
            [this] { log_.push_back("begin"); }, [this] { log_.push_back("end"); }, nullptr, clock_);
        layout->addWidget(button_);
        ASSERT_TRUE(test::showAndWait(&window_));
        start_ = clock_.uptime();
    }

    QPoint centre() const { return button_->rect().center(); }
    void press() { test::pressAt(button_, centre()); }
    void release() { test::releaseAt(button_, centre()); }
    void settle() { QCoreApplication::processEvents(); }
    int count(const std::string& what) const { return int(std::count(log_.begin(), log_.end(), what)); }

    // Declared before the window so that it outlives the button, which is destroyed with the
    // window.
    test::ManualClock clock_;
    QWidget window_;
    RepeatingIconButton* button_ = nullptr;
    std::vector<std::string> log_;
    std::vector<double> stepTimes_;
    double start_ = 0;
    int stepsAllowed_ = -1; // the step that returns false (1-based); -1: never
};

TEST_F(RepeatingIconButtonTest, AShortClickIsOneBurstOfOneStep)
{
    press();
    // Shorter than the 0.4 s that pass before the first repeat, so the press alone steps.
    clock_.advance(0.2);
    release();
    settle();
    // Shows that no repeat is left running after the release.
    clock_.advance(2.0);
    EXPECT_EQ(log_, (std::vector<std::string>{"begin", "step", "end"}));
    EXPECT_FALSE(button_->isHolding());

    // The next click is again one step: the pending pointer activation was cleared.
    press();
    release();
    settle();
    EXPECT_EQ(count("step"), 2);
    EXPECT_EQ(count("end"), 2);
}

TEST_F(RepeatingIconButtonTest, HoldingStepsAtTheGivenRhythm)
{
    press();
    clock_.advance(2.0);
    // Guards the indexing below. By 2.0 s there have been 17 steps up to 1.317 s and 13 more at 50
    // ms.
    ASSERT_GE(stepTimes_.size(), 19u);
    EXPECT_DOUBLE_EQ(stepTimes_[0], 0.0);
    EXPECT_NEAR(stepTimes_[1], 0.4, 1e-9);
    for (int i = 2; i <= 8; ++i) // seven repeats 67 ms apart
        EXPECT_NEAR(stepTimes_[i] - stepTimes_[i - 1], 0.067, 1e-9) << i;
    for (int i = 9; i <= 16; ++i) // eight repeats 56 ms apart
        EXPECT_NEAR(stepTimes_[i] - stepTimes_[i - 1], 0.056, 1e-9) << i;
    // 0.4 + 7 × 0.067 + 8 × 0.056 = 1.317.
    EXPECT_NEAR(stepTimes_[16], 1.317, 1e-9); // the 17th step
    for (size_t i = 17; i < stepTimes_.size(); ++i)
        EXPECT_NEAR(stepTimes_[i] - stepTimes_[i - 1], 0.050, 1e-9) << i;
    EXPECT_EQ(count("begin"), 1);
    EXPECT_EQ(count("end"), 0);

    const size_t steps = stepTimes_.size();
    release();
    settle();
    clock_.advance(1.0);
    EXPECT_EQ(stepTimes_.size(), steps) << "the click that ends the hold adds no step";
    EXPECT_EQ(count("end"), 1);
    EXPECT_EQ(log_.back(), "end");
}

TEST_F(RepeatingIconButtonTest, DraggingOutEndsTheHoldAndReleasingOutsideDoesNothing)
{
    press();
    // The steps fall at 0 and 0.4 s; the next would come at 0.467 s.
    clock_.advance(0.45); // two steps
    test::moveTo(button_, QPoint(-20, -20));
    // The end comes with the move out of the button, before any release.
    EXPECT_EQ(count("end"), 1);
    EXPECT_FALSE(button_->isHolding());
    clock_.advance(1.0);
    EXPECT_EQ(count("step"), 2);
    test::releaseAt(button_, QPoint(-20, -20));
    settle();
    clock_.advance(1.0);
    EXPECT_EQ(log_, (std::vector<std::string>{"begin", "step", "step", "end"}));
}

TEST_F(RepeatingIconButtonTest, KeyboardAndProgrammaticActivationStepOnce)
{
    button_->setFocus();
    QTest::keyClick(button_, Qt::Key_Space);
    settle();
    clock_.advance(1.0);
    EXPECT_EQ(log_, (std::vector<std::string>{"begin", "step", "end"}));

    log_.clear();
    button_->click(); // what accessibility activation does
    settle();
    clock_.advance(1.0);
    EXPECT_EQ(log_, (std::vector<std::string>{"begin", "step", "end"}));
}

TEST_F(RepeatingIconButtonTest, StepRefusedAtThePressEndsAtOnce)
{
    stepsAllowed_ = 1;
    press();
    // The refusal ends the burst within the press itself, with no time passing. The later release
    // must not start another.
    EXPECT_EQ(log_, (std::vector<std::string>{"begin", "step", "end"}));
    clock_.advance(1.0);
    release();
    settle();
    EXPECT_EQ(log_, (std::vector<std::string>{"begin", "step", "end"}));
}

TEST_F(RepeatingIconButtonTest, StepRefusedDuringTheHoldStopsStepping)
{
    stepsAllowed_ = 4;
    press();
    clock_.advance(2.0);
    // Steps at 0, 0.4, 0.467 and 0.534 s; the fourth refuses, so the remaining time adds none.
    EXPECT_EQ(count("step"), 4);
    EXPECT_EQ(count("end"), 1);
    EXPECT_EQ(log_.back(), "end");
    release();
    settle();
    EXPECT_EQ(count("step"), 4);
    EXPECT_EQ(count("end"), 1);
}

TEST_F(RepeatingIconButtonTest, HidingOrDestroyingTheHeldButtonEndsTheBurstOnce)
{
    press();
    clock_.advance(0.5);
    button_->hide();
    EXPECT_EQ(count("end"), 1);
    clock_.advance(1.0);
    // Three steps fit into the 0.5 s before hiding: 0, 0.4 and 0.467 s.
    EXPECT_EQ(count("step"), 3);

    // The press that was under way is forgotten: a later activation steps.
    button_->show();
    button_->click();
    EXPECT_EQ(count("step"), 4);
    EXPECT_EQ(count("end"), 2);

    press();
    clock_.advance(0.5);
    delete button_;
    // Clears the pointer, as the object behind it is gone.
    button_ = nullptr;
    EXPECT_EQ(count("end"), 3);
    clock_.advance(1.0);
    // Four steps so far plus three in the second 0.5 s hold; the clock must not reach the deleted
    // button afterwards.
    EXPECT_EQ(count("step"), 7);
}

TEST_F(RepeatingIconButtonTest, LabelDimsWhilePressedAndWhenDisabled)
{
    EXPECT_DOUBLE_EQ(button_->labelOpacity(), 1.0);
    press();
    EXPECT_DOUBLE_EQ(button_->labelOpacity(), 0.55);
    release();
    settle();
    button_->setEnabled(false);
    EXPECT_DOUBLE_EQ(button_->labelOpacity(), 0.30);
    EXPECT_EQ(button_->toolTip(), QStringLiteral("Larger font"));
    EXPECT_EQ(button_->size(), QSize(22, 22));
}

TEST(RepeatingIconButtonIntervalTest, IntervalsByRepeatCount)
{
    struct Case {
        int repeats;
        double interval;
    };
    // Both sides of each change are covered, 7 to 8 and 15 to 16. The first repeat is the step at
    // 0.4 s, so its interval is the gap that follows it.
    for (Case c : {Case{1, 0.067}, Case{7, 0.067}, Case{8, 0.056}, Case{15, 0.056}, Case{16, 0.050}, Case{100, 0.050}})
        EXPECT_DOUBLE_EQ(RepeatingIconButton::repeatInterval(c.repeats), c.interval) << c.repeats;
}

} // namespace
