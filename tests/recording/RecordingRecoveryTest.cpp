// Recordings a crash left in their hidden files are finished at launch: by the recovery on
// its thread, and through the hand-over, which tells the user where the movie is.
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingRecovery.h"
#include "recording/RecordingRecoveryHandOver.h"

#include "app/AppPreferences.h"
#include "media/VideoWriter.h"
#include "platform/Clock.h"
#include "platform/PixelBuffer.h"
#include "platform/media/CrashSafeMovie.h"
#include "support/AppServices.h"
#include "support/Ffprobe.h"
#include "support/FileBytes.h"
#include "support/ManualClock.h"
#include "support/MovieMaker.h"
#include "support/TempDefaults.h"

#include <QDir>
#include <QtEndian>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stop_token>
#include <sys/file.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// The hidden file of a recording of `seconds`, as it lay on disk while being written (what
// a crash at that moment leaves).
QByteArray interruptedRecording(double seconds)
{
    QTemporaryDir scratch;
    auto writer = VideoWriter::create(QUrl::fromLocalFile(scratch.filePath(QStringLiteral("r.mp4"))), QSizeF(160, 120),
                                      AudioSource::none);
    if (!writer)
        return {};
    const int frames = static_cast<int>(seconds * 60);
    for (int i = 0; i < frames; ++i) {
        if (!QTest::qWaitFor([&] { return (*writer)->isReadyForVideo(); }, 20000))
            return {};
        auto frame = PixelBuffer::allocate(160, 120);
        for (int y = 0; y < 120; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(frame->row(y)), 160, 0xff000000u | static_cast<uint32_t>(i));
        (*writer)->appendPixelBuffer(std::move(frame), 50.0 + i / 60.0);
    }
    if (!QTest::qWaitFor([&] { return (*writer)->videoFramesWritten() >= frames - 10; }, 60000))
        return {};
    QFile hidden(scratch.filePath(QStringLiteral(".r.mp4.part")));
    const QByteArray bytes = hidden.open(QIODevice::ReadOnly) ? hidden.readAll() : QByteArray();
    (void)(*writer)->cancelAndDelete();
    return bytes;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The length of the first `count` boxes of an MP4 file's bytes.
qsizetype boxesLength(const QByteArray& bytes, int count)
{
    qsizetype at = 0;
    for (int i = 0; i < count && at + 8 <= bytes.size(); ++i)
        at += qFromBigEndian<quint32>(bytes.constData() + at);
    return at;
}

// Whether some process other than the caller's open file holds the lock of `path`.
bool isLockedElsewhere(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

class RecordingRecoveryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { movie = new QByteArray(interruptedRecording(3.0)); }
    static void TearDownTestSuite() { delete std::exchange(movie, nullptr); }
    void SetUp() override { ASSERT_FALSE(movie->isEmpty()); }

    static QByteArray* movie;
};
QByteArray* RecordingRecoveryTest::movie = nullptr;

} // namespace

// Every folder is searched once (a folder named twice, or missing, changes nothing); each
// hidden movie becomes its movie, and a copy a dead process left unfinished is removed.
TEST_F(RecordingRecoveryTest, EachFolderIsSearchedOnceAndEveryMovieRecovered)
{
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(test::writeBytes(first.filePath(QStringLiteral(".a.mp4.part")), *movie));
    ASSERT_TRUE(test::writeBytes(first.filePath(QStringLiteral(".a.mp4.part.copy")), "half a copy"));
    ASSERT_TRUE(test::writeBytes(second.filePath(QStringLiteral(".b.mp4.part")), *movie));
    ASSERT_TRUE(test::writeBytes(second.filePath(QStringLiteral(".c.mp4.part")), "not a movie"));
    ASSERT_TRUE(test::writeBytes(second.filePath(QStringLiteral(".d.mp4.part")), movie->left(100)));

    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverIn(
        {first.path(), second.path(), first.path() + QStringLiteral("/"), first.filePath(QStringLiteral("missing"))});
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results[0].path, first.filePath(QStringLiteral("a.mp4")));
    EXPECT_EQ(results[1].path, second.filePath(QStringLiteral("b.mp4")));
    EXPECT_TRUE(results[2].path.isEmpty());
    EXPECT_EQ(results[2].hiddenPath, second.filePath(QStringLiteral(".c.mp4.part")));
    EXPECT_FALSE(results[2].error.isEmpty());
    EXPECT_FALSE(results[2].empty);
    // Cut in its header: the recording died as it began, and its file goes.
    EXPECT_TRUE(results[3].path.isEmpty());
    EXPECT_TRUE(results[3].empty);

    EXPECT_EQ(filesIn(first.path()), QStringList{QStringLiteral("a.mp4")});
    EXPECT_EQ(filesIn(second.path()), (QStringList{QStringLiteral(".c.mp4.part"), QStringLiteral("b.mp4")}));
    EXPECT_GE(test::probeMovie(first.filePath(QStringLiteral("a.mp4"))).videoFrames, 60);
}

