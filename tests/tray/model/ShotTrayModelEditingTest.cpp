/*
 * Drives ShotTrayModel through its edits and checks the order of the shots, the selection, the
 * undo history, the signals and the render passes. Some edits, such as adding, removing and
 * clearing, render before they return; others, such as live reordering, style and layout changes,
 * only schedule a pass that needs the event loop. Tests therefore read renderPending right after
 * an edit, then wait for the signal or call renderNow. Each test owns a model without persistence,
 * and spies are created after the setup so that they count only what follows.
 */
#include "tray/ShotTrayModel.h"
#include "TrayPixels.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;

namespace {

// Makes sources that share the same test pixels; an empty path becomes nullopt, a source without a
// file.
QList<ShotSource> sources(int count, const QString& path = {})
{
    QList<ShotSource> list;
    for (int i = 0; i < count; ++i)
        list.append(ShotSource{trayPixels(), path.isEmpty() ? std::nullopt : std::optional<QString>(path)});
    return list;
}

// Copies the ids in tray order, so a list taken before an edit can still be compared after it.
QList<QUuid> ids(const ShotTrayModel& model)
{
    QList<QUuid> list;
    for (const ShotItem& shot : model.shots())
        list.append(shot.id);
    return list;
}

// Spies on every announcement the views follow.
struct Spies {
    // Counting starts here, so signals from preparing the model have to be over before this is
    // built.
    explicit Spies(ShotTrayModel& model)
        : shots(&model, &ShotTrayModel::shotsChanged),
          selection(&model, &ShotTrayModel::selectionChanged),
          rendered(&model, &ShotTrayModel::rendered)
    {
    }
    QSignalSpy shots;
    QSignalSpy selection;
    QSignalSpy rendered;
};

} // namespace

// One edit and everything it may change. The signal counts are exact: a signal too many fails a
// case just as a missing one does.
struct EditCase {
    const char* name;
    // Runs on a tray of three shots A, B, C with B selected.
    std::function<void(ShotTrayModel&, const QList<QUuid>&)> edit;
    // Expected order as indexes into A, B, C.
    QList<int> order;
    int selected; // index into A, B, C; -1 for none
    // False for live changes as well as for edits that do nothing; the shotsChanges and
    // renderScheduled fields tell those two apart.
    bool recordsUndo;
    int shotsChanges;
    int selectionChanges;
    // Passes that finished inside the edit call itself. No event loop runs before the check, so a
    // scheduled pass cannot slip into this count.
    int immediateRenders;
    bool renderScheduled;
};

class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, ChangesOrderSelectionUndoAndRendersExactly)
{
    const EditCase& c = GetParam();
    ShotTrayModel model;
    // Three shots in one call make a single undo step, which the branch for edits without a step
    // relies on.
    model.add(sources(3));
    const QList<QUuid> abc = ids(model);
    model.setSelection(abc[1]);
    // Leaves no pass pending, so what renderPending reports later was caused by the edit.
    model.renderNow();
    Spies spies(model);
    ASSERT_TRUE(model.canUndo());

    c.edit(model, abc);

    QList<QUuid> expected;
    for (int index : c.order)
        expected.append(abc[index]);
    EXPECT_EQ(ids(model), expected);
    // The selection follows the shot's id, not its place: after BringToFront the order is B, C, A
    // and B is still selected.
    EXPECT_EQ(model.selection(), c.selected < 0 ? std::nullopt : std::optional<QUuid>(abc[c.selected]));
    EXPECT_EQ(spies.shots.count(), c.shotsChanges);
    EXPECT_EQ(spies.selection.count(), c.selectionChanges);
    EXPECT_EQ(spies.rendered.count(), c.immediateRenders);
    EXPECT_EQ(model.renderPending(), c.renderScheduled);
    EXPECT_FALSE(model.canRedo());

    // One undo takes the tray back exactly when the edit recorded a step.
    model.undo();
    if (c.recordsUndo) {
        EXPECT_EQ(ids(model), abc);
        EXPECT_TRUE(model.canRedo());
        // Redo has to reproduce the edited order, not just some change from the original one.
        model.redo();
        EXPECT_EQ(ids(model), expected);
    } else {
        // The only step left is the one of the first add: undoing it empties the tray.
        EXPECT_TRUE(model.shots().isEmpty());
    }
}

