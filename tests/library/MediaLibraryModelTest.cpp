/*
 * Runs the folder scan and the library models built on it against real files in temporary folders,
 * with a recorder in place of the workspace. A table of folder contents drives the scan checks:
 * make() fills a folder, scan() lists it, and names() reduces the result to file names in order.
 * The refresh tests start scans with refreshNow(), run the event loop until the callbacks have
 * fired, then count signals, log lines and cached images. Other tests change the list directly
 * through note(), suppress(), forget() and trash(). The trash tests also redirect XDG_DATA_HOME,
 * which belongs to the whole process.
 */
#include "LibraryTestSupport.h"
#include "library/MediaKind.h"
#include "library/MediaThumbnailCache.h"
#include "library/ScreenshotLibraryModel.h"
#include "library/VideoLibraryModel.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// What a scan table case puts into its folder.
struct Item {
    enum class Type { file, folder, link, pipe };
    QString name;
    // Read for plain files alone; make() leaves links, pipes and folders with the date of their
    // creation.
    int ageSec = 0; // seconds before baseTime()
    Type type = Type::file;
    QString target = {}; // of a link
};

// Returns nothing because the ASSERT macros need a void function. A failed ASSERT leaves this
// helper but not its caller, so the scan of that case still runs and is compared.
void make(const QString& folder, const Item& item)
{
    const QString path = QDir(folder).filePath(item.name);
    const QByteArray native = QFile::encodeName(path);
    switch (item.type) {
    case Item::Type::file:
        writeFile(folder, item.name, baseTime().addSecs(-item.ageSec));
        break;
    case Item::Type::folder:
        ASSERT_TRUE(QDir(folder).mkdir(item.name));
        break;
    case Item::Type::link:
        // The target is stored as written, so "real.png" is looked up beside the link, and
        // "nowhere.png" leaves a link to nothing.
        ASSERT_EQ(::symlink(QFile::encodeName(item.target).constData(), native.constData()), 0);
        break;
    case Item::Type::pipe:
        // Opening a pipe for reading blocks until a writer comes, so a scan that opened this one
        // would hang rather than list it wrongly.
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        break;
    }
}

// Keeps the order of the entries, so one comparison with an expected list checks both which files
// are listed and how they are sorted.
QStringList names(const QList<MediaLibraryEntry>& entries)
{
    QStringList list;
    for (const MediaLibraryEntry& entry : entries)
        list.append(QFileInfo(entry.path).fileName());
    return list;
}

// Both ends are included: numbered(304, 5) gives 300 names, from "304.png" down to "005.png". The
// zero padding matches the names that the tests write.
QStringList numbered(int from, int downTo)
{
    QStringList list;
    for (int i = from; i >= downTo; --i)
        list.append(QStringLiteral("%1.png").arg(i, 3, 10, QLatin1Char('0')));
    return list;
}

// Some dirent types cannot tell: every case runs through the same listing code.
struct ScanCase {
    const char* title;
    // A reference, so the kind must outlive the table.
    const MediaKind& kind;
    std::vector<Item> items;
    // Empty leaves the limit to the scan itself, which the case with 305 files expects to be 300.
    std::optional<int> limit;
    // File names in listing order, the newest first.
    QStringList expected;
};

// Sorted against "f.png" at equal dates, where the greater name goes first. Composed, é is U+00E9
// and beats f (U+0066); compared as stored, the plain e (U+0065) would lose and the order would
// flip.
const QString nfdE = QStringLiteral("e\u0301.png");            // é, decomposed
// In UTF-16 this is D835 DD38. Compared by units, D835 is below FF21 and the fullwidth letter
// would win; by code points, 1D538 is above FF21, so this name is the greater and is listed first.
const QString aboveBmp = QString::fromUcs4(U"\U0001D538.png"); // 𝔸, a surrogate pair in UTF-16
const QString fullwidthA = QStringLiteral("\uFF21.png");       // Ａ, one unit above the surrogates

