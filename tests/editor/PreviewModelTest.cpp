// The editor's model over real movies: the first load, adding sources (a file already used,
// the source limit, the insertion index, failures and the time limit), clip counts, the
// window title and the change signals.
#include "editor/PreviewModel.h"

#include "editor/engine/ManualPreviewPlayer.h"
#include "support/EditorTestFiles.h"
#include "support/ManualClock.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vantrel {
namespace {

using AddResult = std::optional<std::expected<void, QString>>;

// Adds and waits for the answer.
AddResult addAndWait(PreviewModel& model, const QString& path, std::optional<int> index = std::nullopt)
{
    // Shared with the callback, because the model may still call it after this function has given
    // up waiting, for instance when the model is destroyed.
    auto result = std::make_shared<AddResult>();
    model.document().addSource(path, index, [result](std::expected<void, QString> outcome) { *result = outcome; });
    // Gives up after 15 s and then returns an empty result. Callers can tell three outcomes apart:
    // no answer, success, and a failure with its text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 15000)) << path.toStdString();
    return *result;
}

// Gives an empty name if the clip's source is not in the document, so a broken link shows up as a
// mismatch and not as a crash.
QString fileName(const PreviewModel& model, const TimelineClip& clip)
{
    const TimelineSource* source = model.document().source(clip.sourceID);
    return source ? QFileInfo(source->path).fileName() : QString();
}

// One name per clip in timeline order, so a file used twice is listed twice.
QStringList clipFiles(const PreviewModel& model)
{
    QStringList names;
    for (const TimelineClip& clip : model.document().clips())
        names << fileName(model, clip);
    return names;
}

struct PreviewModelTest : testing::Test {
    // GoogleTest builds the fixture anew for each test, and this member outlives the models made
    // in the test body.
    test::EditorTestFiles files;
};

TEST_F(PreviewModelTest, TheFirstRecordingBecomesOneClipOverItsWholeLength)
{
    const QString path = files.movie(QStringLiteral("first.mp4"), 64, 48, 1.0);
    PreviewModel model(path);
    // Attached after the constructor, yet in time: the load is still under way, as the next check
    // shows, and its result arrives while the event loop runs.
    QSignalSpy changed(&model.document(), &TimelineDocument::timelineChanged);
    EXPECT_TRUE(model.document().isLoadingFirstSource());
    EXPECT_EQ(model.document().windowTitle(), QStringLiteral("Video editor"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.document().isLoadingFirstSource(); }, 15000));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(model.document().sources().size(), 1);
    ASSERT_EQ(model.document().clips().size(), 1);
    const TimelineClip& clip = model.document().clips().first();
    EXPECT_EQ(clip.sourceID, model.document().sources().first().id);
    EXPECT_EQ(clip.start, 0.0);
    // Compared with the length read from the file and not with the 1.0 s asked for, which the
    // encoded movie need not match exactly.
    EXPECT_EQ(clip.end, model.document().sources().first().duration);
    EXPECT_EQ(model.document().sourceDuration(), model.document().sources().first().duration);
    EXPECT_EQ(model.document().windowTitle(), QStringLiteral("Editing — first.mp4"));
    // The first load says nothing in the status line.
    EXPECT_TRUE(model.statusText().isEmpty());
}

// Bad files of every kind: each made from a good movie in the test's folder.
struct BadFile {
    const char* name;
    // A function and not a ready path: the table below is built before any test runs, when there
    // is no test folder to put a file in.
    QString (*make)(test::EditorTestFiles& files);
};

// A movie whose first bytes are overwritten with noise.
QString damagedMovie(test::EditorTestFiles& files)
{
    const QString path = files.movie(QStringLiteral("damaged.mp4"));
    QFile file(path);
    // ReadWrite opens the file without emptying it, and writing begins at position 0. Only the
    // first 512 bytes change, and the rest of the movie stays in place.
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(512, '\xab'));
    return path;
}

