/*
 * Checks how the video and screenshot libraries hand a listed file to the editor's timeline or the
 * stitch tray, and how they answer requests for video posters. A file is written to a temporary
 * directory and noted by the library, and the resulting entry goes to append(), add() or poster().
 * The test hosts hold back their answers: the timeline until answer() is called, the tray until
 * the event loop runs. Between request and answer a test can thus look at the paths being added,
 * ask a second time, or destroy one side. Afterwards it checks the error text, the entries and
 * that the caller's callback ran.
 */
#include "LibraryTestSupport.h"
#include "library/LibraryHosts.h"
#include "library/MediaThumbnailCache.h"
#include "library/ScreenshotLibraryModel.h"
#include "library/VideoLibraryModel.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The editor's timeline as the library sees it: records each request and answers when the
// test says so.
class TestTimeline final : public TimelineHost {
public:
    // No test here depends on how many clips a file already has, so the answer is fixed.
    int clipCount(const QString&) const override { return 0; }
    // The callback is stored, not called, so the append stays under way until answer(). An empty
    // index means that the caller named no position.
    void addSource(const QString& path, std::optional<int> index, AddDone done) override
    {
        requests.append({path, index});
        pending.push_back(std::move(done));
    }
    // Answers the oldest open request; `{}` stands for success. The callback is taken out of the
    // list before it runs, so one that asks for another clip can append to `pending` without
    // disturbing this call.
    void answer(std::expected<void, QString> outcome)
    {
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(outcome));
    }

    // Requests stay here after they are answered, while `pending` shrinks. The size therefore
    // counts each call that reached the timeline.
    QList<std::pair<QString, std::optional<int>>> requests;
    std::vector<AddDone> pending;
};

// The stitch tray as the library sees it: decodes with Qt's image reader and answers on a
// later turn of the event loop, as the tray's import does.
class TestTray final : public ShotTrayHost {
public:
    QHash<QString, int> sourceCounts() const override { return counts; }
    int removeAll(const QString& sourcePath) override { return counts.take(sourcePath); }
    void addShotAndSelect(const QImage& image, const QString& sourcePath) override
    {
        shots.append({image.size(), sourcePath});
        // The count is raised before the signal is sent, so a listener that asks for
        // sourceCounts() finds the new shot in it.
        counts[sourcePath] += 1;
        emit shotsChanged();
    }
    void decodeImage(const QString& path, DecodeDone done) override
    {
        // Counted when asked, not when done, so a test can see right after add() whether a second
        // decode was started.
        ++decodes;
        // Queued on the tray itself: the answer cannot come within the caller's own call, and Qt
        // drops it if the tray is destroyed first. LateTray below differs in just that point.
        QMetaObject::invokeMethod(
            this,
            [path, done = std::move(done)] {
                QImageReader reader(path);
                QImage image;
                done(reader.read(&image) ? std::optional<QImage>(image) : std::nullopt);
            },
            Qt::QueuedConnection);
    }

    QHash<QString, int> counts;
    QList<std::pair<QSize, QString>> shots;
    int decodes = 0;
};

// A new cache for each library, so that an image stored in one test cannot answer a request in
// another.
std::shared_ptr<MediaThumbnailCache> emptyCache()
{
    return std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr);
}

class VideoLibraryTest : public ::testing::Test {
protected:
    VideoLibraryTest() : library_([this] { return dir_.path(); }, emptyCache(), posters_.decoder, workspace_) {}

    // Writes the file and has the library list it. If it is not listed, the failure is recorded
    // and an empty entry returned, since this helper cannot end the test.
    MediaLibraryEntry listed(const QString& name)
    {
        const auto entry = library_.note(writeFile(dir_.path(), name, baseTime()));
        EXPECT_TRUE(entry);
        return entry.value_or(MediaLibraryEntry{});
    }