std::vector<ScanCase> scanCases()
{
    std::vector<Item> many;
    // The age falls as the number rises: 000.png is 305 seconds old and 304.png one second. Newest
    // first therefore means highest number first, and a limit of 300 cuts off 000.png to 004.png.
    for (int i = 0; i < 305; ++i)
        many.push_back({QStringLiteral("%1.png").arg(i, 3, 10, QLatin1Char('0')), 305 - i});
    using T = Item::Type;
    // In the two name cases the files to be refused have age 0 and the accepted ones are older, so
    // a name let through by mistake would show up at the front. A negative limit and an empty
    // folder both count as a successful scan with an empty list, not as an error.
    return {
        {"newest first; of equal dates the greater name first",
         MediaKind::screenshots(),
         {{"a.png", 1}, {"b.png", 1}, {"c.png", 0}},
         {},
         {"c.png", "b.png", "a.png"}},
        {"screenshot names",
         MediaKind::screenshots(),
         {{"Screenshot.PNG", 5},
          {"stitch-2025-01-01_10-00-00.png", 0},
          {".hidden.png", 0},
          {"notes.txt", 0},
          {"x.png", 0, T::folder},
          {"photo.JPEG", 6},
          {"shot.heic", 7},
          {"noext", 0}},
         {},
         {"Screenshot.PNG", "photo.JPEG", "shot.heic"}},
        {"video names",
         MediaKind::videos(),
         {{"clip.mp4", 2},
          {"clip_edited.mp4", 0},
          {"CLIP_Edited.MOV", 0},
          {"talk.MOV", 3},
          {"old.m4v", 4},
          {"still.png", 0}},
         {},
         {"clip.mp4", "talk.MOV", "old.m4v"}},
        {"links, pipes and folders are not listed",
         MediaKind::screenshots(),
         {{"real.png", 0},
          {"link.png", 0, T::link, "real.png"},
          {"dangling.png", 0, T::link, "nowhere.png"},
          {"pipe.png", 0, T::pipe},
          {"folder.png", 0, T::folder}},
         {},
         {"real.png"}},
        {"names above U+FFFF compare as code points",
         MediaKind::screenshots(),
         {{fullwidthA, 0}, {aboveBmp, 0}},
         {},
         {aboveBmp, fullwidthA}},
        {"names compare canonically composed",
         MediaKind::screenshots(),
         {{"f.png", 0}, {nfdE, 0}},
         {},
         {nfdE, "f.png"}},
        {"at most the default limit, the newest", MediaKind::screenshots(), many, {}, numbered(304, 5)},
        {"a given limit", MediaKind::screenshots(), {{"a.png", 2}, {"b.png", 1}, {"c.png", 0}}, 2, {"c.png", "b.png"}},
        {"a negative limit lists nothing", MediaKind::screenshots(), {{"a.png", 0}}, -1, {}},
        {"an empty folder", MediaKind::videos(), {}, {}, {}},
    };
}

TEST(MediaKindScanTest, FilterOrderAndLimit)
{
    for (const ScanCase& c : scanCases()) {
        SCOPED_TRACE(c.title);
        // A new folder for each case, removed with its contents at the end of the round, so no
        // case sees the files of another.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (const Item& item : c.items)
            make(dir.path(), item);
        // "sub" does not exist, so the system could not resolve this path as it stands. The scan
        // has to clean the text first, and the entries must carry the cleaned path.
        const auto listed = c.kind.scan(dir.path() + QStringLiteral("/sub/.."), c.limit);
        ASSERT_TRUE(listed);
        EXPECT_EQ(names(*listed), c.expected);
        for (const MediaLibraryEntry& entry : *listed) {
            // Clean absolute paths, names kept as they are on disk, sizes and dates read.
            EXPECT_EQ(QFileInfo(entry.path).path(), QDir::cleanPath(dir.path()));
            EXPECT_TRUE(QFileInfo::exists(entry.path)) << entry.path.toStdString();
            // The length of "12345", which writeFile() writes when it is given no bytes.
            EXPECT_EQ(entry.byteSize, 5);
            // Ages in the table are zero or more, so a later date would mean that the date was not
            // read from the file set up by make().
            EXPECT_LE(entry.modified, baseTime());
        }
    }
}