// A movie cut off before its index (which comes last).
QString truncatedMovie(test::EditorTestFiles& files)
{
    test::MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frameRate = 10;
    spec.codec = test::MovieSpec::Codec::mpeg4;
    // Puts the index behind the media data. With the index in front, a file cut at half its length
    // would still have it and would not be the case wanted here.
    spec.fastStart = false;
    const QString whole = files.movie(QStringLiteral("whole.mp4"), spec);
    return test::cutShortCopy(whole, files.path(QStringLiteral("truncated.mp4")), 0.5);
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in BadFile.
// "SoundOnly" asks for a movie of size 0 by 0 with sound, so it has no video track.
const BadFile badFiles[] = {
    {"TextAsMovie", [](test::EditorTestFiles& files) { return files.textFile(QStringLiteral("text.mp4")); }},
    {"SoundOnly",
     [](test::EditorTestFiles& files) { return files.movie(QStringLiteral("sound.mp4"), 0, 0, 0.5, true); }},
    {"Damaged", damagedMovie},
    {"Truncated", truncatedMovie},
};

// The fixture already derives from testing::Test, so only WithParamInterface is added.
// TestWithParam would bring in a second testing::Test base.
class PreviewModelBadFile : public PreviewModelTest, public testing::WithParamInterface<BadFile> {};

// A failed first load ends the loading state, reports through the status line because no caller is
// waiting for an answer, and leaves the document and the player empty.
TEST_P(PreviewModelBadFile, AsTheFirstRecordingItLeavesAnEmptyEditorWithAnError)
{
    const QString path = GetParam().make(files);
    PreviewModel model(path);
    QSignalSpy changed(&model.document(), &TimelineDocument::timelineChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.document().isLoadingFirstSource(); }, 15000));
    // The same text for each kind of bad file, while addSource() gives its caller a more specific
    // reason.
    EXPECT_EQ(model.statusText(), QStringLiteral("Could not read that video.")) << path.toStdString();
    EXPECT_TRUE(model.isStatusError());
    EXPECT_TRUE(model.document().clips().isEmpty());
    EXPECT_TRUE(model.document().sources().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(model.playback().player().hasItem());

    // It stays usable.
    ASSERT_EQ(addAndWait(model, files.movie(QStringLiteral("later.mp4"))), AddResult(std::expected<void, QString>()));
    // The failed first load must not block later additions.
    EXPECT_EQ(model.document().clips().size(), 1);
}

