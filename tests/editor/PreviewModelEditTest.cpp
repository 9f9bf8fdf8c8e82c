// The editor model's edits over movies that live in memory: splitting, duplicating,
// deleting, moving and trimming clips, the backdrop and its slider drags, undo and redo with
// their limit, and what each edit records, rebuilds and signals.
#include "ModelRig.h"

#include "app/SettingsStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;

// Lengths in seconds, keyed by the file name the tests pass to the rig. The sums matter below: a
// and b together make the 4.0 second item, and any trim of a or b is bounded by 2.0.
const QHash<QString, FakeMovie> movies{
    {QStringLiteral("a.mp4"), FakeMovie::of(2.0)},
    {QStringLiteral("b.mp4"), FakeMovie::of(2.0)},
    {QStringLiteral("c.mp4"), FakeMovie::of(1.0)},
};

// Every signal of the model, counted from the spy's creation.
struct Spies {
    // Create it after the setup edits, so that the counts hold just what the edit under test
    // emits. Four spies listen to the document; the status text alone is signalled by the model
    // itself.
    explicit Spies(PreviewModel& model)
        : timeline(&model.document(), &TimelineDocument::timelineChanged),
          selection(&model.document(), &TimelineDocument::selectionChanged),
          history(&model.document(), &TimelineDocument::historyChanged),
          backdrop(&model.document(), &TimelineDocument::backdropChanged),
          status(&model, &PreviewModel::statusChanged)
    {
    }
    QSignalSpy timeline;
    QSignalSpy selection;
    QSignalSpy history;
    QSignalSpy backdrop;
    QSignalSpy status;
};

// Reads back what the document wrote to the standard store. An absent key reads as the default
// style, so a drag that stores nothing still compares equal while the document has the default
// backdrop.
BackdropStyle storedBackdrop()
{
    return SettingsStore::load(QString::fromLatin1(BackdropStyle::storageKey), BackdropStyle{},
                               UserDefaults::standard());
}

// A window starts with the stored backdrop and export choices, each sanitized.
TEST(PreviewModelEdit, TheStoredBackdropAndExportChoicesAreWhereItStarts)
{
    // Declared before the model, so it is destroyed after it.
    test::TempDefaults defaults;
    BackdropStyle style;
    style.preset = BackgroundPreset::ocean;
    // Out of range on purpose: a padding of 0.9 is brought down to 0.25, so a model that took the
    // stored style as it is would fail the comparison below.
    style.paddingFraction = 0.9;
    SettingsStore::save(style, QString::fromLatin1(BackdropStyle::storageKey), UserDefaults::standard());
    ExportOptions options;
    options.format = ExportFormat::gif;
    // Also outside what sanitizing keeps: 99 comes back as 15, while the 20 used by the export
    // tests survives.
    options.gifFPS = 99;
    SettingsStore::save(options, QString::fromLatin1(ExportOptions::storageKey), UserDefaults::standard());

    PreviewModel model(std::nullopt);
    EXPECT_EQ(model.document().backdrop(), style.sanitized());
    EXPECT_EQ(model.exporter().exportOptions(), options.sanitized());
    // The literal is needed beside the comparison above, which would also pass if sanitized() left
    // 99 alone on both sides.
    EXPECT_EQ(model.exporter().exportOptions().gifFPS, 15);
    EXPECT_EQ(model.playback().timelineZoom(), PreviewPlayback::defaultZoom);
    EXPECT_EQ(model.playback().playhead(), 0.0);
    EXPECT_FALSE(model.playback().isPlaying());
    // Taking over the stored style is a starting state, not an edit, so there is nothing to go
    // back to.
    EXPECT_FALSE(model.document().canUndo());
}

// A window handed a store of its own reads and keeps the backdrop and the export choices
// there, and leaves the standard store alone.
TEST(PreviewModelEdit, KeepsItsBackdropAndExportChoicesInTheStoreItIsHanded)
{
    test::TempDefaults defaults;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The engine takes a plain pointer to this store, so it stands before the model and is
    // destroyed after it; the folder holding its file goes last.
    UserDefaults own(folder.filePath(QStringLiteral("own.json")));
    BackdropStyle style;
    style.preset = BackgroundPreset::ocean;
    SettingsStore::save(style, QString::fromLatin1(BackdropStyle::storageKey), own);
    ExportOptions options;
    options.format = ExportFormat::mov;
    SettingsStore::save(options, QString::fromLatin1(ExportOptions::storageKey), own);

    PreviewModel::Engine engine;
    engine.store = &own;
    PreviewModel model(std::nullopt, std::move(engine));
    EXPECT_EQ(model.document().backdrop(), style.sanitized());
    EXPECT_EQ(model.exporter().exportOptions().format, ExportFormat::mov);

    BackdropStyle changed = style;
    changed.preset = BackgroundPreset::midnight;
    // Outside a drag a new backdrop is stored at once: the next line reads it from the store
    // without waiting for a rebuild.
    model.document().setBackdrop(changed);
    EXPECT_EQ(SettingsStore::load(QString::fromLatin1(BackdropStyle::storageKey), BackdropStyle{}, own).preset,
              BackgroundPreset::midnight);
    // Checked after an edit as well as a start, so both the reading and the writing are shown to
    // pass the standard store by.
    EXPECT_FALSE(UserDefaults::standard().contains(QString::fromLatin1(BackdropStyle::storageKey)));
    EXPECT_FALSE(UserDefaults::standard().contains(QString::fromLatin1(ExportOptions::storageKey)));
}