TEST(MediaKindScanTest, AFolderThatCannotBeListedGivesItsError)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir.path(), QStringLiteral("plain.png"), baseTime());
    // Two folders that do not exist and one path that is a plain file. The message names just the
    // last part of the path, while the error's directory keeps the whole path as it was passed in.
    const std::tuple<const MediaKind&, QString, QString> cases[] = {
        {MediaKind::videos(), dir.filePath(QStringLiteral("Missing")), "Could not read the videos folder: Missing"},
        {MediaKind::screenshots(), dir.filePath(QStringLiteral("Shots")), "Could not read the images folder: Shots"},
        {MediaKind::screenshots(), file, "Could not read the images folder: plain.png"},
    };
    for (const auto& [kind, folder, message] : cases) {
        SCOPED_TRACE(folder.toStdString());
        const auto listed = kind.scan(folder);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().directory, folder);
        EXPECT_EQ(listed.error().media, kind.media);
        EXPECT_EQ(listed.error().message(), message);
    }
}

// Works on entries alone; no file stands behind these paths. notes.txt has the latest date and
// would come first if it were not dropped.
TEST(MediaKindScanTest, ArrangeIsStableAndDropsUnsupportedNames)
{
    const QDateTime t = baseTime();
    const QList<MediaLibraryEntry> entries = {
        {"/s/one/a.png", t, 1}, {"/s/two/a.png", t, 2}, {"/s/notes.txt", t.addSecs(5), 3}, {"/s/b.png", t, 4}};
    const auto arranged = MediaKind::screenshots().arrange(entries);
    ASSERT_EQ(arranged.size(), 3);
    // File names are compared, not whole paths: b.png beats a.png although it came last. By whole
    // path, "/s/two/a.png" would be the greatest and lead the list.
    EXPECT_EQ(arranged[0].path, "/s/b.png");
    EXPECT_EQ(arranged[1].path, "/s/one/a.png"); // equal names and dates keep their order
    EXPECT_EQ(arranged[2].path, "/s/two/a.png");
}

// The library's listing log lines, debug level, off by default.
class ListingLog {
public:
    // The capture is a member and so is in place before the body switches the debug lines on.
    // Filter rules belong to the whole process and setFilterRules() replaces the ones set before,
    // so two of these must not overlap.
    explicit ListingLog(const char* category) : capture_(category)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("%1.debug=true").arg(QLatin1String(category)));
    }
    // Empty rules drop the debug setting again; a test that relies on these lines being off would
    // otherwise depend on the order of the tests.
    ~ListingLog() { QLoggingCategory::setFilterRules(QString()); }
    // Picks the lines by their text, so other messages of the same category do not disturb the
    // counts.
    QStringList listings() const { return capture_.lines().filter(QStringLiteral("library listed ")); }
    QStringList lines() const { return capture_.lines(); }

private:
    LogCapture capture_;
};

// Records the order in which refresh callbacks run, by name.
struct Refreshes {
    QStringList done;
    // The returned callback holds a pointer to this object, which must therefore stay where it is
    // until the callback has run. The tests wait for the expected number of names before they go
    // on.
    std::function<void()> mark(const QString& name)
    {
        return [this, name] { done.append(name); };
    }
};