TEST_P(PreviewModelBadFile, AddedItFailsAndChangesNothing)
{
    const QString path = GetParam().make(files);
    PreviewModel model(std::nullopt);
    // value_or() turns "no answer within the limit" into a failure, so one check covers both a
    // missing answer and an error.
    ASSERT_TRUE(addAndWait(model, files.movie(QStringLiteral("good.mp4"))).value_or(std::unexpected(QString())));
    const QList<TimelineClip> before = model.document().clips();
    const int steps = model.document().undoCount();
    // Both spies are attached after the good file was added, so its own change and status signals
    // are not counted.
    QSignalSpy changed(&model.document(), &TimelineDocument::timelineChanged);
    QSignalSpy status(&model, &PreviewModel::statusChanged);
    const AddResult result = addAndWait(model, path);
    ASSERT_TRUE(result && !*result);
    EXPECT_FALSE(result->error().isEmpty());
    EXPECT_EQ(model.document().clips(), before);
    EXPECT_EQ(model.document().sources().size(), 1);
    EXPECT_EQ(model.document().undoCount(), steps);
    EXPECT_EQ(changed.count(), 0);
    // The reason goes to the caller alone. The model does not also put it in the status line.
    EXPECT_EQ(status.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PreviewModelBadFile, testing::ValuesIn(badFiles),
                         [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// A source that is deleted or cut short after it was loaded: the next rebuild fails with the
// reason, and the player keeps what it had.
TEST_F(PreviewModelTest, ASourceGoneOrCutShortFailsTheNextBuild)
{
    for (const bool cut : {false, true}) {
        test::MovieSpec spec;
        spec.width = 64;
        spec.height = 48;
        spec.frameRate = 10;
        spec.seconds = 2.0;
        const QString name = cut ? QStringLiteral("cut.mp4") : QStringLiteral("gone.mp4");
        const QString path = files.movie(name, spec);
        auto player = std::make_unique<ManualPreviewPlayer>();
        // The engine takes over the player below, so the test keeps a plain pointer to look at it.
        // It is valid only while the model of this round lives.
        ManualPreviewPlayer* seen = player.get();
        PreviewModel::Engine engine;
        engine.player = std::move(player);
        PreviewModel model(path, std::move(engine));
        // Waits for both, since the first build can start only once the source is loaded.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !model.document().isLoadingFirstSource() && !model.playback().isBuilding(); }, 15000));
        ASSERT_TRUE(seen->hasItem()) << model.statusText().toStdString();
        EXPECT_TRUE(model.statusText().isEmpty());

        if (cut) {
            const QString copy = test::cutShortCopy(path, files.path(QStringLiteral("copy.mp4")), 0.3);
            // QFile::rename() does not replace an existing file, so the original has to go first.
            // The shortened copy then stands under the very path the source remembers.
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::rename(copy, path));
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
        const int installs = seen->itemChanges();
        // Cloning is used only to force a rebuild. It needs no new source, so the failure comes
        // from building and not from loading.
        model.document().cloneSelected();
        // Relies on isBuilding() being true as soon as cloneSelected() returns. Otherwise this
        // wait would end before the build had begun.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.playback().isBuilding(); }, 15000));
        EXPECT_TRUE(model.statusText().startsWith(QStringLiteral("Could not build the timeline: ")))
            << name.toStdString() << ": " << model.statusText().toStdString();
        EXPECT_TRUE(model.isStatusError());
        EXPECT_EQ(seen->itemChanges(), installs);
    }
}

// A file added while the first recording loads is kept, behind it.
TEST_F(PreviewModelTest, AFileAddedDuringTheFirstLoadStaysBehindIt)
{
    // Atomic because the test sets it while the loader reads it on another thread. It is declared
    // before the model, so it outlives it.
    std::atomic<bool> release = false;
    PreviewModel::Loader loader = [&](const QString& path, std::stop_token stop) {
        if (path.endsWith(QStringLiteral("slow.mp4"))) {
            // The loop also ends on a stop request, so a test that fails early does not leave the
            // load waiting for a release that never comes.
            while (!release && !stop.stop_requested())
                std::this_thread::yield();
        }
        return TimelineSource::load(path, stop);
    };
    const QString slow = files.movie(QStringLiteral("slow.mp4"));
    const QString quick = files.movie(QStringLiteral("quick.mp4"));
    PreviewModel model(slow, loader, Clock::system());
    // "quick.mp4" is answered and on the timeline while the first recording is still held back.
    ASSERT_TRUE(addAndWait(model, quick).value_or(std::unexpected(QString())));
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.document().isLoadingFirstSource(); }, 15000));
    // The order follows the window's recording and not the order in which the loads ended:
    // "slow.mp4" finished last and still comes first.
    EXPECT_EQ(clipFiles(model), (QStringList{QStringLiteral("slow.mp4"), QStringLiteral("quick.mp4")}));
    EXPECT_EQ(model.document().sources().size(), 2);
}

TEST_F(PreviewModelTest, AddingAFileAlreadyUsedAddsAClipNotASource)
{
    const QString path = files.movie(QStringLiteral("a.mp4"));
    PreviewModel model(std::nullopt);
    QSignalSpy changed(&model.document(), &TimelineDocument::timelineChanged);

    ASSERT_TRUE(addAndWait(model, path).value_or(std::unexpected(QString())));
    EXPECT_EQ(model.statusText(), QStringLiteral("Added a.mp4"));
    EXPECT_FALSE(model.isStatusError());
    const TimelineSourceID id = model.document().sources().first().id;

    // The second add answers at once: the file is not read again (a path with dot parts
    // names the same file).
    bool answered = false;
    model.document().addSource(files.folder() + QStringLiteral("/./a.mp4"), std::nullopt,
                               [&](std::expected<void, QString> outcome) { answered = outcome.has_value(); });
    // Checked without running the event loop, so the answer must come from within addSource()
    // itself.
    EXPECT_TRUE(answered);
    EXPECT_EQ(model.document().sources().size(), 1);
    ASSERT_EQ(model.document().clips().size(), 2);
    EXPECT_EQ(model.document().clips()[1].sourceID, id);
    EXPECT_NE(model.document().clips()[0].id, model.document().clips()[1].id);
    EXPECT_EQ(model.document().clipCount(path), 2);
    // One change for each added clip, whether or not the file had to be loaded.
    EXPECT_EQ(changed.count(), 2);
    // The title counts sources and not clips, so two clips of one file add no "+1".
    EXPECT_EQ(model.document().windowTitle(), QStringLiteral("Editing — a.mp4"));
}