// The first clip is added before the spies exist, so each count of 1 belongs to the second
// addition. That one goes in at index 0, which tells an insertion from an append and shows that
// the selection follows the new clip, not the last place.
TEST(PreviewModelEdit, AddingTakesOneStepSelectsTheClipRebuildsAndSaysSo)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    Spies spies(*rig.model);
    const int builds = rig.gate->calls;
    rig.add(QStringLiteral("b.mp4"), 0);
    EXPECT_EQ(rig.names(), QStringLiteral("b.mp4 a.mp4"));
    EXPECT_EQ(rig.model->document().selectedClipID(), rig.model->document().clips().first().id);
    // One step for each of the two additions.
    EXPECT_EQ(rig.model->document().undoCount(), 2);
    EXPECT_EQ(rig.gate->calls - builds, 1);
    // The rebuilt item plays both clips in full: 2.0 + 2.0 seconds.
    EXPECT_EQ(rig.itemSeconds(), 4.0);
    EXPECT_EQ(rig.model->statusText(), QStringLiteral("Added b.mp4"));
    EXPECT_EQ(spies.timeline.count(), 1);
    EXPECT_EQ(spies.selection.count(), 1);
    EXPECT_EQ(spies.history.count(), 1);
    EXPECT_EQ(spies.status.count(), 1);

    // Undo takes the clip away but keeps its source loaded.
    rig.model->document().undo();
    EXPECT_EQ(rig.names(), QStringLiteral("a.mp4"));
    // Sources are not part of what undo takes back: b.mp4 has no clip now, yet it is still counted
    // here.
    EXPECT_EQ(rig.model->document().sources().size(), 2);
}

// Deleting every clip of a source frees its place under the limit, though the source stays.
TEST(PreviewModelEdit, DeletingEveryClipOfASourceFreesItsPlace)
{
    // The loop runs to maxSources inclusive, which makes one movie more than the limit allows at
    // once.
    QHash<QString, FakeMovie> many;
    for (int i = 0; i <= TimelineDocument::maxSources; ++i)
        many.insert(QStringLiteral("m%1.mp4").arg(i), FakeMovie::of(0.5));
    ModelRig rig(many);
    for (int i = 0; i < TimelineDocument::maxSources; ++i)
        rig.add(QStringLiteral("m%1.mp4").arg(i));
    // The first clip is the only one of its source, so deleting it leaves that source without
    // clips. Deleting one of several clips of a source would free nothing.
    rig.model->document().setSelectedClipID(rig.model->document().clips().first().id);
    rig.model->document().deleteSelected();
    rig.settle();
    // The name is fixed: with a limit of 20 the loop above has used m0 to m19, and m20 is the
    // spare. A different limit needs a different name here.
    rig.add(QStringLiteral("m20.mp4"));
    EXPECT_EQ(rig.model->document().clips().size(), TimelineDocument::maxSources);
    // One above the limit, because the source of the deleted clip is still held. The limit
    // therefore counts sources that have clips, not the sources in the list.
    EXPECT_EQ(rig.model->document().sources().size(), TimelineDocument::maxSources + 1);
    EXPECT_EQ(rig.model->statusText(), QStringLiteral("Added m20.mp4"));
}

// One playhead position over a timeline made of the given files, and whether a split there is
// carried out or refused.
struct SplitCase {
    const char* name;
    QStringList files;
    // Seconds on the timeline, not within a clip. The two are the same for a first clip that is
    // not trimmed.
    double playhead;
    bool splits;
};

class PreviewModelSplit : public testing::TestWithParam<SplitCase> {};