// A coordinator and its hand-over over an empty videos folder of the test's own, chosen
// before the preferences are made.
struct HandOverRig {
    static QString chosenVideos(const QString& folder)
    {
        QDir().mkpath(folder);
        UserDefaults::standard().set(QString::fromLatin1(AppPreferences::videoDirectoryKey), folder);
        return folder;
    }

    test::TempDefaults temp;
    const QString videos = chosenVideos(temp.dir() + QStringLiteral("/videos"));
    test::ManualClock countdownClock;
    test::AppServices services{countdownClock};
    RecordingCoordinator coordinator{Clock::system(), services.preferences, services.telemetry, services.countdown};
    RecordingRecoveryHandOver handOver{coordinator};
};

// At launch the hand-over finishes what it finds in the videos folder off the main thread,
// names the movie in the coordinator's status line and tells of it; what it cannot read is
// named too.
TEST_F(RecordingRecoveryTest, TheHandOverTellsWhereTheRecoveredRecordingIs)
{
    HandOverRig rig;
    const QString& videos = rig.videos;
    RecordingCoordinator& coordinator = rig.coordinator;
    RecordingRecoveryHandOver& handOver = rig.handOver;

    ASSERT_TRUE(test::writeBytes(videos + QStringLiteral("/.recording-2026-12-14_10-00-00.mp4.part"), *movie));
    QSignalSpy recovered(&handOver, &RecordingRecoveryHandOver::recordingRecovered);
    handOver.recoverInterruptedRecordings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recovered.isEmpty(); }, 60000));
    const QString path = videos + QStringLiteral("/recording-2026-12-14_10-00-00.mp4");
    EXPECT_EQ(recovered.first().first().toUrl(), QUrl::fromLocalFile(path));
    EXPECT_EQ(coordinator.statusMessage(),
              QStringLiteral("Recovered an interrupted recording: recording-2026-12-14_10-00-00.mp4"));
    EXPECT_EQ(filesIn(videos), QStringList{QStringLiteral("recording-2026-12-14_10-00-00.mp4")});

    const QString broken = videos + QStringLiteral("/.recording-2026-12-14_11-00-00.mp4.part");
    ASSERT_TRUE(test::writeBytes(broken, QByteArray(64, '\0') + movie->mid(64))); // a damaged start
    handOver.recoverInterruptedRecordings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.statusMessage().contains(broken); }, 60000))
        << coordinator.statusMessage().toStdString();
    EXPECT_TRUE(QFile::exists(broken));
}

// A recovery that ends while a recording is under way (here: counting down to its start)
// leaves that recording's status line alone; the library still learns of the movie.
TEST_F(RecordingRecoveryTest, ARecoveryDuringAStartKeepsTheStartsStatus)
{
    HandOverRig rig;
    rig.services.preferences.setCountdownSeconds(3);
    const QString& videos = rig.videos;
    RecordingCoordinator& coordinator = rig.coordinator;
    RecordingRecoveryHandOver& handOver = rig.handOver;

    coordinator.start();
    ASSERT_TRUE(coordinator.isStarting());
    const QString counting = coordinator.statusMessage();
    ASSERT_TRUE(test::writeBytes(videos + QStringLiteral("/.recording-2026-12-14_12-00-00.mp4.part"), *movie));
    QSignalSpy recovered(&handOver, &RecordingRecoveryHandOver::recordingRecovered);
    handOver.recoverInterruptedRecordings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recovered.isEmpty(); }, 60000));
    EXPECT_EQ(coordinator.statusMessage(), counting);
    coordinator.toggle(); // cancels the countdown
}