    // The directory, workspace and posters come before the library, whose constructor takes them,
    // and so they also outlive it.
    QTemporaryDir dir_;
    RecordingWorkspace workspace_;
    ScriptedPosters posters_;
    VideoLibraryModel library_;
    TestTimeline timeline_;
};

TEST_F(VideoLibraryTest, AppendingTwiceWhileTheFirstRunsAddsOneClip)
{
    const MediaLibraryEntry entry = listed(QStringLiteral("clip.mp4"));
    // An old error is set so that the success below has something to clear.
    library_.setError(QStringLiteral("Could not delete old.mp4"));
    QSignalSpy adding(&library_, &MediaLibraryModel::addingURLsChanged);
    int finished = 0;

    library_.append(entry, timeline_, 2, [&](const auto&) { ++finished; });
    EXPECT_TRUE(library_.addingURLs().contains(entry.path));
    // Asked without a position while the first asked for 2, so the request checked below can be
    // told to be the first one.
    library_.append(entry, timeline_, std::nullopt, [&](const auto&) { ++finished; });
    EXPECT_EQ(finished, 1); // the second returned at once
    ASSERT_EQ(timeline_.requests.size(), 1);
    EXPECT_EQ(timeline_.requests.first().first, entry.path);
    EXPECT_EQ(timeline_.requests.first().second, 2);

    timeline_.answer({});
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(library_.errorText());
    EXPECT_TRUE(library_.addingURLs().isEmpty());
    // One change when the path is entered and one when it is taken out. The refused second append
    // changes nothing and so sends no signal.
    EXPECT_EQ(adding.count(), 2);

    // Once over, the same file may be appended again.
    library_.append(entry, timeline_, std::nullopt);
    EXPECT_EQ(timeline_.requests.size(), 2);
}

TEST_F(VideoLibraryTest, AppendingAGoneFileNamesItAndDropsIt)
{
    const MediaLibraryEntry kept = listed(QStringLiteral("kept.mp4"));
    const MediaLibraryEntry gone = listed(QStringLiteral("gone.mp4"));
    // Removed after it was listed, so the library still holds an entry for a file that no longer
    // exists.
    ASSERT_TRUE(QFile::remove(gone.path));
    QSignalSpy adding(&library_, &MediaLibraryModel::addingURLsChanged);
    bool finished = false;

    library_.append(gone, timeline_, std::nullopt, [&](const auto&) { finished = true; });
    EXPECT_TRUE(finished);
    // The file is checked before the timeline is asked: the append ends within the call and no
    // answer is needed.
    EXPECT_TRUE(timeline_.requests.isEmpty());
    EXPECT_EQ(library_.errorText(), "gone.mp4 is gone");
    EXPECT_EQ(library_.entries(), QList<MediaLibraryEntry>({kept}));
    EXPECT_TRUE(library_.addingURLs().isEmpty());
    // Even this short way enters the path and takes it out again, so a view that follows the
    // signal does not keep a file marked as being added.
    EXPECT_EQ(adding.count(), 2);
}

TEST_F(VideoLibraryTest, TheEditorsErrorIsShownAndItsSuccessClearsIt)
{
    const MediaLibraryEntry entry = listed(QStringLiteral("clip.mp4"));
    library_.append(entry, timeline_, std::nullopt);
    timeline_.answer(std::unexpected(QStringLiteral("The movie took too long to load.")));
    EXPECT_EQ(library_.errorText(), "Could not add clip.mp4: The movie took too long to load.");
    EXPECT_TRUE(library_.addingURLs().isEmpty());
    // Unlike a file that is gone, one the timeline could not load stays listed and can be tried
    // again, as the next lines do.
    EXPECT_EQ(library_.entries().size(), 1);

    library_.append(entry, timeline_, std::nullopt);
    timeline_.answer({});
    EXPECT_FALSE(library_.errorText());
}