TEST(MediaLibraryRefreshTest, TwoRefreshesOfOneFolderShareOneScan)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("a.png"), baseTime());
    writeFile(dir.path(), QStringLiteral("b.png"), baseTime().addSecs(1));
    RecordingWorkspace workspace;
    auto cache = std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr);
    ScreenshotLibraryModel library([&] { return dir.path(); }, cache, workspace);
    QSignalSpy scanning(&library, &MediaLibraryModel::isScanningChanged);
    QSignalSpy listed(&library, &MediaLibraryModel::entriesChanged);
    ListingLog log("app.vantrel.screenshot");

    Refreshes refreshes;
    library.refreshNow(refreshes.mark("first"));
    // The state changes inside refreshNow() itself, before the event loop runs, so the second call
    // below meets a scan in flight.
    EXPECT_TRUE(library.isScanning());
    library.refreshNow(refreshes.mark("second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.done.size() == 2; }, libraryWaitMs));

    EXPECT_EQ(refreshes.done, QStringList({"first", "second"}));
    EXPECT_FALSE(library.isScanning());
    // One change to scanning and one back. A second scan would have made it four, with a second
    // listing line in the log.
    EXPECT_EQ(scanning.count(), 2);
    EXPECT_EQ(listed.count(), 1);
    EXPECT_EQ(names(library.entries()), QStringList({"b.png", "a.png"}));
    EXPECT_EQ(log.listings(), QStringList({QStringLiteral("library listed 2 in %1: b.png, a.png").arg(dir.path())}));
}

TEST(MediaLibraryRefreshTest, AnotherFolderWaitsForTheScanInFlightThenEmptiesTheCache)
{
    QTemporaryDir first;
    QTemporaryDir second;
    writeFile(first.path(), QStringLiteral("a.png"), baseTime());
    writeFile(second.path(), QStringLiteral("b.png"), baseTime());
    RecordingWorkspace workspace;
    auto cache = std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr);
    // The model's function reads this variable by reference, so assigning to it later moves the
    // library to another folder without building a new model.
    QString folder = first.path();
    ScreenshotLibraryModel library([&] { return folder; }, cache, workspace);
    QSignalSpy scanning(&library, &MediaLibraryModel::isScanningChanged);
    ListingLog log("app.vantrel.screenshot");

    QImage thumbnail(8, 8, QImage::Format_ARGB32);
    thumbnail.fill(Qt::blue);
    Refreshes refreshes;
    // Runs when the entries of the first scan are in place but those of the second are not, which
    // the check inside relies on.
    library.refreshNow([&] {
        refreshes.done.append("first");
        // Stored between the two scans: the second scan, of another folder, empties it.
        EXPECT_EQ(names(library.entries()), QStringList({"a.png"}));
        cache->store(thumbnail, library.entries().first());
    });
    // The scan already started keeps the first folder, as the log lines at the end show; the new
    // value counts for refreshes from here on.
    folder = second.path();
    library.refreshNow(refreshes.mark("second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.done.size() == 2; }, libraryWaitMs));

    EXPECT_EQ(refreshes.done, QStringList({"first", "second"}));
    // On and off for each of the two scans: the model reports itself idle between them.
    EXPECT_EQ(scanning.count(), 4);
    EXPECT_EQ(cache->count(), 0);
    EXPECT_EQ(names(library.entries()), QStringList({"b.png"}));
    EXPECT_EQ(log.listings(), QStringList({QStringLiteral("library listed 1 in %1: a.png").arg(first.path()),
                                           QStringLiteral("library listed 1 in %1: b.png").arg(second.path())}));
}

// Refreshes of the folder being scanned share that scan, but those waiting for another folder are
// not merged with each other. Three calls lead to three scans here, and the second folder is
// listed twice.
TEST(MediaLibraryRefreshTest, TwoRefreshesWaitingForAnotherFolderEachStartAScan)
{
    QTemporaryDir first;
    QTemporaryDir second;
    writeFile(second.path(), QStringLiteral("b.png"), baseTime());
    RecordingWorkspace workspace;
    QString folder = first.path();
    ScreenshotLibraryModel library(
        [&] { return folder; }, std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr),
        workspace);
    ListingLog log("app.vantrel.screenshot");

    Refreshes refreshes;
    library.refreshNow(refreshes.mark("first"));
    folder = second.path();
    library.refreshNow(refreshes.mark("second"));
    library.refreshNow(refreshes.mark("third"));
    // Waits for the scanning state as well as the callbacks, so that both scans of the second
    // folder have ended before the log is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.done.size() == 3 && !library.isScanning(); }, libraryWaitMs));
    EXPECT_EQ(refreshes.done.first(), "first");
    const QString listedSecond = QStringLiteral("library listed 1 in %1: b.png").arg(second.path());
    // Nothing was written to the first folder, so its line counts 0 and ends right after the colon
    // and space.
    EXPECT_EQ(log.listings(),
              QStringList({QStringLiteral("library listed 0 in %1: ").arg(first.path()), listedSecond, listedSecond}));
    EXPECT_EQ(names(library.entries()), QStringList({"b.png"}));
}

TEST(MediaLibraryRefreshTest, AMissingFolderEmptiesTheListAndRefreshingItAgainKeepsTheCache)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Vantrel"));
    RecordingWorkspace workspace;
    auto cache = std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr);
    // With an empty script each load answers with no poster, so no video needs decoding.
    ScriptedPosters none;
    VideoLibraryModel library([&] { return folder; }, cache, none.decoder, workspace);
    // Puts one entry into the list first, so that the later empty list and the single
    // entriesChanged are the work of the failed scan. The file need not exist or lie in the
    // library's folder.
    ASSERT_TRUE(library.note(dir.filePath(QStringLiteral("elsewhere.mp4"))));
    QSignalSpy errors(&library, &MediaLibraryModel::errorTextChanged);
    QSignalSpy listed(&library, &MediaLibraryModel::entriesChanged);
    // A plain capture rather than a ListingLog, because the debug lines have to stay off here.
    LogCapture log("app.vantrel.editor");

    bool done = false;
    library.refreshNow([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, libraryWaitMs));
    EXPECT_TRUE(library.entries().isEmpty());
    EXPECT_EQ(library.errorText(), "Could not read the videos folder: Vantrel");
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(listed.count(), 1);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("thư viện: quét lỗi — Could not read the videos folder: Vantrel")));
    // The listing lines are debug lines, off unless the logging rules turn them on.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("library listed")).isEmpty());

    // The same folder again: the cache stays, the error too.
    QImage poster(8, 8, QImage::Format_ARGB32);
    // The path and date are those of the file written further down. The size differs, 1 against 5
    // bytes, which does not matter as this same entry is used for the lookups.
    const MediaLibraryEntry kept{dir.filePath(QStringLiteral("Vantrel/a.mp4")), baseTime(), 1};
    cache->store(poster, kept);
    done = false;
    library.refreshNow([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, libraryWaitMs));
    EXPECT_TRUE(library.cached(kept));
    // The second scan fails with the same message, and setting an equal text sends no further
    // signal.
    EXPECT_EQ(errors.count(), 1);

    // Once the folder exists, the next scan clears the message.
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder, QStringLiteral("a.mp4"), baseTime());
    done = false;
    library.refreshNow([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, libraryWaitMs));
    EXPECT_FALSE(library.errorText());
    EXPECT_EQ(names(library.entries()), QStringList({"a.mp4"}));
    // A scan that succeeds after a failed one keeps the cache too, since the folder is still the
    // same.
    EXPECT_TRUE(library.cached(kept));
}