// The same file added again before its first load ended, by a second addition or while it
// loads as the window's first recording: it ends up as one source with both clips, so the
// library's usage badge counts both.
TEST_F(PreviewModelTest, AFileAddedAgainWhileItLoadsKeepsOneSource)
{
    const QString path = files.movie(QStringLiteral("a.mp4"));
    {
        PreviewModel model(std::nullopt);
        int answered = 0;
        // No events are handled between the two calls, so the second addition is made before the
        // first one's result can have reached the document.
        for (int i = 0; i < 2; ++i)
            model.document().addSource(path, std::nullopt, [&](std::expected<void, QString> outcome) {
                EXPECT_TRUE(outcome.has_value());
                ++answered;
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2; }, 15000));
        EXPECT_EQ(model.document().sources().size(), 1);
        ASSERT_EQ(model.document().clips().size(), 2);
        EXPECT_EQ(model.document().clips()[0].sourceID, model.document().clips()[1].sourceID);
        EXPECT_EQ(model.document().clipCount(path), 2);
    }
    {
        std::atomic<bool> release = false;
        // Counts the loads begun. fetch_add() returns 0 to exactly one call, which makes that load
        // the one to hold.
        std::atomic<int> loads = 0;
        PreviewModel::Loader loader = [&](const QString& file, std::stop_token stop) {
            // The window's own load, the first to start, waits; the addition's runs at once.
            if (loads.fetch_add(1) == 0) {
                while (!release && !stop.stop_requested())
                    std::this_thread::yield();
            }
            return TimelineSource::load(file, stop);
        };
        PreviewModel model(path, loader, Clock::system());
        // The addition starts once the window's load is under way, on however busy a machine.
        ASSERT_TRUE(QTest::qWaitFor([&] { return loads.load() == 1; }, 15000));
        // The addition finishes first and brings the source in. When the window's own load ends
        // after the release, it has to find that source by its file and join it instead of adding
        // a second one.
        ASSERT_TRUE(addAndWait(model, path).value_or(std::unexpected(QString())));
        release = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.document().isLoadingFirstSource(); }, 15000));
        EXPECT_EQ(model.document().sources().size(), 1);
        ASSERT_EQ(model.document().clips().size(), 2);
        EXPECT_EQ(model.document().clipCount(path), 2);
        EXPECT_EQ(model.document().windowTitle(), QStringLiteral("Editing — a.mp4"));
    }
}

// Twenty distinct sources in use: a 21st file is refused with a status (no error), a file
// already used still gets another clip.
TEST_F(PreviewModelTest, TheTwentyFirstSourceIsRefused)
{
    PreviewModel model(std::nullopt);
    // Fills the timeline exactly to the limit. The movies are tiny and short, since twenty of them
    // have to be encoded and loaded.
    for (int i = 0; i < TimelineDocument::maxSources; ++i) {
        const QString path = files.movie(QStringLiteral("m%1.mp4").arg(i), 32, 32, 0.3);
        ASSERT_TRUE(addAndWait(model, path).value_or(std::unexpected(QString()))) << i;
    }
    // The first source's name, then the number of the others: 20 - 1 = 19.
    EXPECT_EQ(model.document().windowTitle(), QStringLiteral("Editing — m0.mp4 +19"));
    QSignalSpy changed(&model.document(), &TimelineDocument::timelineChanged);

    const QString extra = files.movie(QStringLiteral("extra.mp4"), 32, 32, 0.3);
    bool answered = false;
    model.document().addSource(extra, std::nullopt,
                               [&](std::expected<void, QString> outcome) { answered = outcome.has_value(); });
    // The refusal is answered at once and as a success, so the caller shows no error. Only the
    // status text tells that nothing was added.
    EXPECT_TRUE(answered);
    EXPECT_EQ(model.statusText(), QStringLiteral("At most 20 sources on one timeline."));
    EXPECT_FALSE(model.isStatusError());
    EXPECT_EQ(model.document().sources().size(), 20);
    EXPECT_EQ(model.document().clips().size(), 20);
    EXPECT_EQ(model.document().clipCount(extra), 0);
    EXPECT_EQ(changed.count(), 0);

    // The limit is on sources and not on clips: "m7.mp4" is already one of the twenty, so it gives
    // a 21st clip without a 21st source.
    ASSERT_TRUE(addAndWait(model, files.path(QStringLiteral("m7.mp4"))).value_or(std::unexpected(QString())));
    EXPECT_EQ(model.document().clips().size(), 21);
    EXPECT_EQ(model.document().clipCount(files.path(QStringLiteral("m7.mp4"))), 2);
}