// Stands outside the fixture because the library has to be destroyed in the middle of the test,
// while the timeline lives on with the callback.
TEST(VideoLibraryGoneTest, AnAnswerAfterTheLibraryWentStillFinishes)
{
    QTemporaryDir dir;
    RecordingWorkspace workspace;
    ScriptedPosters posters;
    TestTimeline timeline;
    auto library = std::make_unique<VideoLibraryModel>([&] { return dir.path(); }, emptyCache(), posters.decoder,
                                                       workspace);
    const auto entry = library->note(writeFile(dir.path(), QStringLiteral("clip.mp4"), baseTime()));
    ASSERT_TRUE(entry);
    bool finished = false;
    library->append(*entry, timeline, std::nullopt, [&](const auto&) { finished = true; });
    library.reset();
    // A failure is answered because that is the case in which a living library would have an error
    // text to set. The caller still has to hear that its request is over.
    timeline.answer(std::unexpected(QStringLiteral("late")));
    EXPECT_TRUE(finished);
}

TEST_F(VideoLibraryTest, NotingARecordingRaisesTheUnseenFlagOnlyWhenItIsListed)
{
    QSignalSpy unseen(&library_, &VideoLibraryModel::hasUnseenArrivalChanged);
    // The two calls differ only in the file's name. The "_edited" one is not listed, and a flag
    // raised for it would point to an arrival that nobody can find in the library.
    EXPECT_FALSE(library_.noteRecording(writeFile(dir_.path(), QStringLiteral("clip_edited.mp4"), baseTime())));
    EXPECT_FALSE(library_.hasUnseenArrival());
    EXPECT_TRUE(library_.entries().isEmpty());
    EXPECT_EQ(unseen.count(), 0);

    EXPECT_TRUE(library_.noteRecording(writeFile(dir_.path(), QStringLiteral("clip.mp4"), baseTime())));
    EXPECT_TRUE(library_.hasUnseenArrival());
    EXPECT_EQ(unseen.count(), 1);
}

// What one poster() call answered.
struct PosterAnswer {
    // Tells an answer with neither image nor duration from no answer yet, since the other two
    // fields are empty in both cases.
    bool came = false;
    std::optional<QImage> image;
    std::optional<double> duration;
};

// Without a colour the poster has a duration but no frame. With one, the frame is a single plain
// colour, so reading one pixel is enough to tell whose image it is.
VideoPoster posterOf(std::optional<QColor> colour, double duration)
{
    if (!colour)
        return VideoPoster{std::nullopt, duration};
    QImage image(16, 9, QImage::Format_ARGB32);
    image.fill(*colour);
    return VideoPoster{image, duration};
}

TEST_F(VideoLibraryTest, PostersAnswerFromTheCachesOnlyWhenBothHoldTheEntry)
{
    const MediaLibraryEntry entry = listed(QStringLiteral("clip.mp4"));
    posters_.set(entry.path, posterOf(Qt::green, 12.5));
    // The answer is shared with the callback, which may run after this lambda has returned. A
    // caller can thus check `came` at once and again after waiting.
    const auto ask = [&] {
        auto answer = std::make_shared<PosterAnswer>();
        library_.poster(entry, [answer](std::optional<QImage> image, std::optional<double> duration) {
            *answer = {true, std::move(image), duration};
        });
        return answer;
    };

    // Only the image cached: decoded again.
    library_.thumbnails().store(posterOf(Qt::red, 0).image.value(), entry);
    auto first = ask();
    EXPECT_FALSE(first->came);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->came; }, libraryWaitMs));
    EXPECT_EQ(posters_.loads(), 1);
    ASSERT_TRUE(first->image);
    EXPECT_EQ(first->image->pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(first->duration, 12.5);
    EXPECT_EQ(library_.durations().value(MediaThumbnailCache::key(entry)), 12.5);
    ASSERT_TRUE(library_.cached(entry));
    // The decoded frame has replaced the red one in the cache, and the duration is now remembered
    // under the same key. Both halves are there for the second request.
    EXPECT_EQ(library_.cached(entry)->pixelColor(0, 0), QColor(Qt::green));

    // Both cached now: answered at once, without the decoder.
    auto second = ask();
    EXPECT_TRUE(second->came);
    EXPECT_EQ(second->duration, 12.5);
    EXPECT_EQ(posters_.loads(), 1);
}