// The scan's result must not reach a model that has been destroyed, and the callback given to it
// must not run either.
TEST(MediaLibraryRefreshTest, AScanWhoseLibraryHasGoneDoesNothing)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("a.png"), baseTime());
    RecordingWorkspace workspace;
    auto library = std::make_unique<ScreenshotLibraryModel>(
        [&] { return dir.path(); },
        std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr), workspace);
    bool done = false;
    library->refreshNow([&] { done = true; });
    // Destroys the model right after the start, without running the event loop, so no result can
    // have been delivered through it yet.
    library.reset();
    // The pool is drained first so that the scan has finished and posted what it will. The event
    // loop then delivers that, and the second round takes whatever the first one queued.
    QThreadPool::globalInstance()->waitForDone(libraryWaitMs);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
}

TEST(MediaLibraryRefreshTest, ASuppressedFileStaysOutUntilTheSuppressionEnds)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("old.mp4"), baseTime());
    const QString growing = writeFile(dir.path(), QStringLiteral("growing.mp4"), baseTime().addSecs(1));
    RecordingWorkspace workspace;
    ScriptedPosters none;
    VideoLibraryModel library([&] { return dir.path(); },
                              std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr),
                              none.decoder, workspace);
    // Runs one whole refresh and returns false if it does not end in time.
    const auto refresh = [&] {
        bool done = false;
        library.refreshNow([&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, libraryWaitMs);
    };

    // The odd spelling checks that the path is cleaned before it is compared with the paths found
    // by the scan.
    library.suppress(dir.path() + QStringLiteral("/./growing.mp4"));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(names(library.entries()), QStringList({"old.mp4"}));
    // Refusing the recording also means that no unseen arrival is reported for it.
    EXPECT_FALSE(library.noteRecording(growing));
    EXPECT_FALSE(library.hasUnseenArrival());

    // An empty value ends the suppression. The file returns with the next scan, and goes first
    // because it is one second newer.
    library.suppress(std::nullopt);
    EXPECT_EQ(names(library.entries()), QStringList({"old.mp4"})); // not back by itself
    ASSERT_TRUE(refresh());
    EXPECT_EQ(names(library.entries()), QStringList({"growing.mp4", "old.mp4"}));

    // Suppressing a listed file takes it out at once.
    QSignalSpy listed(&library, &MediaLibraryModel::entriesChanged);
    library.suppress(growing);
    EXPECT_EQ(names(library.entries()), QStringList({"old.mp4"}));
    EXPECT_EQ(listed.count(), 1);
}