struct IndexCase {
    // Without a value the new clip goes to the end.
    std::optional<int> index;
    const char* expected; // file names of the clips, in order
};

class PreviewModelIndex : public PreviewModelTest, public testing::WithParamInterface<IndexCase> {};

// With two clips the valid places are 0 to 2. An index of -5 becomes 0, in front of both clips,
// and 9 becomes 2, behind them.
TEST_P(PreviewModelIndex, TheIndexIsClampedToTheTimeline)
{
    PreviewModel model(std::nullopt);
    for (const char* name : {"a.mp4", "b.mp4"})
        ASSERT_TRUE(addAndWait(model, files.movie(QString::fromLatin1(name))).value_or(std::unexpected(QString())));
    ASSERT_TRUE(addAndWait(model, files.movie(QStringLiteral("new.mp4")), GetParam().index)
                    .value_or(std::unexpected(QString())));
    EXPECT_EQ(clipFiles(model).join(u' '), QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Indexes, PreviewModelIndex,
                         testing::Values(IndexCase{std::nullopt, "a.mp4 b.mp4 new.mp4"},
                                         IndexCase{0, "new.mp4 a.mp4 b.mp4"}, IndexCase{-5, "new.mp4 a.mp4 b.mp4"},
                                         IndexCase{1, "a.mp4 new.mp4 b.mp4"}, IndexCase{9, "a.mp4 b.mp4 new.mp4"}));

TEST_F(PreviewModelTest, AFileThatIsNoMovieFailsWithItsText)
{
    PreviewModel model(std::nullopt);
    QSignalSpy changed(&model.document(), &TimelineDocument::timelineChanged);
    // The file has a movie's name but holds text, so it is the content that decides.
    const AddResult text = addAndWait(model, files.textFile(QStringLiteral("notes.mp4")));
    ASSERT_TRUE(text && !*text);
    EXPECT_EQ(text->error(), QStringLiteral("Could not open notes.mp4 as a video."));

    const AddResult sound = addAndWait(model, files.movie(QStringLiteral("sound.mp4"), 0, 0, 0.5, true));
    ASSERT_TRUE(sound && !*sound);
    // This file opens, but has nothing to show, so its text differs from that of a file which
    // cannot be opened at all.
    EXPECT_EQ(sound->error(), QStringLiteral("The source file has no video track."));

    EXPECT_TRUE(model.document().sources().isEmpty());
    EXPECT_TRUE(model.document().clips().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model.statusText().isEmpty());
}

// A source whose length is not usable is refused as unreadable.
TEST_F(PreviewModelTest, ASourceWithoutALengthIsRefused)
{
    // Loads a real movie and changes only its length, so nothing but the zero duration can be the
    // reason for the refusal.
    PreviewModel::Loader loader = [](const QString& path, std::stop_token stop) {
        auto source = TimelineSource::load(path, stop);
        if (source)
            source->duration = 0;
        return source;
    };
    PreviewModel model(std::nullopt, loader, Clock::system());
    const AddResult result = addAndWait(model, files.movie(QStringLiteral("empty.mp4")));
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error(), QStringLiteral("Could not read frames from the source video."));
    EXPECT_TRUE(model.document().sources().isEmpty());
}