// What the search at launch does with each kind of file it may meet in a videos folder. It
// touches only the recorder's own hidden movies that nobody holds: a movie another process is
// writing (locked) is skipped, and a plain movie under a hidden name (an export finishing, or
// one that died) is someone else's and stays, as does every other name. Only a file that holds
// nothing is ever removed.
TEST_F(RecordingRecoveryTest, OnlyTheRecordersOwnUnheldFilesAreTouched)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QTemporaryDir scratch;
    const QString plain = scratch.filePath(QStringLiteral("plain.mp4"));
    ASSERT_TRUE(test::writeMovie(plain, test::MovieSpec{}));
    const QString plainAtTheEnd = scratch.filePath(QStringLiteral("plain-end.mp4"));
    test::MovieSpec indexLast;
    indexLast.fastStart = false;
    ASSERT_TRUE(test::writeMovie(plainAtTheEnd, indexLast));
    const QString exportCut = test::cutShortCopy(plainAtTheEnd, scratch.filePath(QStringLiteral("cut.mp4")), 0.5);
    ASSERT_FALSE(exportCut.isEmpty());

    enum class Fate { kept, finished, removed };
    const struct {
        const char* name;
        QByteArray bytes;
        Fate fate;
    } cases[] = {
        {".recording-1.mp4.part", *movie, Fate::finished},
        {".recording-2.mp4.part", *movie, Fate::kept}, // held by an open descriptor of this process
        {".recording-3.mp4.part", *movie, Fate::kept}, // held by another process
        {".recording-4.mp4.part", {}, Fate::removed},  // the recorder died as it created it
        {".recording-5.mp4.part", movie->left(boxesLength(*movie, 2)), Fate::removed}, // a header only
        {".clip.mp4.part", test::readBytes(plain), Fate::kept},                        // an export caught finishing
        {".clip-2.mp4.part", test::readBytes(exportCut), Fate::kept},                  // an export that died writing
        {".clip-3.mp4.part", test::readBytes(plain).left(40), Fate::kept},             // an export cut in its header
        {".clip.gif.part", "GIF89a, an export of another kind", Fate::kept},
        {"recording-6.mp4.part", *movie, Fate::kept}, // not hidden: not the recorder's name
        {".recording-7.mp4", *movie, Fate::kept},     // no ".part"
        {"recording-8.mp4", "a finished movie", Fate::kept},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(test::writeBytes(folder.filePath(QString::fromLatin1(c.name)), c.bytes)) << c.name;

    const int held = ::open(QFile::encodeName(folder.filePath(QStringLiteral(".recording-2.mp4.part"))).constData(),
                            O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    QProcess holder;
    holder.start(QStringLiteral("flock"), {folder.filePath(QStringLiteral(".recording-3.mp4.part")),
                                           QStringLiteral("sleep"), QStringLiteral("600")});
    ASSERT_TRUE(holder.waitForStarted(20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return isLockedElsewhere(folder.filePath(QStringLiteral(".recording-3.mp4.part"))); }, 20000));

    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverIn({folder.path()});

    holder.kill();
    holder.waitForFinished(20000);
    ::close(held);

    const QStringList after = filesIn(folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        switch (c.fate) {
        case Fate::kept:
            EXPECT_EQ(test::readBytes(path), c.bytes);
            break;
        case Fate::removed:
            EXPECT_FALSE(QFile::exists(path));
            break;
        case Fate::finished: {
            EXPECT_FALSE(QFile::exists(path));
            const QString movieName = QString::fromLatin1(c.name).mid(1).chopped(5);
            EXPECT_TRUE(after.contains(movieName)) << after.join(' ').toStdString();
            EXPECT_GE(test::probeMovie(folder.filePath(movieName)).videoFrames, 60);
            break;
        }
        }
    }
    // The two removed, the finished one under its movie's name, nothing else new.
    EXPECT_EQ(after.size(), qsizetype(std::size(cases)) - 2) << after.join(' ').toStdString();
    // The plain movies are reported as not the recorder's, never as failures to tell the user of.
    for (const RecordingRecovery::Result& result : results) {
        EXPECT_FALSE(result.hiddenPath.endsWith(QStringLiteral(".gif.part"))) << "another kind is not even looked at";
        if (QFileInfo(result.hiddenPath).fileName().startsWith(QStringLiteral(".clip"))) {
            EXPECT_TRUE(result.notOurs) << result.hiddenPath.toStdString() << ": " << result.error.toStdString();
        }
    }
}

