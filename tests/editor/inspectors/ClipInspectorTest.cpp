// The clip tab over a model with an in-memory loader: what it shows of the selected clip and
// what its switch and buttons do to the timeline, its undo and its playback.
#include "editor/inspectors/ClipInspector.h"

#include "editor/ModelRig.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;

// Takes the loader's stock movie of this length and overrides only its frame size, so a test can
// know the pixel size that the size line is worked out from.
FakeMovie sized(double seconds, QSizeF size)
{
    FakeMovie movie = FakeMovie::of(seconds);
    movie.size = size;
    return movie;
}

// Keyed by the names the tests pass to rig.add. Only a.mp4 and empty.mp4 have a size set here;
// b.mp4 and c.mp4 keep whatever FakeMovie::of gives, so tests on them check order, times and
// counts but not pixels.
const QHash<QString, FakeMovie> clipMovies{
    {QStringLiteral("a.mp4"), sized(2.0, {1920, 1080})},
    {QStringLiteral("b.mp4"), FakeMovie::of(1.5)},
    {QStringLiteral("c.mp4"), FakeMovie::of(1.0)},
    {QStringLiteral("empty.mp4"), sized(1.0, {0, 0})},
};

// A new fixture is built for each test, so each one starts with its own model, an empty timeline
// and a tab already attached to it.
struct ClipTab : testing::Test {
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Searches the whole tree below the tab by object name and gives null when nothing of type W
    // has that name. A hidden widget is still found, so a missing one has really left the tree.
    template <class W = QWidget> W* find(const char* name) const
    {
        return inspector.findChild<W*>(QString::fromLatin1(name));
    }
    QString text(const char* name) const
    {
        const QLabel* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    bool has(const char* name) const { return find(name) != nullptr; }

    // The index must lie within the timeline. It is turned into the clip's id at once, so the
    // selection stays with that clip when it later moves to another index.
    void select(int index) { rig.model->document().setSelectedClipID(rig.model->document().clips().at(index).id); }

    // Must stay above the inspector, which is built from the model held here. Members are
    // destroyed in reverse order, so the tab goes before its model.
    ModelRig rig{clipMovies};
    ClipInspector inspector{*rig.model};
};

// Nothing selected, a selection that names no clip, and an empty timeline all show the hint
// alone.
TEST_F(ClipTab, WithoutASelectedClipOnlyTheHintShows)
{
    // Checks both sides: the hint's exact words, and the absence of the header, file name, switch
    // and buttons. `when` names the step in a failure, since the same checks run three times.
    const auto hintOnly = [&](const char* when) {
        EXPECT_EQ(text("hint"), QStringLiteral("Select a clip on the timeline to see its properties.")) << when;
        for (const char* name : {"header", "fileName", "trimSwitch", "earlierButton", "laterButton", "removeButton"})
            EXPECT_FALSE(has(name)) << when << " " << name;
    };
    hintOnly("empty timeline");
    rig.add(QStringLiteral("a.mp4"));
    // No select() is needed: adding a clip leaves it selected, so the hint goes. Tests below that
    // want another clip must select it themselves.
    EXPECT_FALSE(has("hint"));
    rig.model->document().setSelectedClipID(std::nullopt);
    hintOnly("no selection");
    // A fresh id matches no clip although the timeline holds one, so the tab must look the id up
    // and not just test that one is set.
    rig.model->document().setSelectedClipID(QUuid::createUuid());
    hintOnly("a stranger's id");
}

TEST_F(ClipTab, ASingleClipReadsOneOfOneWithBothMovesDisabled)
{
    rig.add(QStringLiteral("a.mp4"));
    EXPECT_EQ(text("header"), QStringLiteral("CLIP #1 / 1"));
    EXPECT_EQ(text("fileName"), QStringLiteral("a.mp4"));
    // The label shows the bare name, while the tooltip carries the full path.
    EXPECT_EQ(find("fileName")->toolTip(), ModelRig::path(QStringLiteral("a.mp4")));
    EXPECT_FALSE(find("earlierButton")->isEnabled());
    EXPECT_FALSE(find("laterButton")->isEnabled());
    EXPECT_TRUE(find("removeButton")->isEnabled());
    EXPECT_EQ(find("removeButton")->toolTip(), QStringLiteral("Remove the clip from the timeline"));
    // No file at the rig's path: nothing to show.
    EXPECT_FALSE(has("showFileButton"));
    EXPECT_FALSE(has("sharedLine"));
}

struct RowCase {
    int index;
    double playheadSplit; // < 0: no split
    QStringList values;   // in, out, timeline start, duration, source length
};

// Times read at 60 frames a second, whatever the source's rate.
TEST_F(ClipTab, RowsShowTheClipsTimes)
{
    rig.add(QStringLiteral("a.mp4")); // 2 s
    rig.add(QStringLiteral("b.mp4")); // 1.5 s
    rig.playheadTo(0.5);
    select(0);
    rig.model->document().splitAt(rig.model->playback().playhead()); // a: 0–0.5, 0.5–2; b at 2
    rig.settle();
    // The digits after the point are frames, not hundredths: 0.5 s is 30 frames, "0:00.30". The
    // second half of a runs from frame 30 to 120, so it lasts 90 frames, "0:01.30", and its source
    // length stays at the full two seconds.
    const std::vector<RowCase> cases{
        {0, -1, {"0:00.00", "0:00.30", "0:00.00", "0:00.30", "0:02.00"}},
        {1, -1, {"0:00.30", "0:02.00", "0:00.30", "0:01.30", "0:02.00"}},
        {2, -1, {"0:00.00", "0:01.30", "0:02.00", "0:01.30", "0:01.30"}},
    };
    for (const RowCase& c : cases) {
        select(c.index);
        // The order must match the values in each RowCase, because the two lists are compared
        // whole.
        const QStringList shown{text("inValue"), text("outValue"), text("timelineStartValue"), text("durationValue"),
                                text("sourceLengthValue")};
        EXPECT_EQ(shown, c.values) << c.index;
        EXPECT_EQ(text("header"), QStringLiteral("CLIP #%1 / 3").arg(c.index + 1));
    }
    EXPECT_EQ(text("inValueLabel"), QStringLiteral("In (source)"));
    EXPECT_EQ(text("outValueLabel"), QStringLiteral("Out (source)"));
    EXPECT_EQ(text("timelineStartValueLabel"), QStringLiteral("Timeline start"));
    EXPECT_EQ(text("durationValueLabel"), QStringLiteral("Duration"));
    EXPECT_EQ(text("sourceLengthValueLabel"), QStringLiteral("Source length"));
}

// After a split both halves share their source; a clip of its own source says nothing.
TEST_F(ClipTab, TheSharedSourceLineCountsTheClipsOfTheSource)
{
    rig.add(QStringLiteral("a.mp4"));
    rig.add(QStringLiteral("b.mp4"));
    select(0);
    rig.playheadTo(1.0);
    rig.model->document().splitAt(rig.model->playback().playhead());
    rig.settle();
    // The split at 1.0 falls inside the two-second a, so the timeline is a, a, b. Both halves must
    // give the same count, and index 2 is b, the sole clip of its source.
    for (int index : {0, 1}) {
        select(index);
        EXPECT_EQ(text("sharedLine"), QStringLiteral("Used by 2 clips")) << index;
    }
    select(2);
    EXPECT_FALSE(has("sharedLine"));
    select(0);
    rig.model->document().cloneSelected();
    rig.settle();
    EXPECT_EQ(text("sharedLine"), QStringLiteral("Used by 3 clips"));
}

// Moving the first clip later: it becomes #2 and stays shown, one undo step, playback paused,
// one rebuild; undo puts it back.
TEST_F(ClipTab, MovingAClipLaterIsOneStepThatPausesAndRebuilds)
{
    rig.add(QStringLiteral("a.mp4"));
    rig.add(QStringLiteral("b.mp4"));
    rig.add(QStringLiteral("c.mp4"));
    select(0);
    // Playback has to be running first, or the check that the move paused it would pass without
    // proving anything.
    rig.model->playback().togglePlay();
    ASSERT_TRUE(rig.model->playback().isPlaying());
    // Adding three clips may already have counted as steps and builds, so both counts are compared
    // with the values read here and not with fixed numbers.
    const int undoBefore = rig.model->document().undoCount();
    const int buildsBefore = rig.gate->calls;
    EXPECT_FALSE(find("earlierButton")->isEnabled());

    // The button is looked up again for each click, so no pointer is kept across a refresh of the
    // tab.
    find<QPushButton>("laterButton")->click();
    rig.settle();
    EXPECT_EQ(rig.names(), QStringLiteral("b.mp4 a.mp4 c.mp4"));
    EXPECT_EQ(text("header"), QStringLiteral("CLIP #2 / 3"));
    EXPECT_EQ(text("fileName"), QStringLiteral("a.mp4"));
    EXPECT_EQ(rig.model->document().undoCount(), undoBefore + 1);
    EXPECT_FALSE(rig.model->playback().isPlaying());
    EXPECT_EQ(rig.gate->calls, buildsBefore + 1);
    EXPECT_TRUE(find("earlierButton")->isEnabled());
    EXPECT_TRUE(find("laterButton")->isEnabled());

    find<QPushButton>("laterButton")->click();
    rig.settle();
    EXPECT_EQ(rig.names(), QStringLiteral("b.mp4 c.mp4 a.mp4"));
    EXPECT_FALSE(find("laterButton")->isEnabled());
    find<QPushButton>("earlierButton")->click();
    rig.settle();
    EXPECT_EQ(rig.names(), QStringLiteral("b.mp4 a.mp4 c.mp4"));
    // Two moves later and one earlier make three steps, even though the last one undoes the effect
    // of the second. It therefore takes three undos to get back to a, b, c.
    EXPECT_EQ(rig.model->document().undoCount(), undoBefore + 3);

    rig.model->document().undo();
    rig.model->document().undo();
    rig.model->document().undo();
    rig.settle();
    EXPECT_EQ(rig.names(), QStringLiteral("a.mp4 b.mp4 c.mp4"));
    EXPECT_EQ(text("header"), QStringLiteral("CLIP #1 / 3"));
}

// The switch trims in one undo step; the size line follows it.
TEST_F(ClipTab, TheTrimSwitchChangesTheSizeLine)
{
    rig.add(QStringLiteral("a.mp4"));
    auto* trim = find<QCheckBox>("trimSwitch");
    ASSERT_NE(trim, nullptr);
    EXPECT_EQ(trim->text(), QStringLiteral("Trim recorded background"));
    EXPECT_FALSE(trim->isChecked());
    EXPECT_EQ(text("sizeLine"), QStringLiteral("1920×1080"));
    const int undoBefore = rig.model->document().undoCount();

    trim->click();
    rig.settle();
    EXPECT_TRUE(rig.model->document().clips().first().trimsBakedBackdrop);
    EXPECT_TRUE(find<QCheckBox>("trimSwitch")->isChecked());
    EXPECT_EQ(text("sizeLine"), QStringLiteral("1920×1080 → 1708×961"));
    EXPECT_EQ(rig.model->document().undoCount(), undoBefore + 1);

    find<QCheckBox>("trimSwitch")->click();
    rig.settle();
    EXPECT_EQ(text("sizeLine"), QStringLiteral("1920×1080"));
    EXPECT_EQ(rig.model->document().undoCount(), undoBefore + 2);
    // Takes back only the second click, so the clip is trimmed again. The line is read without
    // settling first: it has to follow the document at once.
    rig.model->document().undo();
    EXPECT_EQ(text("sizeLine"), QStringLiteral("1920×1080 → 1708×961"));
}

// An empty optional stands for a size that is not known. An empty `text` means there is no line to
// show, and the text is UTF-8 because of the × and → signs.
struct SizeCase {
    const char* name;
    std::optional<QSizeF> untrimmed;
    std::optional<QSizeF> trimmed;
    bool trims;
    const char* text;
};

TEST(ClipInspectorSizes, TheSizeLineNeedsTwoDifferentSizes)
{
    // Fractions are cut, not rounded: 1708.8 becomes 1708, where rounding would give 1709. A
    // missing size gives no text even when the clip does not trim, as in "no trimmed", where the
    // known 640×480 is not shown alone.
    const std::vector<SizeCase> cases{
        {"trims", QSizeF(1920, 1080), QSizeF(1708.8, 961.2), true, "1920×1080 → 1708×961"},
        {"does not trim", QSizeF(1920, 1080), QSizeF(1708.8, 961.2), false, "1920×1080"},
        {"equal", QSizeF(640, 480), QSizeF(640, 480), true, ""},
        {"no untrimmed", std::nullopt, QSizeF(640, 480), true, ""},
        {"no trimmed", QSizeF(640, 480), std::nullopt, false, ""},
        {"fractions dropped", QSizeF(99.99, 50.5), QSizeF(88.99, 44.9), true, "99×50 → 88×44"},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(ClipInspector::sizeText(c.untrimmed, c.trimmed, c.trims), QString::fromUtf8(c.text)) << c.name;
}

// A size of 0×0 has nothing to trim away, so both sizes are equal and the line is left out. The
// switch does not depend on the line.
TEST_F(ClipTab, EqualSizesLeaveOutTheLineButKeepTheSwitch)
{
    rig.add(QStringLiteral("empty.mp4"));
    EXPECT_TRUE(has("trimSwitch"));
    EXPECT_FALSE(has("sizeLine"));
}

// The folder button shows while the file is on disk, and reveals it.
TEST_F(ClipTab, TheFolderButtonFollowsTheFileOnDisk)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.mp4"));
    {
        QFile movie(file);
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    }
    bool answered = false;
    // The callback records only that an answer came, whatever the result. The button found further
    // down shows that the clip really arrived.
    rig.model->document().addSource(file, std::nullopt, [&](std::expected<void, QString>) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 15000));
    rig.settle();

