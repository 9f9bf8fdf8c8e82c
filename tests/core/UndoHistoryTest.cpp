// The shared undo history: its limit, redo, gestures that record one step at their first real
// change, undo in the middle of a gesture, and gesture objects that outlive their history.
#include "core/UndoHistory.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantrel {
namespace {

// A document of one number, taking its steps the way the models do.
struct Counter {
    UndoHistory<int> history{3};
    int value = 0;

    void set(int v)
    {
        if (v == value)
            return;
        history.willChange(value);
        value = v;
    }
    void undo()
    {
        if (auto back = history.undo(value))
            value = *back;
    }
    void redo()
    {
        if (auto forward = history.redo(value))
            value = *forward;
    }
};

TEST(UndoHistoryTest, KeepsTheNewestStepsUpToItsLimitAndRedoesWhatWasUndone)
{
    Counter c;
    for (int v = 1; v <= 5; ++v)
        c.set(v);
    EXPECT_EQ(c.history.undoCount(), 3);
    c.undo();
    c.undo();
    c.undo();
    EXPECT_EQ(c.value, 2);
    EXPECT_FALSE(c.history.canUndo());
    c.redo();
    EXPECT_EQ(c.value, 3);
    c.set(9); // a new edit empties the redo steps
    EXPECT_FALSE(c.history.canRedo());
}

TEST(UndoHistoryTest, AStepEqualToTheNewestIsSkippedOnlyWhenAsked)
{
    UndoHistory<int> history(10);
    history.willChange(1, true);
    history.willChange(1, true);
    EXPECT_EQ(history.undoCount(), 1);
    history.willChange(1);
    EXPECT_EQ(history.undoCount(), 2);
}

TEST(UndoHistoryTest, AGestureRecordsOneStepAtItsFirstRealChange)
{
    Counter c;
    c.set(1);
    c.undo();
    ASSERT_TRUE(c.history.canRedo());
    {
        UndoGesture press;
        press.begin(c.history);
        // A press that changes nothing records nothing and keeps redo.
    }
    EXPECT_TRUE(c.history.canRedo());

    UndoGesture drag;
    drag.begin(c.history);
    c.set(5);
    c.set(6);
    c.set(7);
    drag.end();
    EXPECT_EQ(c.history.undoCount(), 1);
    c.undo();
    EXPECT_EQ(c.value, 0);
}

TEST(UndoHistoryTest, UndoDuringAGestureLeavesTheRestOfTheEditItsOwnStep)
{
    Counter c;
    UndoGesture drag;
    drag.begin(c.history);
    c.set(1);
    c.set(2);
    c.undo(); // Ctrl+Z while the drag is still under way
    EXPECT_EQ(c.value, 0);
    c.set(3); // the drag goes on
    c.set(4);
    drag.end();
    // The rest of the drag is one step, and redo does not hold the half-finished state.
    EXPECT_FALSE(c.history.canRedo());
    c.undo();
    EXPECT_EQ(c.value, 0);
    EXPECT_FALSE(c.history.canUndo());
}

// A drag that takes its step at its start (the editor's trims): a state equal to the newest
// step records nothing, keeps the redo steps, and still counts as the gesture's step.
TEST(UndoHistoryTest, AnEqualStateAtAGesturesStartTakesItsStepWithoutRecording)
{
    Counter c;
    c.set(1);
    c.set(2);
    c.undo(); // value 1; the newest step is 0, a redo step is 2
    UndoGesture drag;
    drag.begin(c.history);
    EXPECT_TRUE(c.history.willChange(c.value, true));
    EXPECT_EQ(c.history.undoCount(), 2);
    EXPECT_FALSE(c.history.canRedo());
    drag.end();

    // The newest step equals the state: nothing recorded, the redo step stays.
    Counter d;
    d.history.record(7);
    d.history.record(7);
    d.value = 9;
    d.undo(); // value 7, the newest step 7, a redo step 9
    UndoGesture again;
    again.begin(d.history);
    EXPECT_FALSE(d.history.willChange(d.value, true));
    EXPECT_EQ(d.history.undoCount(), 1);
    EXPECT_TRUE(d.history.canRedo());
    EXPECT_FALSE(d.history.willChange(8)) << "the gesture's step counts as taken";
}

// A document whose past learns something it had from the start rewrites every kept step.
TEST(UndoHistoryTest, AmendingRewritesEveryUndoAndRedoStep)
{
    Counter c;
    for (int v = 1; v <= 3; ++v)
        c.set(v);
    c.undo();
    c.history.amendSteps([](int& step) { step += 10; });
    c.undo();
    EXPECT_EQ(c.value, 11);
    c.redo();
    c.redo();
    EXPECT_EQ(c.value, 13);
}

TEST(UndoHistoryTest, NestedGesturesEndOnlyWhatTheyOpened)
{
    Counter c;
    UndoGesture outer;
    UndoGesture inner;
    outer.begin(c.history);
    inner.begin(c.history);
    inner.end();
    inner.end(); // twice is harmless
    EXPECT_TRUE(c.history.inGesture());
    c.set(1);
    c.set(2);
    outer.end();
    EXPECT_FALSE(c.history.inGesture());
    EXPECT_EQ(c.history.undoCount(), 1);
}

TEST(UndoHistoryTest, AGestureThatOutlivesItsHistoryEndsNothing)
{
    auto c = std::make_unique<Counter>();
    UndoGesture drag;
    drag.begin(c->history);
    EXPECT_TRUE(drag.isOpen());
    c.reset();
    EXPECT_FALSE(drag.isOpen());
    drag.end();
}

TEST(UndoHistoryTest, AMovedGestureEndsOnce)
{
    Counter c;
    UndoGesture first;
    first.begin(c.history);
    UndoGesture second = std::move(first);
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(second.isOpen());
    second = UndoGesture();
    EXPECT_FALSE(c.history.inGesture());
}

} // namespace
} // namespace vantrel