// The scan keeps 304.png down to 005.png, 300 of the 305 files. Noting one more pushes out
// 005.png, the last, which leaves 006.png at the end.
TEST(MediaLibraryModelTest, NotingPastTheLimitDropsOnlyTheLastEntry)
{
    QTemporaryDir dir;
    for (int i = 0; i < 305; ++i)
        writeFile(dir.path(), QStringLiteral("%1.png").arg(i, 3, 10, QLatin1Char('0')), baseTime().addSecs(i));
    RecordingWorkspace workspace;
    ScreenshotLibraryModel library(
        [&] { return dir.path(); },
        std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr), workspace);
    bool done = false;
    library.refreshNow([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, libraryWaitMs));
    ASSERT_EQ(library.entries().size(), 300);

    // An older file noted goes first all the same; the list is not sorted again.
    const QString noted = writeFile(dir.path(), QStringLiteral("new.png"), baseTime().addSecs(-100));
    // Set before note() to show that a successful note clears an earlier message.
    library.setError(QStringLiteral("Could not delete x.png"));
    const auto entry = library.note(noted);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->modified, baseTime().addSecs(-100));
    ASSERT_EQ(library.entries().size(), 300);
    EXPECT_EQ(names(library.entries()).first(), "new.png");
    EXPECT_EQ(names(library.entries())[1], "304.png");
    EXPECT_EQ(names(library.entries()).last(), "006.png");
    EXPECT_FALSE(library.errorText());
}

TEST(MediaLibraryModelTest, ForgetRemovesTheFileByItsCleanPath)
{
    QTemporaryDir dir;
    RecordingWorkspace workspace;
    ScreenshotLibraryModel library(
        [&] { return dir.path(); },
        std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr), workspace);
    // Neither file is written: note() takes a name of the right kind even when there is no such
    // file.
    library.note(dir.filePath(QStringLiteral("a.png")));
    library.note(dir.filePath(QStringLiteral("b.png")));
    QSignalSpy listed(&library, &MediaLibraryModel::entriesChanged);
    library.forget(dir.path() + QStringLiteral("/sub/../a.png"));
    EXPECT_EQ(names(library.entries()), QStringList({"b.png"}));
    // Forgetting a file that is not listed changes nothing and sends no signal, so the count stays
    // at the one removal.
    library.forget(dir.filePath(QStringLiteral("unknown.png")));
    EXPECT_EQ(listed.count(), 1);
}

TEST(MediaLibraryModelTest, AddingMarksAFileOnce)
{
    QTemporaryDir dir;
    RecordingWorkspace workspace;
    ScreenshotLibraryModel library(
        [&] { return dir.path(); },
        std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr), workspace);
    QSignalSpy adding(&library, &MediaLibraryModel::addingURLsChanged);
    const QString path = dir.filePath(QStringLiteral("a.png"));
    EXPECT_TRUE(library.beginAdding(path));
    // The same file spelled differently. The set holds clean paths, so this second start is
    // refused, and a caller can use the result to avoid adding a file twice.
    EXPECT_FALSE(library.beginAdding(dir.path() + QStringLiteral("/./a.png")));
    EXPECT_EQ(library.addingURLs(), QSet<QString>({path}));
    library.endAdding(path);
    library.endAdding(path);
    EXPECT_TRUE(library.addingURLs().isEmpty());
    // One signal for the start and one for the end. The refused start and the repeated end send
    // none.
    EXPECT_EQ(adding.count(), 2);
}