// A refused split must leave no trace: no step, build or signal. An accepted one turns the first
// clip into two that meet at the playhead, and the same case then goes through undo and redo.
TEST_P(PreviewModelSplit, SplitsOnlyClearOfTheClipsEdges)
{
    const SplitCase& c = GetParam();
    ModelRig rig(movies);
    for (const QString& file : c.files)
        rig.add(file);
    rig.playheadTo(c.playhead);
    // A copy, kept to compare whole clips, ids included, after the refusal or the undo.
    const QList<TimelineClip> before = rig.model->document().clips();
    const int builds = rig.gate->calls;
    const int steps = rig.model->document().undoCount();
    Spies spies(*rig.model);

    rig.model->document().splitAt(rig.model->playback().playhead());
    rig.settle();
    if (!c.splits) {
        EXPECT_EQ(rig.model->document().clips(), before);
        EXPECT_EQ(rig.model->document().undoCount(), steps);
        EXPECT_EQ(rig.gate->calls, builds);
        // Counts cannot be negative, so a sum of 0 means that each of them is 0.
        EXPECT_EQ(spies.timeline.count() + spies.history.count() + spies.status.count(), 0);
        return;
    }
    // An assertion, not an expectation, because the lines below read the clip at index 1.
    ASSERT_EQ(rig.model->document().clips().size(), before.size() + 1);
    const TimelineClip& first = rig.model->document().clips()[0];
    const TimelineClip& second = rig.model->document().clips()[1];
    // The left half keeps the id and the right half gets a new one. That is why the selection,
    // made when the clip was added, still names the first half further down.
    EXPECT_EQ(first.id, before[0].id);
    EXPECT_NE(second.id, before[0].id);
    EXPECT_EQ(first.start, 0.0);
    // The playhead can be compared with source times directly because the accepted case has one
    // untrimmed clip starting at 0: a split at 0.06 gives 0 to 0.06 and 0.06 to 2.0.
    EXPECT_DOUBLE_EQ(first.end, c.playhead);
    EXPECT_DOUBLE_EQ(second.start, c.playhead);
    EXPECT_EQ(second.end, before[0].end);
    EXPECT_EQ(rig.model->document().selectedClipID(), first.id);
    EXPECT_EQ(rig.model->document().undoCount(), steps + 1);
    EXPECT_EQ(rig.gate->calls, builds + 1);
    EXPECT_EQ(spies.timeline.count(), 1);
    EXPECT_EQ(spies.history.count(), 1);
    // Unlike an addition, a split leaves the status text alone.
    EXPECT_EQ(spies.status.count(), 0);

    // Undo brings back the one clip with its id; redo both halves.
    const QList<TimelineClip> split = rig.model->document().clips();
    rig.model->document().undo();
    EXPECT_EQ(rig.model->document().clips(), before);
    rig.model->document().redo();
    EXPECT_EQ(rig.model->document().clips(), split);
    rig.settle();
}

// The values stand on both sides of the limit: 0.04 from the start is refused and 0.06 accepted,
// and 1.96 leaves only 0.04 before the end of the 2 second clip. At 2.0 the playhead is on the end
// of a and the start of b, and at 4.0 on the end of everything, so neither has a clip to cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewModelSplit,
    testing::Values(SplitCase{"TooNearTheStart", {QStringLiteral("a.mp4")}, 0.04, false},
                    SplitCase{"ClearOfTheStart", {QStringLiteral("a.mp4")}, 0.06, true},
                    SplitCase{"TooNearTheEnd", {QStringLiteral("a.mp4")}, 1.96, false},
                    SplitCase{"OnABoundary", {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, 2.0, false},
                    SplitCase{"AtTheTimelinesEnd", {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, 4.0, false},
                    SplitCase{"EmptyTimeline", {}, 0.5, false}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// One duplicate or delete on the timeline a, b, c, with the names and the selection expected
// afterwards.
struct SelectionCase {
    const char* name;
    int selected; // index of the selected clip; -1: none
    bool clone;   // else delete
    // The file names in timeline order, joined by single spaces as the rig gives them.
    const char* after;
    // An index into the list after the edit, so for a duplicate it points at the copy.
    int selectedAfter; // -1: none
};

class PreviewModelSelection : public testing::TestWithParam<SelectionCase> {};

// With a selection each edit costs exactly one step and one build. Without one it costs neither,
// and the timeline stays as it was.
TEST_P(PreviewModelSelection, DuplicateAndDeleteWorkAtTheSelection)
{
    const SelectionCase& c = GetParam();
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    rig.add(QStringLiteral("b.mp4"));
    rig.add(QStringLiteral("c.mp4"));
    // Set in every case, since the last addition leaves c.mp4 selected and the cases with nothing
    // selected would otherwise act on it.
    rig.model->document().setSelectedClipID(
        c.selected < 0 ? std::nullopt : std::optional(rig.model->document().clips()[c.selected].id));
    const int steps = rig.model->document().undoCount();
    const int builds = rig.gate->calls;
    c.clone ? rig.model->document().cloneSelected() : rig.model->document().deleteSelected();
    rig.settle();
    EXPECT_EQ(rig.names(), QString::fromLatin1(c.after));
    if (c.selectedAfter < 0)
        EXPECT_EQ(rig.model->document().selectedClipID(), std::nullopt);
    else
        EXPECT_EQ(rig.model->document().selectedClipID(), rig.model->document().clips()[c.selectedAfter].id);
    const bool acted = c.selected >= 0;
    EXPECT_EQ(rig.model->document().undoCount(), steps + (acted ? 1 : 0));
    EXPECT_EQ(rig.gate->calls, builds + (acted ? 1 : 0));
}

// A copy goes right behind its original and becomes the selection: duplicating index 0 selects
// index 1. After a delete the selection stays at the same index if a clip has moved up into it, so
// deleting b at 1 selects c at 1. Deleting the last clip at 2 falls back to 1.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewModelSelection,
                         testing::Values(SelectionCase{"DuplicateTheLast", 2, true, "a.mp4 b.mp4 c.mp4 c.mp4", 3},
                                         SelectionCase{"DuplicateTheFirst", 0, true, "a.mp4 a.mp4 b.mp4 c.mp4", 1},
                                         SelectionCase{"DeleteTheLast", 2, false, "a.mp4 b.mp4", 1},
                                         SelectionCase{"DeleteTheMiddle", 1, false, "a.mp4 c.mp4", 1},
                                         SelectionCase{"DuplicateNothing", -1, true, "a.mp4 b.mp4 c.mp4", -1},
                                         SelectionCase{"DeleteNothing", -1, false, "a.mp4 b.mp4 c.mp4", -1}),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PreviewModelEdit, DeletingTheOnlyClipLeavesNoSelectionNoItemAndThePlayheadAtZero)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    // Moved away from zero first; otherwise the check of the playhead below would pass without the
    // delete doing anything to it.
    rig.playheadTo(1.5);
    rig.model->document().deleteSelected();
    rig.settle();
    EXPECT_TRUE(rig.model->document().clips().isEmpty());
    EXPECT_EQ(rig.model->document().selectedClipID(), std::nullopt);
    // An empty timeline takes the item away from the player instead of giving it one of length
    // zero.
    EXPECT_FALSE(rig.player->hasItem());
    EXPECT_EQ(rig.model->playback().playhead(), 0.0);
    EXPECT_EQ(rig.model->document().windowTitle(), QStringLiteral("Video editor"));
}

// A selection that names no clip (a stale id) acts like none; so does every id-taking edit.
TEST(PreviewModelEdit, AnIdThatNamesNoClipChangesNothing)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    const QUuid stranger = QUuid::createUuid();
    // The document takes the id without checking it, and the lookup on the next line finds no
    // clip. An edit must therefore go by the clip it finds, not by whether an id is set.
    rig.model->document().setSelectedClipID(stranger);
    EXPECT_EQ(rig.model->document().selectedClip(), std::nullopt);
    // Created after the stale id is set, so a selection signal from that call is not counted
    // against the edits.
    Spies spies(*rig.model);
    const int builds = rig.gate->calls;
    rig.model->document().cloneSelected();
    rig.model->document().deleteSelected();
    rig.model->document().moveClip(stranger, 0);
    rig.model->document().setStart(stranger, 0.5);
    rig.model->document().setEnd(stranger, 0.5);
    rig.model->document().setTrimsBakedBackdrop(true, stranger);
    // An unknown id gives 0.0, the same as a clip at the very start, so the result does not tell a
    // caller whether the clip exists.
    EXPECT_EQ(rig.model->document().compositionStart(stranger), 0.0);
    EXPECT_EQ(rig.gate->calls, builds);
    EXPECT_EQ(spies.timeline.count() + spies.history.count() + spies.selection.count(), 0);
}