// The front is the end of the list, so bringing C there changes nothing. A live reorder puts the
// shot before its target: A onto C gives B, A, C, and C onto A gives C, A, B. An unknown target
// sends it to the end. Removing the selected B moves the selection to A with one signal. Reorders,
// freeform moves and layout changes record no step and schedule their pass.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditTable,
    ::testing::Values(
        EditCase{"RemoveSelected", [](auto& m, auto& s) { m.remove(s[1]); }, {0, 2}, 0, true, 1, 1, 1, false},
        EditCase{"RemoveOther", [](auto& m, auto& s) { m.remove(s[2]); }, {0, 1}, 1, true, 1, 0, 1, false},
        EditCase{"RemoveUnknown",
                 [](auto& m, auto&) { m.remove(QUuid::createUuid()); },
                 {0, 1, 2},
                 1,
                 false,
                 0,
                 0,
                 0,
                 false},
        EditCase{"BringToFront", [](auto& m, auto& s) { m.bringToFront(s[0]); }, {1, 2, 0}, 1, true, 1, 0, 1, false},
        EditCase{"BringLastToFront",
                 [](auto& m, auto& s) { m.bringToFront(s[2]); },
                 {0, 1, 2},
                 1,
                 false,
                 0,
                 0,
                 0,
                 false},
        EditCase{"Clear", [](auto& m, auto&) { m.clear(); }, {}, -1, true, 1, 1, 1, false},
        EditCase{"ReorderAOntoC",
                 [](auto& m, auto& s) { m.reorderLive(s[0], s[2]); },
                 {1, 0, 2},
                 1,
                 false,
                 1,
                 0,
                 0,
                 true},
        EditCase{"ReorderCOntoA",
                 [](auto& m, auto& s) { m.reorderLive(s[2], s[0]); },
                 {2, 0, 1},
                 1,
                 false,
                 1,
                 0,
                 0,
                 true},
        EditCase{"ReorderOntoUnknownAppends",
                 [](auto& m, auto& s) { m.reorderLive(s[0], QUuid::createUuid()); },
                 {1, 2, 0},
                 1,
                 false,
                 1,
                 0,
                 0,
                 true},
        EditCase{"ReorderOntoItself",
                 [](auto& m, auto& s) { m.reorderLive(s[0], s[0]); },
                 {0, 1, 2},
                 1,
                 false,
                 0,
                 0,
                 0,
                 false},
        EditCase{"MoveFreeform",
                 [](auto& m, auto& s) {
                     // Moving a frame leaves the list of shots alone, so it announces no
                     // shotsChanged and only schedules a pass.
                     m.moveFreeform(s[0], {5, 5});
                 },
                 {0, 1, 2},
                 1,
                 false,
                 0,
                 0,
                 0,
                 true},
        EditCase{"LayoutKind",
                 [](auto& m, auto&) { m.setLayoutKind(StitchLayoutKind::grid); },
                 {0, 1, 2},
                 1,
                 false,
                 0,
                 0,
                 0,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShotTrayModelEditing, ScheduledRendersCoalesceIntoOnePass)
{
    ShotTrayModel model;
    model.add(sources(2));
    // Created after the add, whose own immediate pass would otherwise be counted.
    QSignalSpy rendered(&model, &ShotTrayModel::rendered);
    StitchStyle style = model.style();
    for (int padding : {10, 20, 30}) {
        style.outerPadding = padding;
        model.setStyle(style);
    }
    // A change of another kind joins the same pass: three style changes and this one are followed
    // by a single signal.
    model.setGridColumns(3);
    EXPECT_EQ(rendered.count(), 0);
    // Runs the event loop until the first signal or for at most ten seconds.
    ASSERT_TRUE(rendered.wait(10'000));
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_FALSE(model.renderPending());
    // Two shots 8 wide are stacked vertically, so the width is 8 + 2 × 30 = 68. Only the last of
    // the three paddings shows.
    EXPECT_EQ(model.preview().width(), 8 + 2 * 30);
}

TEST(ShotTrayModelEditing, AnImmediateRenderTakesThePendingOneWithIt)
{
    ShotTrayModel model;
    model.add(sources(1));
    // Changing the layout leaves a pass pending for the add below to absorb.
    model.setLayoutKind(StitchLayoutKind::horizontal);
    ASSERT_TRUE(model.renderPending());
    QSignalSpy rendered(&model, &ShotTrayModel::rendered);
    model.add(sources(1));
    EXPECT_EQ(rendered.count(), 1);
    // Were the pass still pending, the same tray would be rendered a second time later on.
    EXPECT_FALSE(model.renderPending());
}

TEST(ShotTrayModelEditing, UndoKeepsTheStyleAndRedoBringsBackTheSameShots)
{
    ShotTrayModel model;
    model.add(sources(1));
    model.add(sources(2));
    const QList<QUuid> all = ids(model);
    StitchStyle style = model.style();
    style.cornerRadius = 3;
    model.setStyle(style);

    model.undo();
    // The second add brought two shots in one step, so one undo takes both away.
    EXPECT_EQ(ids(model), all.first(1));
    // The style is not part of an undo step; it stays although it was set after the add being
    // undone.
    EXPECT_EQ(model.style().cornerRadius, 3);
    model.redo();
    // Redo brings back the same ids, so whatever refers to a shot by its id still finds it.
    EXPECT_EQ(ids(model), all);

    model.undo();
    // A new edit after an undo starts another branch, and the undone add can no longer be redone.
    model.remove(all[0]);
    EXPECT_FALSE(model.canRedo());
}

TEST(ShotTrayModelEditing, TheOldestOfFiftyOneStepsIsDropped)
{
    ShotTrayModel model;
    for (int i = 0; i < 51; ++i)
        model.add(sources(1));
    int undos = 0;
    while (model.canUndo()) {
        model.undo();
        ++undos;
    }
    // The history holds 50 steps. The 51st add pushes out the oldest one, the way back to the
    // empty tray, so undoing ends at one shot.
    EXPECT_EQ(undos, 50);
    EXPECT_EQ(model.shots().size(), 1);
}

TEST(ShotTrayModelEditing, RestoringAStepRepairsASelectionWhoseShotIsGone)
{
    ShotTrayModel model;
    model.add(sources(2));
    const ShotTrayModel::Snapshot two = model.currentSnapshot();
    model.add(sources(1));
    // Selects the third shot, which the snapshot does not contain.
    model.setSelection(model.shots().constLast().id);
    QSignalSpy rendered(&model, &ShotTrayModel::rendered);

    model.restore(two);
    // The selected shot is not among the restored ones, so the selection moves to the first of
    // them instead of keeping a dangling id.
    EXPECT_EQ(model.selection(), two.shots.constFirst().id);
    EXPECT_EQ(rendered.count(), 1);

    model.setSelection(std::nullopt);
    // With nothing selected and no shots to fall back on, the selection stays empty.
    model.restore(ShotTrayModel::Snapshot{});
    EXPECT_EQ(model.selection(), std::nullopt);
}

TEST(ShotTrayModelEditing, FreeformFramesAreClampedAndKeepTheirOtherHalf)
{
    ShotTrayModel model;
    model.add(sources(1));
    const QUuid id = model.shots().constFirst().id;
    // The negative x is clamped to 0 while y is kept. No frame was stored by hand, so the size is
    // the shot's own 8 × 6.
    model.moveFreeform(id, {-12, 30});
    EXPECT_EQ(model.freeformFrames().value(id), QRectF(0, 30, 8, 6));
    // A width of 10 is raised to the minimum of 40, the height of 500 is kept, and so is the
    // position set by the move.
    model.resizeFreeform(id, {10, 500});
    EXPECT_EQ(model.freeformFrames().value(id), QRectF(0, 30, 40, 500));
    EXPECT_FALSE(model.canRedo());
}

TEST(ShotTrayModelEditing, StatusFollowsTheShotsAndTheImports)
{
    ShotTrayModel model;
    EXPECT_EQ(model.statusText(), "Add images to stitch");
    model.importImages({});
    EXPECT_EQ(model.statusText(), "No usable images to add");
    // An import without images changes the status text but records no undo step.
    EXPECT_FALSE(model.canUndo());
    model.importImages(sources(2));
    EXPECT_EQ(model.statusText(), "Added 2 images · 2 in tray");
    // The import message lasts until the next pass, which replaces it with the count and the
    // layout.
    model.renderNow();
    EXPECT_EQ(model.statusText(), "2 images · " + label(StitchLayoutKind::vertical));
    model.clear();
    EXPECT_EQ(model.statusText(), "Add images to stitch");
    EXPECT_TRUE(model.preview().isNull());
    // Counts the steps by undoing them all, so the history is used up afterwards.
    const int steps = [&] {
        int n = 0;
        while (model.canUndo()) {
            model.undo();
            ++n;
        }
        return n;
    }();
    EXPECT_EQ(steps, 2); // the add and the clear; the empty import and the clear of nothing record none
}

TEST(ShotTrayModelEditing, ACanvasOverTheCapIsNotComposedAndSaysSo)
{
    ShotTrayModel model;
    model.add(sources(1));
    model.setLayoutKind(StitchLayoutKind::freeform);
    const QUuid id = model.shots().constFirst().id;
    // The frame alone makes the canvas huge, 400 million pixels before padding; the shot keeps its
    // few pixels.
    model.resizeFreeform(id, {20'000, 20'000});
    model.renderNow();
    EXPECT_TRUE(model.preview().isNull());
    EXPECT_TRUE(model.tooLargeToStitch());
    EXPECT_EQ(model.statusText(), "1 images · " + label(StitchLayoutKind::freeform) + " — too large to stitch");

    // The refusal is not sticky: the next pass with a smaller frame clears the flag and brings the
    // preview back.
    model.resizeFreeform(id, {40, 40});
    model.renderNow();
    EXPECT_FALSE(model.tooLargeToStitch());
    EXPECT_FALSE(model.preview().isNull());
}

// A large stitched image (a small shot in a large freeform frame here) is composed on a worker:
// meanwhile the last preview stays and nothing is handed out; a newer pass replaces one still
// composing, whose image never arrives, and a small one is shown at once.
TEST(ShotTrayModelEditing, ALargeStitchedImageIsComposedOnAWorkerAndTheNewestPassWins)
{
    ShotTrayModel model;
    model.add(sources(1));
    model.setLayoutKind(StitchLayoutKind::freeform);
    const QUuid id = model.shots().constFirst().id;
    model.renderNow();
    const int padding = int(model.style().outerPadding);
    // The padding is on both sides, so it counts twice in each direction.
    const auto stitchedSize = [padding](QSize content) { return content + QSize(2 * padding, 2 * padding); };
    ASSERT_EQ(model.preview().size(), stitchedSize({8, 6}));
    ASSERT_FALSE(model.composing());
    QSignalSpy rendered(&model, &ShotTrayModel::rendered);

    model.resizeFreeform(id, {3000, 2000});
    model.renderNow();
    EXPECT_TRUE(model.composing());
    // The worker's result needs the event loop to arrive, and none runs before the wait below.
    // These checks therefore do not depend on how fast the worker is.
    EXPECT_EQ(rendered.count(), 0);
    EXPECT_EQ(model.preview().size(), stitchedSize({8, 6}));
    EXPECT_TRUE(model.renderAnnotated().isNull());
    EXPECT_EQ(model.statusText(), "1 images · " + label(StitchLayoutKind::freeform));
    model.resizeFreeform(id, {3000, 2500});
    model.renderNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.composing(); }, 30'000));
    // Two passes were started but only one is announced: the 2000-high image was replaced by the
    // 2500-high one.
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_EQ(model.preview().size(), stitchedSize({3000, 2500}));
    EXPECT_EQ(model.renderAnnotated().size(), stitchedSize({3000, 2500}));

    // A small pass while a large one composes.
    model.resizeFreeform(id, {3000, 2000});
    model.renderNow();
    ASSERT_TRUE(model.composing());
    model.resizeFreeform(id, {40, 40});
    model.renderNow();
    // The small pass ends the composing state itself, without waiting for the worker to finish the
    // large image it replaces.
    EXPECT_FALSE(model.composing());
    EXPECT_EQ(rendered.count(), 2);
    EXPECT_EQ(model.preview().size(), stitchedSize({40, 40}));
    // The next large image composes after the replaced one on the same worker: once it is
    // here, the replaced one has ended without being shown.
    model.resizeFreeform(id, {2500, 2500});
    model.renderNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.composing(); }, 30'000));
    // Delivers whatever is still queued, so a late result of the replaced pass would show up in
    // the count below.
    QCoreApplication::sendPostedEvents();
    // One signal each for the first large image, the small one and this last one; the replaced
    // passes add none.
    EXPECT_EQ(rendered.count(), 3);
    EXPECT_EQ(model.preview().size(), stitchedSize({2500, 2500}));
}