TEST(MediaLibraryModelTest, RevealAndOpenGoThroughTheWorkspaceAndCreateNothing)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Vantrel"));
    RecordingWorkspace workspace;
    // The trailing slash must be gone from the path that reaches the workspace.
    ScreenshotLibraryModel library(
        [&] { return folder + QStringLiteral("/"); },
        std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr), workspace);
    library.openDirectory();
    EXPECT_EQ(workspace.opened, QStringList({folder}));
    // Opening a folder that does not exist passes its path on and leaves the disk alone.
    EXPECT_FALSE(QFileInfo::exists(folder));
    const MediaLibraryEntry entry{folder + QStringLiteral("/a.png"), baseTime(), 5};
    library.revealInFinder(entry);
    EXPECT_EQ(workspace.revealed, QStringList({entry.path}));
}

// Points XDG_DATA_HOME at a folder beside the test's files (one file system), with
// QStandardPaths out of its test mode so that the trash follows the variable.
class MediaLibraryTrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // Saved before it is overwritten, so that TearDown() can put it back for the tests that
        // follow.
        oldDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
        // In test mode QStandardPaths uses its own locations and ignores the variable, so the
        // checks below dataHome() would look in the wrong place.
        QStandardPaths::setTestModeEnabled(false);
        ASSERT_TRUE(QDir().mkpath(folder()));
        // The trash is made inside the data folder, never the data folder itself.
        ASSERT_TRUE(QDir().mkpath(dataHome()));
    }
    void TearDown() override
    {
        // Test mode goes back on so that later tests do not reach the user's real folders through
        // QStandardPaths.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_DATA_HOME", oldDataHome_);
    }
    QString dataHome() const { return root_.filePath(QStringLiteral("data")); }
    QString folder() const { return root_.filePath(QStringLiteral("Shots")); }

    QTemporaryDir root_;
    QByteArray oldDataHome_;
    RecordingWorkspace workspace_;
};

TEST_F(MediaLibraryTrashTest, TheFileGoesToTheTrashAndLeavesTheList)
{
    ScreenshotLibraryModel library(
        [&] { return folder(); }, std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr),
        workspace_);
    const QString kept = writeFile(folder(), QStringLiteral("kept.png"), baseTime());
    const QString doomed = writeFile(folder(), QStringLiteral("doomed.png"), baseTime().addSecs(1));
    library.note(kept);
    const auto entry = library.note(doomed);
    ASSERT_TRUE(entry);
    // Has to come after the notes, because a successful note() clears the message.
    library.setError(QStringLiteral("earlier"));

    library.trash(*entry);
    EXPECT_FALSE(QFileInfo::exists(doomed));
    // The trash keeps the file itself under "files" and a record of where it came from under
    // "info", with ".trashinfo" added to the name.
    EXPECT_TRUE(QFileInfo::exists(dataHome() + QStringLiteral("/Trash/files/doomed.png")));
    QFile info(dataHome() + QStringLiteral("/Trash/info/doomed.png.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("Path="));
    EXPECT_EQ(names(library.entries()), QStringList({"kept.png"}));
    EXPECT_EQ(library.errorText(), "earlier"); // left as it was
}

TEST_F(MediaLibraryTrashTest, AGoneFileIsNamedAndKept)
{
    ScreenshotLibraryModel library(
        [&] { return folder(); }, std::make_shared<MediaThumbnailCache>(MediaThumbnailCache::defaultByteLimit, nullptr),
        workspace_);
    const QString gone = writeFile(folder(), QStringLiteral("gone.png"), baseTime());
    const auto entry = library.note(gone);
    ASSERT_TRUE(entry);
    // Removed behind the model's back, so the entry is still listed but moving its file to the
    // trash must fail.
    ASSERT_TRUE(QFile::remove(gone));
    LogCapture log("app.vantrel.screenshot");

    library.trash(*entry);
    EXPECT_EQ(library.errorText(), "Could not delete gone.png");
    // After a failure the entry stays, so the list changes only when the file has really been
    // moved.
    EXPECT_EQ(names(library.entries()), QStringList({"gone.png"}));
    const QStringList failures = log.lines().filter(QStringLiteral("thư viện: xoá lỗi — "));
    EXPECT_EQ(failures.size(), 1) << log.lines().join('\n').toStdString();
}

} // namespace
