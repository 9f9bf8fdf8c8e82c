#include "platform/FilePlacement.h"
#include "support/FileBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using vantrel::FilePlacement::HiddenFile;
using vantrel::test::readBytes;
using vantrel::test::writeBytes;
namespace FilePlacement = vantrel::FilePlacement;

namespace {

} // namespace

TEST(HiddenFileTest, NumberGoesBeforeTheExtension)
{
    struct Case {
        const char* path;
        int number;
        const char* expected;
    };
    const Case cases[] = {
        {"/videos/recording-2026-03-02_14-05-09.mp4", 1, "/videos/recording-2026-03-02_14-05-09.mp4"},
        {"/videos/recording-2026-03-02_14-05-09.mp4", 2, "/videos/recording-2026-03-02_14-05-09-2.mp4"},
        {"/videos/clip.mp4", 13, "/videos/clip-13.mp4"},
        {"/videos/archive.tar.gz", 2, "/videos/archive.tar-2.gz"},
        {"/videos/noextension", 2, "/videos/noextension-2"},
        {"/videos.d/noextension", 3, "/videos.d/noextension-3"},
        {"/videos/.hidden", 2, "/videos/.hidden-2"},
        {"relative.mov", 2, "relative-2.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FilePlacement::numberedPath(QString::fromUtf8(c.path), c.number), QString::fromUtf8(c.expected));
    }
}

TEST(HiddenFileTest, TakenNamesAreSkippedAndNeverTouched)
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(writeBytes(wanted, "first"));
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("clip-2.mp4")), "second"));

    auto file = HiddenFile::at(wanted, true);
    ASSERT_TRUE(file.has_value()) << file.error().message().toStdString();
    EXPECT_EQ(file->path(), dir.filePath(QStringLiteral("clip-3.mp4")));
    EXPECT_EQ(readBytes(wanted), "first");
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("clip-2.mp4"))), "second");
    EXPECT_TRUE(QFileInfo::exists(file->path()));
}

TEST(HiddenFileTest, ALinkPlantedUnderTheNameIsNotFollowed)
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath(QStringLiteral("clip.mp4"));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(wanted).constData()), 0);

    auto file = HiddenFile::at(wanted, true);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path(), dir.filePath(QStringLiteral("clip-2.mp4")));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(HiddenFileTest, RemoveDeletesOnlyOnce)
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath(QStringLiteral("clip.mp4"));
    auto file = HiddenFile::at(wanted, true);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->remove().has_value());
    EXPECT_FALSE(QFileInfo::exists(wanted));

    // Someone else creates a file under the same name: a second remove leaves it alone.
    ASSERT_TRUE(writeBytes(wanted, "theirs"));
    EXPECT_TRUE(file->remove().has_value());
    EXPECT_EQ(readBytes(wanted), "theirs");
}

// A file put under the name since (the name was removed or renamed away by someone else) is
// not ours: remove() leaves it, whether the descriptor is still open or was closed.
TEST(HiddenFileTest, RemoveLeavesAFilePutUnderItsNameSince)
{
    for (const bool closedFirst : {false, true}) {
        QTemporaryDir dir;
        const QString wanted = dir.filePath(QStringLiteral(".clip.mp4.part"));
        auto file = HiddenFile::at(wanted);
        ASSERT_TRUE(file.has_value());
        if (closedFirst) {
            ASSERT_TRUE(file->close().has_value());
        }
        ASSERT_EQ(::unlink(QFile::encodeName(wanted).constData()), 0);
        ASSERT_TRUE(writeBytes(wanted, "theirs"));
        EXPECT_TRUE(file->remove().has_value()) << closedFirst;
        EXPECT_EQ(readBytes(wanted), "theirs") << closedFirst;
        EXPECT_TRUE(file->path().isEmpty());
    }
}

// A placed file is still ours under its new name: remove() takes it.
TEST(HiddenFileTest, RemoveAfterPlacingTakesThePlacedFile)
{
    QTemporaryDir dir;
    auto file = HiddenFile::at(dir.filePath(QStringLiteral(".clip.mp4.part")));
    ASSERT_TRUE(file.has_value());
    const auto placed = file->placeNew(dir.filePath(QStringLiteral("clip.mp4")));
    ASSERT_TRUE(placed.has_value());
    EXPECT_TRUE(QFileInfo::exists(*placed));
    EXPECT_TRUE(file->remove().has_value());
    EXPECT_FALSE(QFileInfo::exists(*placed));
}

TEST(HiddenFileTest, AMissingFolderIsReported)
{
    QTemporaryDir dir;
    auto file = HiddenFile::at(dir.filePath(QStringLiteral("missing/clip.mp4")), true);
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(file.error().message().contains(QStringLiteral("missing/clip.mp4")));
}

// The lock marks a file as being written, so another instance's search for files left
// behind must never meet the file's name without it. The file system holds every open in the
// folder until the test has looked at the file being opened (a permission event): a file that
// already has its name there must already be locked. Needs the right to watch the file system
// (root); skipped otherwise.
TEST(HiddenFileTest, TheNameNeverShowsWithoutTheLock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (watch < 0)
        GTEST_SKIP() << "cannot watch the file system here: " << std::strerror(errno);
    ASSERT_EQ(::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                              QFile::encodeName(dir.path()).constData()),
              0)
        << std::strerror(errno);

    std::atomic<bool> done{false};
    std::atomic<int> named{0};     // opens of a file that had its name in the folder
    std::atomic<int> namedFree{0}; // ... and nobody's lock on it
    std::thread watcher([&] {
        std::array<char, 4096> buffer{};
        while (!done) {
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            ssize_t left = ::read(watch, buffer.data(), buffer.size());
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer.data()); FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0)
                    continue;
                struct stat info {};
                if (::fstat(event->fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 0) {
                    ++named;
                    if (::flock(event->fd, LOCK_EX | LOCK_NB) == 0) {
                        ++namedFree;
                        ::flock(event->fd, LOCK_UN);
                    }
                }
                const fanotify_response allow{event->fd, FAN_ALLOW};
                (void)::write(watch, &allow, sizeof allow);
                ::close(event->fd);
            }
        }
    });

    for (int i = 0; i < 3; ++i) {
        auto file = HiddenFile::at(dir.filePath(QStringLiteral("clip-%1.mp4").arg(i)));
        EXPECT_TRUE(file.has_value()) << file.error().message().toStdString();
    }
    // A file opened again by its name is seen by the watch, and is locked while it is held.
    auto held = HiddenFile::at(dir.filePath(QStringLiteral("held.mp4")));
    ASSERT_TRUE(held.has_value());
    {
        QFile again(held->path());
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    }
    done = true;
    watcher.join();
    ::close(watch);

    EXPECT_GE(named.load(), 1) << "the watch saw no open of a named file";
    EXPECT_EQ(namedFree.load(), 0) << named.load() << " opens of a named file";
}