// One edge of a clip in a 2 second source is moved from a known range; all values are seconds in
// the source.
struct TrimCase {
    const char* name;
    bool end;               // else start
    double start, endValue; // the clip before
    double requested;
    double expected;
};

class PreviewModelTrim : public testing::TestWithParam<TrimCase> {};

// Each case first sets the range, then moves one edge and checks that edge, the other edge, the
// signal and the absence of a step or a build.
TEST_P(PreviewModelTrim, TrimsKeepAGapAndStayInTheSource)
{
    const TrimCase& c = GetParam();
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4")); // 2 s
    const QUuid id = rig.model->document().clips().first().id;
    // Both setup values lie well inside the limits, so neither is changed on the way. The
    // assertions make sure of it, since a case starting from another range would check something
    // else.
    rig.model->document().setStart(id, c.start);
    rig.model->document().setEnd(id, c.endValue);
    ASSERT_EQ(rig.model->document().clips().first().start, c.start);
    ASSERT_EQ(rig.model->document().clips().first().end, c.endValue);
    QSignalSpy timeline(&rig.model->document(), &TimelineDocument::timelineChanged);
    const int steps = rig.model->document().undoCount();
    const int builds = rig.gate->calls;

    c.end ? rig.model->document().setEnd(id, c.requested) : rig.model->document().setStart(id, c.requested);
    const TimelineClip& clip = rig.model->document().clips().first();
    EXPECT_DOUBLE_EQ(c.end ? clip.end : clip.start, c.expected);
    // The other edge must stay where it was: a request beyond it is cut short, it does not push it
    // along.
    EXPECT_EQ(c.end ? clip.start : clip.end, c.end ? c.start : c.endValue);
    // A signal is due only if the edge really ends up elsewhere. For the request that is not a
    // number the start was 0.5 and stays 0.5, so none is expected.
    EXPECT_EQ(timeline.count(), (c.end ? c.endValue : c.start) == c.expected ? 0 : 1);
    // The drag takes the step and rebuilds, not the trim.
    EXPECT_EQ(rig.model->document().undoCount(), steps);
    EXPECT_EQ(rig.gate->calls, builds);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewModelTrim,
                         testing::Values(TrimCase{"StartPastTheEnd", false, 0.0, 1.0, 1.5, 0.95},
                                         TrimCase{"StartBelowZero", false, 0.5, 1.0, -3.0, 0.0},
                                         TrimCase{"StartInside", false, 0.0, 1.0, 0.25, 0.25},
                                         TrimCase{"StartNotANumber", false, 0.5, 1.0, std::nan(""), 0.5},
                                         TrimCase{"EndBelowTheStart", true, 0.5, 1.0, 0.2, 0.55},
                                         TrimCase{"EndOnTheGap", true, 0.5, 1.0, 0.55, 0.55},
                                         TrimCase{"EndPastTheSource", true, 0.5, 1.0, 9.0, 2.0},
                                         TrimCase{"EndInside", true, 0.5, 1.0, 1.75, 1.75}),
                         [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

TEST(PreviewModelEdit, AMoveToTheClipsOwnPlacePublishesNothing)
{
    ModelRig rig(movies);
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        rig.add(QString::fromLatin1(name));
    QSignalSpy timeline(&rig.model->document(), &TimelineDocument::timelineChanged);
    // The id is kept, not the index, as the clip changes place with each move below.
    const QUuid b = rig.model->document().clips()[1].id;
    rig.model->document().moveClip(b, 1);
    EXPECT_EQ(timeline.count(), 0);
    // Places outside the list are brought to its ends: 99 puts the clip last, and -4 below puts it
    // first.
    rig.model->document().moveClip(b, 99);
    EXPECT_EQ(rig.names(), QStringLiteral("a.mp4 c.mp4 b.mp4"));
    rig.model->document().moveClip(b, -4);
    EXPECT_EQ(rig.names(), QStringLiteral("b.mp4 a.mp4 c.mp4"));
    // One for each move that changed the order; the move to place 1, where the clip already was,
    // adds none.
    EXPECT_EQ(timeline.count(), 2);
}

// A reorder or trim drag: one step and a pause when it starts, live changes, one rebuild when
// it ends. Undo then goes back to before the drag in one step.
TEST(PreviewModelEdit, ADragIsOneStepAndOneRebuild)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    rig.add(QStringLiteral("b.mp4"));
    const QList<TimelineClip> before = rig.model->document().clips();
    // Playback has to be running first, or the check that it has stopped would prove nothing.
    rig.model->playback().togglePlay();
    ASSERT_TRUE(rig.model->playback().isPlaying());
    const int steps = rig.model->document().undoCount();
    const int builds = rig.gate->calls;
    QSignalSpy history(&rig.model->document(), &TimelineDocument::historyChanged);
    QSignalSpy timeline(&rig.model->document(), &TimelineDocument::timelineChanged);

    const QUuid b = before[1].id;
    // The gesture is held for the whole drag and handed back at its end, where the rebuild is
    // asked for.
    UndoGesture drag = rig.model->document().beginClipDrag();
    // Called here by hand, because playback is an object apart from the document that begins the
    // drag.
    rig.model->playback().pause();
    // Passes 1.9, 1.8 and so on to about 1.1, which is nine trims. The next value, near 1.0, must
    // fail the condition for the count of 12 below to hold.
    for (double end = 1.9; end > 1.0; end -= 0.1)
        rig.model->document().setEnd(b, end);
    // The clip starts at place 1, so all three moves change the order and each one signals.
    rig.model->document().moveClip(b, 0);
    rig.model->document().moveClip(b, 1);
    rig.model->document().moveClip(b, 0);
    EXPECT_EQ(rig.gate->calls, builds);
    rig.model->document().endClipDrag(drag);
    rig.settle();

    EXPECT_FALSE(rig.model->playback().isPlaying());
    EXPECT_EQ(rig.model->document().undoCount(), steps + 1);
    // The history changes once for the whole drag, however many edits it has.
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(timeline.count(), 12); // nine trims, three moves
    EXPECT_EQ(rig.gate->calls, builds + 1);
    // The trimmed b.mp4 is now first, with a length of about 1.1, and a.mp4 adds its full 2.0: the
    // one build saw the final state.
    EXPECT_DOUBLE_EQ(rig.itemSeconds(), 2.0 + rig.model->document().clips()[0].length());

    rig.model->document().undo();
    EXPECT_EQ(rig.model->document().clips(), before);
    rig.settle();
}

// The addition and 61 switches make 62 steps, two more than are kept, so the oldest two are
// dropped.
TEST(PreviewModelEdit, SixtyOneEditsKeepSixtySteps)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    const QList<TimelineClip> added = rig.model->document().clips();
    const QUuid id = added.first().id;
    // The value alternates, starting with true. Repeating a value would be no change and take no
    // step, and the count would fall short.
    for (int i = 0; i < 61; ++i)
        rig.model->document().setTrimsBakedBackdrop(i % 2 == 0, id);
    rig.settle();
    EXPECT_EQ(rig.model->document().undoCount(), TimelineDocument::maxUndo);
    while (rig.model->document().canUndo())
        rig.model->document().undo();
    // The add and the first toggle are gone from the history: the clip stays, trimming.
    EXPECT_EQ(rig.model->document().clips().size(), 1);
    // Undoing the 60 steps that are left ends just after the first switch, which had set the value
    // to true.
    EXPECT_TRUE(rig.model->document().clips().first().trimsBakedBackdrop);
    // None of the steps undone is lost: the redo side can hold as many as the undo side.
    EXPECT_EQ(rig.model->document().redoCount(), TimelineDocument::maxUndo);
    rig.settle();
}