struct PosterCase {
    const char* title;
    // None means that the file could not be read at all. A poster without a frame is a different
    // case, as its duration is still used.
    std::optional<VideoPoster> loaded;
    bool imageCachedBefore;
    std::optional<QColor> expectedColour; // of the answered image; none: no image
    std::optional<double> expectedDuration;
    // What durations() holds afterwards. None means that there is no key, which is not the same as
    // a remembered 0: with 0 the file was read and had no positive duration.
    std::optional<double> remembered;
};

TEST_F(VideoLibraryTest, PosterOutcomes)
{
    const PosterCase cases[] = {
        {"a frame and a duration", posterOf(Qt::green, 61.0), false, QColor(Qt::green), 61.0, 61.0},
        {"no positive duration: 0 is remembered", posterOf(std::nullopt, 0.0), false, std::nullopt, 0.0, 0.0},
        {"no frame: the cached image stays", posterOf(std::nullopt, 4.0), true, QColor(Qt::red), 4.0, 4.0},
        {"unreadable: nothing", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt},
        {"unreadable: what is cached", std::nullopt, true, QColor(Qt::red), std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const PosterCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new file for each row, so that what one row leaves in the caches cannot answer the
        // next.
        const MediaLibraryEntry entry = listed(QStringLiteral("clip%1.mp4").arg(n++));
        posters_.set(entry.path, c.loaded);
        if (c.imageCachedBefore)
            library_.thumbnails().store(posterOf(Qt::red, 0).image.value(), entry);
        PosterAnswer answer;
        const auto request = library_.poster(entry, [&](std::optional<QImage> image, std::optional<double> duration) {
            answer = {true, std::move(image), duration};
        });
        // No row has a duration cached beforehand, so each one needs the decoder and gets a
        // request back.
        EXPECT_TRUE(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.came; }, libraryWaitMs));
        // Presence is compared first; the colour check below is skipped when either side is empty
        // and would not notice a missing image.
        EXPECT_EQ(answer.image.has_value(), c.expectedColour.has_value());
        if (answer.image && c.expectedColour) {
            EXPECT_EQ(answer.image->pixelColor(0, 0), *c.expectedColour);
        }
        EXPECT_EQ(answer.duration, c.expectedDuration);
        const QString key = MediaThumbnailCache::key(entry);
        EXPECT_EQ(library_.durations().contains(key), c.remembered.has_value());
        if (c.remembered) {
            EXPECT_EQ(library_.durations().value(key), *c.remembered);
        }
    }
}

TEST_F(VideoLibraryTest, ACancelledPosterRequestGetsNoAnswer)
{
    const MediaLibraryEntry entry = listed(QStringLiteral("clip.mp4"));
    posters_.set(entry.path, posterOf(Qt::green, 3.0));
    bool answered = false;
    const auto request = library_.poster(entry, [&](std::optional<QImage>, std::optional<double>) { answered = true; });
    ASSERT_TRUE(request);
    request->cancel();
    // Waiting until the decoder is idle and then handling the queued events gives an answer its
    // chance to arrive. Checked straight after cancel(), `answered` would be false in any case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return posters_.decoder.running() == 0; }, libraryWaitMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

class ScreenshotLibraryAddTest : public ::testing::Test {
protected:
    ScreenshotLibraryAddTest() : library_([this] { return dir_.path(); }, emptyCache(), workspace_) {}

    // Writes a real PNG, because TestTray decodes the file itself. Its size of 40 × 30 is what the
    // recorded shot is compared with.
    MediaLibraryEntry listedImage(const QString& name)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return library_.note(path).value_or(MediaLibraryEntry{});
    }

    QTemporaryDir dir_;
    RecordingWorkspace workspace_;
    ScreenshotLibraryModel library_;
    TestTray tray_;
};