    QStringList revealed;
    // Records the paths instead of opening a file manager, so the test can tell both what was
    // revealed and that nothing was.
    inspector.setRevealer([&](const QString& path) { revealed << path; });
    auto* show = find<QPushButton>("showFileButton");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->toolTip(), QStringLiteral("Show the source file in the file manager"));
    show->click();
    // The path comes back in the timeline's standardized form, so the expected one goes through
    // the same function.
    EXPECT_EQ(revealed, QStringList{TimelineSource::standardized(file)});

    ASSERT_TRUE(QFile::remove(file));
    // Deleting the file does not itself tell the tab anything; it looks at the disk again when
    // asked to.
    inspector.refresh();
    EXPECT_FALSE(has("showFileButton"));
    EXPECT_TRUE(has("removeButton"));
    // Showing the tab looks again.
    QFile(file).open(QIODevice::WriteOnly);
    inspector.show();
    EXPECT_TRUE(has("showFileButton"));

    // Deleted while the window was away: coming back to the window hides the button.
    ASSERT_TRUE(QFile::remove(file));
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&inspector, &activation);
    EXPECT_FALSE(has("showFileButton"));
    QFile(file).open(QIODevice::WriteOnly);
    QCoreApplication::sendEvent(&inspector, &activation);
    ASSERT_TRUE(has("showFileButton"));

    // Deleted with the tab in view: a click on the stale button takes it away and shows nothing.
    revealed.clear();
    ASSERT_TRUE(QFile::remove(file));
    // The button is still there because nothing has refreshed the tab since the deletion. The
    // click must check the disk itself before it calls the revealer.
    find<QPushButton>("showFileButton")->click();
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_FALSE(has("showFileButton"));
    EXPECT_TRUE(has("removeButton"));
}

// The remove button removes the clip shown, one undo step; the next clip shows.
TEST_F(ClipTab, RemoveTakesTheShownClip)
{
    rig.add(QStringLiteral("a.mp4"));
    rig.add(QStringLiteral("b.mp4"));
    // Adding b left it selected, so a is chosen explicitly; otherwise the last clip would go and
    // there would be no next one to show.
    select(0);
    const int undoBefore = rig.model->document().undoCount();
    find<QPushButton>("removeButton")->click();
    rig.settle();
    EXPECT_EQ(rig.names(), QStringLiteral("b.mp4"));
    EXPECT_EQ(rig.model->document().undoCount(), undoBefore + 1);
    EXPECT_EQ(text("header"), QStringLiteral("CLIP #1 / 1"));
    EXPECT_EQ(text("fileName"), QStringLiteral("b.mp4"));
    // With the last clip gone there is no neighbour to select, so the tab falls back to the hint.
    find<QPushButton>("removeButton")->click();
    rig.settle();
    EXPECT_TRUE(rig.model->document().clips().isEmpty());
    EXPECT_TRUE(has("hint"));
}

} // namespace
} // namespace vantrel