// Two rules of the history in one run: a new edit drops what could be redone, and a state equal to
// the last one recorded is not recorded again.
TEST(PreviewModelEdit, AnEditAfterUndoClearsRedoAndAnEqualStepIsNotRecordedTwice)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    rig.add(QStringLiteral("b.mp4"));
    rig.model->document().undo();
    ASSERT_TRUE(rig.model->document().canRedo());
    // This works only because the undo leaves a clip selected; with no selection the clone would
    // do nothing and redo would stay available.
    rig.model->document().cloneSelected();
    EXPECT_FALSE(rig.model->document().canRedo());
    const QList<TimelineClip> now = rig.model->document().clips();
    // With nothing left to redo the call must leave the clips as they are.
    rig.model->document().redo();
    EXPECT_EQ(rig.model->document().clips(), now);

    const int steps = rig.model->document().undoCount();
    QSignalSpy history(&rig.model->document(), &TimelineDocument::historyChanged);
    // The gesture ends with each pass and no edit is made in between, so the second beginning
    // finds the state that the first has just recorded.
    for (int i = 0; i < 2; ++i) {
        UndoGesture drag = rig.model->document().beginClipDrag();
    }
    EXPECT_EQ(rig.model->document().undoCount(), steps + 1);
    EXPECT_EQ(history.count(), 1);
    rig.settle();
}