TEST_F(ScreenshotLibraryAddTest, ADecodableImageBecomesTheSelectedShotOnce)
{
    const MediaLibraryEntry entry = listedImage(QStringLiteral("shot.png"));
    library_.setError(QStringLiteral("Could not delete old.png"));
    QSignalSpy adding(&library_, &MediaLibraryModel::addingURLsChanged);
    int finished = 0;

    // The second call comes before the event loop has run, so the first decode is still open. It
    // finishes at once without a decode of its own, which leaves `finished` at 1.
    library_.add(entry, tray_, [&] { ++finished; });
    library_.add(entry, tray_, [&] { ++finished; });
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(tray_.decodes, 1);
    EXPECT_TRUE(library_.addingURLs().contains(entry.path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, libraryWaitMs));

    ASSERT_EQ(tray_.shots.size(), 1);
    EXPECT_EQ(tray_.shots.first(), std::make_pair(QSize(40, 30), entry.path));
    // Here adding differs from a video's append, whose success clears the error.
    EXPECT_EQ(library_.errorText(), "Could not delete old.png"); // left as it was
    EXPECT_TRUE(library_.addingURLs().isEmpty());
    EXPECT_EQ(adding.count(), 2);
}

TEST_F(ScreenshotLibraryAddTest, AnUndecodableFileIsNamed)
{
    // The library lists the file without looking inside, so the bad content only shows when the
    // tray decodes it.
    const QString path = writeFile(dir_.path(), QStringLiteral("broken.png"), baseTime(), "not an image");
    const auto entry = library_.note(path);
    ASSERT_TRUE(entry);
    bool finished = false;
    library_.add(*entry, tray_, [&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, libraryWaitMs));
    EXPECT_TRUE(tray_.shots.isEmpty());
    EXPECT_EQ(library_.errorText(), "Could not read broken.png");
    EXPECT_TRUE(library_.addingURLs().isEmpty());
}

TEST_F(ScreenshotLibraryAddTest, ATrayThatWentBeforeTheDecodeEndedGetsNothing)
{
    const MediaLibraryEntry entry = listedImage(QStringLiteral("shot.png"));
    // The decode's answer outlives the tray that asked for it.
    class LateTray final : public ShotTrayHost {
    public:
        // The answer is queued on an object outside the tray. Queued on the tray it would be
        // dropped with it, and the case tested here could not arise.
        explicit LateTray(QObject* answerer) : answerer_(answerer) {}
        QHash<QString, int> sourceCounts() const override { return {}; }
        int removeAll(const QString&) override { return 0; }
        void addShotAndSelect(const QImage&, const QString&) override { ++added; }
        void decodeImage(const QString&, DecodeDone done) override
        {
            // The lambda holds the callback and nothing of the tray, so it can run after the tray
            // is gone.
            QMetaObject::invokeMethod(
                answerer_, [done = std::move(done)] { done(QImage(4, 4, QImage::Format_RGB32)); },
                Qt::QueuedConnection);
        }
        int added = 0;

    private:
        QObject* answerer_;
    };
    QObject answerer;
    auto tray = std::make_unique<LateTray>(&answerer);
    bool finished = false;
    library_.add(entry, *tray, [&] { finished = true; });
    // The event loop has not run since add(), so the answer is still queued when the tray goes.
    tray.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, libraryWaitMs));
    // The decode itself succeeded, so there is no error to show. The path must still be released,
    // or the file would stay marked as being added.
    EXPECT_TRUE(library_.addingURLs().isEmpty());
    EXPECT_FALSE(library_.errorText());
}

} // namespace