// A stop ends a movie's copy between packets: the movie stays hidden for the next launch,
// nothing takes its final name, the unfinished copy (nameless) leaves nothing behind, and the
// next search finishes the movie.
TEST_F(RecordingRecoveryTest, AStoppedCopyLeavesTheMovieWholeToTheNextSearch)
{
    QTemporaryDir folder;
    const QString hidden = folder.filePath(QStringLiteral(".a.mp4.part"));
    ASSERT_TRUE(test::writeBytes(hidden, *movie));
    std::stop_source stop;
    stop.request_stop();

    auto stopped = media::CrashSafeMovie::recover(hidden, stop.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(media::CrashSafeMovie::wasStopped(stopped.error())) << stopped.error().message.toStdString();
    EXPECT_EQ(test::readBytes(hidden), *movie);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("a.mp4"))));
    const media::CrashSafeMovie::LeftBehind found = media::CrashSafeMovie::findLeftBehind(folder.path());
    // The copy is written nameless: a stopped one leaves nothing behind to sweep.
    EXPECT_TRUE(found.staleCopies.isEmpty());
    EXPECT_EQ(found.movies, QStringList{hidden});

    const QList<RecordingRecovery::Result> next = RecordingRecovery::recoverIn({folder.path()});
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].path, folder.filePath(QStringLiteral("a.mp4")));
    EXPECT_EQ(filesIn(folder.path()), QStringList{QStringLiteral("a.mp4")});
    EXPECT_GE(test::probeMovie(folder.filePath(QStringLiteral("a.mp4"))).videoFrames, 60);
}

// A recovery going when its owner goes (Quit) stops instead of holding the quit up for the
// rest of its work: what it has not finished stays hidden, whole, for the next launch.
TEST_F(RecordingRecoveryTest, TheRecoveryStopsWhenItsOwnerGoes)
{
    QTemporaryDir folder;
    constexpr int movies = 40;
    for (int i = 0; i < movies; ++i)
        ASSERT_TRUE(
            test::writeBytes(folder.filePath(QStringLiteral(".m%1.mp4.part").arg(i, 2, 10, QLatin1Char('0'))), *movie));
    const auto finished = [&] { return QDir(folder.path()).entryList({QStringLiteral("m*.mp4")}, QDir::Files); };

    QObject context;
    auto recovery = std::make_unique<RecordingRecovery>();
    recovery->start({folder.path()}, &context, [](const RecordingRecovery::Result&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished().isEmpty(); }, 60000));
    recovery.reset();

    const qsizetype done = finished().size();
    EXPECT_LT(done, movies) << "the recovery ran to its end after it was asked to stop";
    const QStringList hidden =
        QDir(folder.path()).entryList({QStringLiteral(".m*.mp4.part")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(hidden.size() + done, movies);
    for (const QString& name : hidden)
        EXPECT_EQ(test::readBytes(folder.filePath(name)), *movie) << name.toStdString();

    RecordingRecovery::recoverIn({folder.path()});
    EXPECT_EQ(finished().size(), movies);
    EXPECT_EQ(filesIn(folder.path()).size(), movies);
}