TEST(PreviewModelEdit, TheBakedBackdropSwitchIsOneStepWhenItChanges)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    const QUuid id = rig.model->document().clips().first().id;
    EXPECT_FALSE(rig.model->document().clips().first().trimsBakedBackdrop);
    const int steps = rig.model->document().undoCount();
    const int builds = rig.gate->calls;
    // The switch is off already, so this must not take a step. The build count at the end covers
    // both calls and allows one build in all.
    rig.model->document().setTrimsBakedBackdrop(false, id);
    EXPECT_EQ(rig.model->document().undoCount(), steps);
    rig.model->document().setTrimsBakedBackdrop(true, id);
    rig.settle();
    EXPECT_TRUE(rig.model->document().clips().first().trimsBakedBackdrop);
    EXPECT_EQ(rig.model->document().undoCount(), steps + 1);
    EXPECT_EQ(rig.gate->calls, builds + 1);
}

// The default style but for its padding. Since the default padding is 0.02, withPadding(0.02) also
// stands for the untouched backdrop.
BackdropStyle withPadding(double padding)
{
    BackdropStyle style;
    style.paddingFraction = padding;
    return style;
}

// A slider drag as the list of values it passes through, starting from a padding of 0.02.
struct DragCase {
    const char* name;
    QList<double> paddings; // the values the slider passes through
    // The same number is expected of builds and of writes to the store, as all three happen
    // together at the end or not at all.
    int steps;              // undo steps the drag leaves
};

class PreviewModelBackdropDrag : public testing::TestWithParam<DragCase> {};