// A load that hangs is given up at the limit: the caller hears of the time-out, the load is
// told to stop, and its late result changes nothing.
TEST_F(PreviewModelTest, AHungLoadTimesOutAndIsStopped)
{
    // The time limit runs on this clock, so the test passes it by advancing the clock and does not
    // have to wait for real.
    test::ManualClock clock;
    std::atomic<bool> sawStop = false;
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    const QString path = files.movie(QStringLiteral("hung.mp4"));
    PreviewModel::Loader loader = [&](const QString& file, std::stop_token stop) {
        started = true;
        while (!stop.stop_requested())
            std::this_thread::yield();
        sawStop = true;
        // Loaded without the stop token on purpose: the stop has already been requested, and the
        // test wants a usable result that arrives too late, not a load that was cut off.
        auto late = TimelineSource::load(file); // a result after the limit is dropped
        finished = true;
        return late;
    };
    PreviewModel model(std::nullopt, loader, clock);
    AddResult result;
    model.document().addSource(path, std::nullopt, [&](std::expected<void, QString> outcome) { result = outcome; });
    // The load must really be running before time moves on, or the test would show only that a
    // waiting load can be dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 15000));
    // Stops 0.1 s short of the limit, where no answer may come yet. The next 0.2 s go past it by
    // 0.1 s, and the answer must be there when advance() returns.
    clock.advance(TimelineDocument::addTimeLimitSec - 0.1);
    EXPECT_FALSE(result);
    clock.advance(0.2);
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error(), QStringLiteral("Capture took too long and was cancelled. Try again."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sawStop.load() && finished.load(); }, 15000));
    // Handles the events queued for this thread, which is how a late result could still reach the
    // document.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.document().sources().isEmpty());
    EXPECT_TRUE(model.document().clips().isEmpty());
}

// The window closes while a file loads: whoever asked is answered once, as nothing added.
TEST_F(PreviewModelTest, AModelThatGoesAnswersItsPendingAdditions)
{
    std::atomic<bool> started = false;
    std::atomic<bool> release = false;
    std::atomic<bool> finished = false;
    PreviewModel::Loader loader = [&](const QString& file, std::stop_token stop) {
        started = true;
        while (!release && !stop.stop_requested())
            std::this_thread::yield();
        auto source = TimelineSource::load(file, stop);
        finished = true;
        return source;
    };
    // Held by pointer, so that the test can destroy the model in the middle of a load.
    auto model = std::make_unique<PreviewModel>(std::nullopt, loader, Clock::system());
    int answers = 0;
    AddResult result;
    model->document().addSource(files.movie(QStringLiteral("slow.mp4")), std::nullopt,
                                [&](std::expected<void, QString> outcome) {
                                    // Counts the calls instead of setting a flag, so that a second
                                    // answer would be noticed.
                                    ++answers;
                                    result = outcome;
                                });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 15000));
    // Destroying the model answers the pending addition before reset() returns, since no events
    // are run before the check.
    model.reset();
    EXPECT_EQ(answers, 1);
    // The answer is a success and not an error, though nothing was added: closing the window is no
    // failure to report.
    EXPECT_EQ(result, AddResult(std::expected<void, QString>()));

    // The load's own late result reaches nobody.
    release = true;
    // The loader can outlive the model and uses locals of this test, so the test waits until it
    // has set the last of them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 15000));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
}

TEST_F(PreviewModelTest, ClipCountIsZeroForAFileNotLoaded)
{
    PreviewModel model(std::nullopt);
    const QString a = files.movie(QStringLiteral("a.mp4"));
    const QString b = files.movie(QStringLiteral("b.mp4"));
    EXPECT_EQ(model.document().clipCount(a), 0);
    ASSERT_TRUE(addAndWait(model, a).value_or(std::unexpected(QString())));
    ASSERT_TRUE(addAndWait(model, b).value_or(std::unexpected(QString())));
    ASSERT_TRUE(addAndWait(model, a).value_or(std::unexpected(QString())));
    EXPECT_EQ(model.document().clipCount(a), 2);
    EXPECT_EQ(model.document().clipCount(b), 1);
    // A path that was never loaded, and whose file was never even made, simply counts 0.
    EXPECT_EQ(model.document().clipCount(files.path(QStringLiteral("other.mp4"))), 0);
    // Three clips but two sources, so the title says "+1".
    EXPECT_EQ(model.document().windowTitle(), QStringLiteral("Editing — a.mp4 +1"));
}

// A signal is sent only if the text or the error flag differs from before. The first call changes
// the status, the second repeats it and is silent, and the third changes the flag alone, which
// makes two signals.
TEST_F(PreviewModelTest, StatusChangesAreSignalledOnce)
{
    PreviewModel model(std::nullopt);
    QSignalSpy status(&model, &PreviewModel::statusChanged);
    model.setStatus(QStringLiteral("x"), true);
    model.setStatus(QStringLiteral("x"), true);
    model.setStatus(QStringLiteral("x"), false);
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(model.statusText(), QStringLiteral("x"));
    EXPECT_FALSE(model.isStatusError());
}

} // namespace
} // namespace vantrel