// A backdrop drag is judged at its end: the final style is compared with the one it began from. A
// clip drag differs, as it takes its step at the beginning.
TEST_P(PreviewModelBackdropDrag, ASliderDragIsOneStepBackToWhereItBegan)
{
    const DragCase& c = GetParam();
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    // The cases count on this start: the one that returns to 0.02 would otherwise end on a changed
    // style.
    ASSERT_EQ(rig.model->document().backdrop(), withPadding(0.02));
    const int steps = rig.model->document().undoCount();
    const int builds = rig.gate->calls;
    QSignalSpy backdrop(&rig.model->document(), &TimelineDocument::backdropChanged);
    QSignalSpy stored(&rig.defaults.defaults(), &UserDefaults::changed);

    UndoGesture drag = rig.model->document().beginBackdropDrag();
    for (double padding : c.paddings)
        rig.model->document().setBackdrop(withPadding(padding));
    // While the slider moves, the document changes and signals, but nothing is built and nothing
    // is written.
    EXPECT_EQ(rig.gate->calls, builds);
    EXPECT_EQ(stored.count(), 0);
    rig.model->document().endBackdropDrag(drag);
    rig.settle();

    // Each value differs from the one before it, so each gives a signal, the return to the start
    // included.
    EXPECT_EQ(backdrop.count(), c.paddings.size());
    EXPECT_EQ(rig.model->document().undoCount(), steps + c.steps);
    EXPECT_EQ(rig.gate->calls, builds + c.steps);
    EXPECT_EQ(stored.count(), c.steps);
    EXPECT_EQ(storedBackdrop(), rig.model->document().backdrop());
    // Without a step of its own for the drag, the undo below would take back the addition of the
    // clip.
    if (c.steps == 0)
        return;
    rig.model->document().undo();
    EXPECT_EQ(rig.model->document().backdrop(), withPadding(0.02));
    // Undoing a backdrop step writes the old style back too, so the store and the document stay in
    // line.
    EXPECT_EQ(storedBackdrop(), withPadding(0.02));
    rig.settle();
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewModelBackdropDrag,
                         testing::Values(DragCase{"ThroughManyValues", {0.03, 0.04, 0.045, 0.05}, 1},
                                         DragCase{"BackToTheStart", {0.03, 0.04, 0.02}, 0}),
                         [](const testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

// Outside a drag every change of the backdrop stands alone, with its own step, build and write.
// What counts as a change is decided after sanitizing.
TEST(PreviewModelEdit, ABackdropControlIsOneStepRebuildsAndStoresTheSanitizedStyle)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    const int steps = rig.model->document().undoCount();
    const int builds = rig.gate->calls;
    rig.model->document().setBackdrop(withPadding(0.9));
    rig.settle();
    EXPECT_EQ(rig.model->document().backdrop(), withPadding(0.25));
    EXPECT_EQ(storedBackdrop(), withPadding(0.25));
    EXPECT_EQ(rig.model->document().undoCount(), steps + 1);
    EXPECT_EQ(rig.gate->calls, builds + 1);

    // The same style again, once sanitized, is no change at all.
    rig.model->document().setBackdrop(withPadding(0.3));
    EXPECT_EQ(rig.model->document().undoCount(), steps + 1);

    // Undo of a clip edit leaves the stored style alone.
    rig.model->document().cloneSelected();
    // Set up after the clone, so that it sees only the writes of the two undos: none for the clip
    // edit and one for the backdrop.
    QSignalSpy stored(&rig.defaults.defaults(), &UserDefaults::changed);
    rig.model->document().undo();
    EXPECT_EQ(stored.count(), 0);
    rig.model->document().undo();
    EXPECT_EQ(stored.count(), 1);
    EXPECT_EQ(storedBackdrop(), withPadding(0.02));
    rig.settle();
}

// Undo in the middle of a trim drag: the state goes back, the rest of the drag is a step of
// its own, and no half-finished state is left to redo.
TEST(PreviewModelEdit, AnUndoMidDragLeavesTheRestOfTheDragItsOwnStep)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    const QUuid id = rig.model->document().clips().first().id;
    const int steps = rig.model->document().undoCount();

    UndoGesture drag = rig.model->document().beginClipDrag();
    rig.model->document().setEnd(id, 1.5);
    rig.model->document().undo();
    EXPECT_DOUBLE_EQ(rig.model->document().clips().first().end, 2.0);
    // From here on the edits start from the restored 2.0. Both belong to one step, so the undo
    // further down goes from 1.1 to 2.0 and does not stop at 1.2.
    rig.model->document().setEnd(id, 1.2);
    rig.model->document().setEnd(id, 1.1);
    rig.model->document().endClipDrag(drag);
    rig.settle();

    EXPECT_EQ(rig.model->document().undoCount(), steps + 1);
    EXPECT_FALSE(rig.model->document().canRedo()) << "redo would bring back the half-finished 1.5";
    rig.model->document().undo();
    EXPECT_DOUBLE_EQ(rig.model->document().clips().first().end, 2.0);
    // Redo gives the end of the drag's second part, not the 1.5 from before the undo.
    rig.model->document().redo();
    EXPECT_DOUBLE_EQ(rig.model->document().clips().first().end, 1.1);
    rig.settle();
}

// Undo in the middle of a held backdrop slider: the rest of the drag goes back to the style the
// undo landed on, not to the one the drag began with.
TEST(PreviewModelEdit, AnUndoMidSliderMakesItsLandingTheStartOfTheRestOfTheDrag)
{
    ModelRig rig(movies);
    rig.add(QStringLiteral("a.mp4"));
    // This makes a step before the slider is touched, so the undo during the drag has an earlier
    // style to land on.
    rig.model->document().setBackdrop(withPadding(0.05));
    const int steps = rig.model->document().undoCount();

    UndoGesture drag = rig.model->document().beginBackdropDrag();
    rig.model->document().setBackdrop(withPadding(0.1));
    rig.model->document().undo(); // the step before the slider: padding 0.02
    EXPECT_EQ(rig.model->document().backdrop(), withPadding(0.02));
    rig.model->document().setBackdrop(withPadding(0.15));
    rig.model->document().endBackdropDrag(drag);
    rig.settle();

    // Two steps before the drag, one after the undo, and two again once the rest of the drag is
    // recorded.
    EXPECT_EQ(rig.model->document().undoCount(), steps);
    EXPECT_EQ(storedBackdrop(), withPadding(0.15));
    // Goes to 0.02, where the undo landed, and neither to the 0.05 the slider started from nor to
    // the 0.1 it had passed.
    rig.model->document().undo();
    EXPECT_EQ(rig.model->document().backdrop(), withPadding(0.02));
    EXPECT_EQ(storedBackdrop(), withPadding(0.02));
    rig.model->document().redo();
    EXPECT_EQ(rig.model->document().backdrop(), withPadding(0.15));
    rig.settle();
}

// The files in the order they are added, and the window title expected for them.
struct TitleCase {
    const char* name;
    QStringList files;
    const char* title;
};

class PreviewModelTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(PreviewModelTitle, TheTitleNamesTheFirstSourceAndCountsTheOthers)
{
    ModelRig rig(movies);
    for (const QString& file : GetParam().files)
        rig.add(file);
    // Read as UTF-8 because the titles contain a long dash, which Latin-1 does not have.
    EXPECT_EQ(rig.model->document().windowTitle(), QString::fromUtf8(GetParam().title));
}

// Sources are counted, not clips: a.mp4 added twice gives no "+1". With c.mp4 added first the
// title names it, so the order of adding decides, not the alphabet.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewModelTitle,
    testing::Values(TitleCase{"None", {}, "Video editor"},
                    TitleCase{"One", {QStringLiteral("a.mp4"), QStringLiteral("a.mp4")}, "Editing — a.mp4"},
                    TitleCase{"Two", {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, "Editing — a.mp4 +1"},
                    TitleCase{"Three",
                              {QStringLiteral("c.mp4"), QStringLiteral("a.mp4"), QStringLiteral("b.mp4")},
                              "Editing — c.mp4 +2"}),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

// A file added while the first recording loads stays behind it; an undo of that addition keeps
// the recording.
TEST(PreviewModelEdit, AnAdditionDuringTheFirstLoadKeepsTheRecordingFirstAndInItsHistory)
{
    QHash<QString, FakeMovie> files = movies;
    // Its length of 3.0 differs from the others, so the checks below can recognise the recording
    // by duration.
    files.insert(QStringLiteral("first.mp4"), FakeMovie::of(3.0));
    test::TempDefaults defaults;
    // Shared with the loader, which holds a copy, and atomic because the loader reads it while the
    // test's thread waits and then sets it.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // The first recording's load waits for the gate.
    PreviewModel::Engine engine;
    engine.loader = [files, gate](const QString& path, std::stop_token stop) {
        const QString name = QFileInfo(path).fileName();
        if (name == QStringLiteral("first.mp4")) {
            // The stop request ends the wait as well; otherwise a load cancelled before the gate
            // opens would spin forever.
            while (!*gate && !stop.stop_requested())
                std::this_thread::yield();
        }
        TimelineSource source;
        source.id = TimelineSourceID::make();
        source.path = TimelineSource::standardized(path);
        source.duration = files.value(name).duration;
        return std::expected<TimelineSource, TimelineLoadError>(source);
    };
    auto builds = std::make_shared<test::BuildGate>();
    engine.builder = [builds](const CompositionBuilder::Request& request, std::stop_token stop) {
        return builds->build(request, std::move(stop));
    };
    auto player = std::make_unique<ManualPreviewPlayer>();
    // Ownership moves to the engine and then to the model, so this pointer may be used only while
    // the model lives.
    ManualPreviewPlayer* seen = player.get();
    engine.player = std::move(player);
    PreviewModel model(ModelRig::path(QStringLiteral("first.mp4")), std::move(engine));
    bool answered = false;
    model.document().addSource(ModelRig::path(QStringLiteral("a.mp4")), std::nullopt,
                               [&](std::expected<void, QString>) { answered = true; });
    // The addition must be answered while the gate is still shut. That is what makes a.mp4 arrive
    // before the recording.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 15000));
    *gate = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !model.document().isLoadingFirstSource() && !model.playback().isBuilding(); }, 15000));

    ASSERT_EQ(model.document().clips().size(), 2);
    // The recording is put in front even though it came second, and the selection goes to it as
    // well.
    EXPECT_EQ(model.document().source(model.document().clips()[0].sourceID)->duration, 3.0);
    EXPECT_EQ(model.document().selectedClipID(), model.document().clips()[0].id);
    EXPECT_EQ(model.document().sourceDuration(), 3.0);
    ASSERT_TRUE(seen->item());
    // Both clips are in the item: 3.0 for the recording and 2.0 for a.mp4.
    EXPECT_EQ(seen->item()->composition->duration().seconds(), 5.0);
    // The step was taken when the timeline did not have the recording yet. Undoing it must still
    // leave the recording, so the late arrival has to be in the earlier state too.
    model.document().undo();
    ASSERT_EQ(model.document().clips().size(), 1);
    EXPECT_EQ(model.document().source(model.document().clips()[0].sourceID)->duration, 3.0);
    model.document().redo();
    EXPECT_EQ(model.document().clips().size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.playback().isBuilding(); }, 15000));
}

} // namespace
} // namespace vantrel
