// Placing files: new files under free names, files replaced in place, the fallbacks of file
// systems without a no-replace rename or hard links, links planted at either name, writers
// racing for one name, and a process that dies between writing and naming.
#include "platform/FilePlacement.h"
#include "platform/media/CrashSafeMovie.h"
#include "support/NoLinkMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vantrel;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode;
}

// The way a file system lets a file take a name: what the no-replace rename and a hard link
// answer (0: the real call).
struct Way {
    const char* name;
    int renameError;
    int linkError;
};

const Way everyWay[] = {
    {"rename", 0, 0},
    {"link after EINVAL", EINVAL, 0},
    {"link after ENOSYS", ENOSYS, 0},
    {"link after ENOTSUP", ENOTSUP, 0},
    {"copy after EINVAL, EPERM", EINVAL, EPERM},
    {"copy after EINVAL, EOPNOTSUPP", EINVAL, EOPNOTSUPP},
    {"copy after ENOTSUP, ENOSYS", ENOTSUP, ENOSYS},
    {"copy after EINVAL, EINVAL", EINVAL, EINVAL},
};

class FilePlacementWay : public testing::TestWithParam<Way> {
protected:
    void SetUp() override { FilePlacement::testing::refuseCalls(GetParam().renameError, GetParam().linkError); }
    void TearDown() override { FilePlacement::testing::refuseCalls(0, 0); }

    QString path(const QString& name) const { return dir_.filePath(name); }
    // Everything in the folder, hidden entries and links too.
    QStringList entries() const
    {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir_;
    QTemporaryDir elsewhere_;
};

TEST_P(FilePlacementWay, ANewFileTakesTheFirstFreeNameAndReplacesNothing)
{
    ASSERT_TRUE(test::writeBytes(path("shot.png"), "first"));
    ASSERT_TRUE(test::writeBytes(path("shot-2.png"), "second"));

    auto placed = FilePlacement::writeNew(path("shot.png"), "third", 0640);
    ASSERT_TRUE(placed) << placed.error().message().toStdString();
    EXPECT_EQ(*placed, path("shot-3.png"));
    EXPECT_EQ(test::readBytes(path("shot.png")), "first");
    EXPECT_EQ(test::readBytes(path("shot-2.png")), "second");
    EXPECT_EQ(test::readBytes(path("shot-3.png")), "third");
    EXPECT_EQ(modeOf(*placed) & 07777, 0640u);
    // No hidden file stays behind, whichever way the name was taken.
    EXPECT_EQ(entries(), (QStringList{"shot-2.png", "shot-3.png", "shot.png"}));
}

TEST_P(FilePlacementWay, ALinkAtTheFinalNameIsNeverFollowed)
{
    const QString victim = elsewhere_.filePath("victim");
    ASSERT_TRUE(test::writeBytes(victim, "not yours"));
    ASSERT_TRUE(QFile::link(victim, path("clip.gif")));
    // A dangling link too: creating through it would make a file elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere_.filePath("nothing-here"), path("clip-2.gif")));

    auto placed = FilePlacement::writeNew(path("clip.gif"), "ours");
    ASSERT_TRUE(placed) << placed.error().message().toStdString();
    EXPECT_EQ(*placed, path("clip-3.gif"));
    EXPECT_EQ(test::readBytes(*placed), "ours");
    EXPECT_EQ(test::readBytes(victim), "not yours");
    EXPECT_FALSE(QFileInfo::exists(elsewhere_.filePath("nothing-here")));
    EXPECT_TRUE(QFileInfo(path("clip.gif")).isSymLink());
    EXPECT_TRUE(QFileInfo(path("clip-2.gif")).isSymLink());
}

TEST_P(FilePlacementWay, ALinkPutAtTheHiddenNameAfterCreationIsNeitherFollowedNorPlaced)
{
    const QString victim = elsewhere_.filePath("victim");
    ASSERT_TRUE(test::writeBytes(victim, "not yours"));
    auto hidden = FilePlacement::HiddenFile::at(path(".movie.mp4.part"));
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(hidden->write("ours"));
    // Someone swaps the hidden name for a link between the writing and the naming.
    ASSERT_TRUE(QFile::rename(hidden->path(), path(".moved-away")));
    ASSERT_TRUE(QFile::link(victim, hidden->path()));

    auto placed = FilePlacement::placeNew(hidden->fd(), hidden->path(), path("movie.mp4"));
    ASSERT_TRUE(placed) << placed.error().message().toStdString();
    EXPECT_EQ(*placed, path("movie.mp4"));
    EXPECT_FALSE(QFileInfo(*placed).isSymLink());
    EXPECT_EQ(test::readBytes(*placed), "ours");
    EXPECT_EQ(test::readBytes(victim), "not yours");
    // What stands at the hidden name is not ours: it is left where it is.
    EXPECT_TRUE(QFileInfo(path(".movie.mp4.part")).isSymLink());
}

TEST_P(FilePlacementWay, TwoWritersOfOneNameGetTwoNames)
{
    constexpr int writers = 8;
    std::vector<std::thread> threads;
    std::vector<std::expected<QString, FileError>> results(writers, std::unexpected(FileError{}));
    for (int i = 0; i < writers; ++i) {
        threads.emplace_back(
            [&, i] { results[i] = FilePlacement::writeNew(path("stitch.png"), QByteArray::number(i).repeated(1000)); });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<QString> names;
    for (int i = 0; i < writers; ++i) {
        ASSERT_TRUE(results[i]) << results[i].error().message().toStdString();
        names.insert(*results[i]);
        EXPECT_EQ(test::readBytes(*results[i]), QByteArray::number(i).repeated(1000));
    }
    EXPECT_EQ(names.size(), std::size_t(writers));
    EXPECT_EQ(entries().size(), writers); // and no hidden file left
}

TEST_P(FilePlacementWay, ReplacingPutsAFileWithItsModeInPlaceOfALink)
{
    const QString victim = elsewhere_.filePath("victim");
    ASSERT_TRUE(test::writeBytes(victim, "not yours"));
    ASSERT_TRUE(QFile::link(victim, path("tray.json")));

    ASSERT_TRUE(FilePlacement::writeReplacing(path("tray.json"), "{}", 0600));
    EXPECT_FALSE(QFileInfo(path("tray.json")).isSymLink());
    EXPECT_EQ(test::readBytes(path("tray.json")), "{}");
    EXPECT_EQ(modeOf(path("tray.json")) & 07777, 0600u);
    EXPECT_EQ(test::readBytes(victim), "not yours");

    // A file there is replaced whole; a missing one is made.
    ASSERT_TRUE(FilePlacement::writeReplacing(path("tray.json"), "[1]", 0600));
    EXPECT_EQ(test::readBytes(path("tray.json")), "[1]");
    ASSERT_TRUE(FilePlacement::writeReplacing(path("other.json"), "[2]", 0644));
    EXPECT_EQ(modeOf(path("other.json")) & 07777, 0644u);
    EXPECT_EQ(entries(), (QStringList{"other.json", "tray.json"}));
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FilePlacementWay, testing::ValuesIn(everyWay),
                         [](const testing::TestParamInfo<Way>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// A real file system without a no-replace rename or hard links (a FUSE mount answering as
// SMB/CIFS does, the link refused with the parameter's error): new files still take free
// names, never through a link, and files are still replaced in place.
class FilePlacementWithoutLinks : public testing::TestWithParam<int> {};

TEST_P(FilePlacementWithoutLinks, NewFilesTakeFreeNamesAndFilesAreReplaced)
{
    test::NoLinkMount mount(GetParam());
    if (!mount.mounted())
        GTEST_SKIP() << mount.why().toStdString();
    const auto entries = [&] {
        return QDir(mount.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };
    // The mount answers as such a file system does.
    ASSERT_TRUE(test::writeBytes(mount.filePath("probe"), "x"));
    const QByteArray probe = QFile::encodeName(mount.filePath("probe"));
    const QByteArray other = QFile::encodeName(mount.filePath("probe-2"));
    EXPECT_EQ(::renameat2(AT_FDCWD, probe.constData(), AT_FDCWD, other.constData(), RENAME_NOREPLACE), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(::link(probe.constData(), other.constData()), -1);
    EXPECT_EQ(errno, GetParam());
    ASSERT_TRUE(QFile::remove(mount.filePath("probe")));

    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    ASSERT_TRUE(test::writeBytes(victim, "not yours"));
    ASSERT_TRUE(QFile::link(victim, mount.filePath("shot.png")));
    auto first = FilePlacement::writeNew(mount.filePath("shot.png"), "first", 0644);
    auto second = FilePlacement::writeNew(mount.filePath("shot.png"), "second", 0644);
    ASSERT_TRUE(first) << first.error().message().toStdString();
    ASSERT_TRUE(second) << second.error().message().toStdString();
    EXPECT_EQ(*first, mount.filePath("shot-2.png"));
    EXPECT_EQ(*second, mount.filePath("shot-3.png"));
    EXPECT_EQ(test::readBytes(*first), "first");
    EXPECT_EQ(test::readBytes(*second), "second");
    EXPECT_EQ(modeOf(*first) & 07777, 0644u);
    EXPECT_EQ(test::readBytes(victim), "not yours");

    std::vector<std::thread> threads;
    std::vector<std::expected<QString, FileError>> racing(4, std::unexpected(FileError{}));
    for (std::size_t i = 0; i < racing.size(); ++i)
        threads.emplace_back([&, i] { racing[i] = FilePlacement::writeNew(mount.filePath("race.png"), "x"); });
    for (std::thread& thread : threads)
        thread.join();
    std::set<QString> names;
    for (const auto& placed : racing) {
        ASSERT_TRUE(placed) << placed.error().message().toStdString();
        names.insert(*placed);
    }
    EXPECT_EQ(names.size(), racing.size());

    ASSERT_TRUE(FilePlacement::writeReplacing(mount.filePath("tray.json"), "{}", 0600));
    ASSERT_TRUE(FilePlacement::writeReplacing(mount.filePath("tray.json"), "[1]", 0600));
    EXPECT_EQ(test::readBytes(mount.filePath("tray.json")), "[1]");
    EXPECT_EQ(modeOf(mount.filePath("tray.json")) & 07777, 0600u);
    // Nothing hidden stays behind.
    EXPECT_EQ(entries(), (QStringList{"race-2.png", "race-3.png", "race-4.png", "race.png", "shot-2.png", "shot-3.png",
                                      "shot.png", "tray.json"}));
}

INSTANTIATE_TEST_SUITE_P(LinkRefused, FilePlacementWithoutLinks, testing::Values(EPERM, EOPNOTSUPP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == EPERM ? "EPERM" : "EOPNOTSUPP");
                         });

TEST(FilePlacement, AnErrorOtherThanAMissingCallFailsAndLeavesNoFile)
{
    QTemporaryDir dir;
    struct Case {
        int renameError;
        int linkError;
    };
    for (const Case c : {Case{EACCES, 0}, Case{EINVAL, EACCES}, Case{ENOSPC, 0}}) {
        SCOPED_TRACE(testing::Message() << c.renameError << ", " << c.linkError);
        // The road of a hidden file under a name, which tries the rename first.
        FilePlacement::testing::refuseNameless(true);
        FilePlacement::testing::refuseCalls(c.renameError, c.linkError);
        auto placed = FilePlacement::writeNew(dir.filePath("shot.png"), "bytes");
        FilePlacement::testing::refuseCalls(0, 0);
        FilePlacement::testing::refuseNameless(false);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error().code, c.linkError ? c.linkError : c.renameError);
        EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

TEST(FilePlacement, AMissingFolderFails)
{
    QTemporaryDir dir;
    auto placed = FilePlacement::writeNew(dir.filePath("gone/shot.png"), "bytes");
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().code, ENOENT);
    EXPECT_FALSE(FilePlacement::writeReplacing(dir.filePath("gone/tray.json"), "{}", 0600));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
}

// A process killed between writing its hidden file and naming it leaves that hidden file and
// nothing under a final name; the recorder's search for left-behind copies finds it once the
// process is gone.
TEST(FilePlacement, AProcessKilledBeforeTheNamingLeavesOnlyItsHiddenFile)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(".clip.mp4.part.copy");
    const QString finalName = dir.filePath("clip.mp4");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto hidden = FilePlacement::HiddenFile::at(copy);
        if (!hidden || !hidden->write("half a movie"))
            ::_exit(2);
        (void)::write(ready[1], "x", 1);
        // Waits to be killed with its file open and locked, as a copy still being written.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // While the writer lives, its copy is not left behind.
    EXPECT_TRUE(media::CrashSafeMovie::findLeftBehind(dir.path()).staleCopies.isEmpty());
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{".clip.mp4.part.copy"});
    EXPECT_FALSE(QFileInfo::exists(finalName));
    EXPECT_EQ(test::readBytes(copy), "half a movie");
    EXPECT_EQ(media::CrashSafeMovie::findLeftBehind(dir.path()).staleCopies, QStringList{copy});
}

} // namespace

namespace {

// `size` bytes that differ from block to block, so that a block written twice or in the
// wrong place shows.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4096 * 7) & 0xff);
    return bytes;
}

// Whether the file system of `folder` takes direct writes at all.
bool takesDirectWrites(const QString& folder)
{
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath("direct-probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_DIRECT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
    }
    return fd >= 0;
}

// How many of the file's pages are in the page cache.
qsizetype cachedPages(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size == 0)
        return -1;
    void* map = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(static_cast<size_t>((info.st_size + page - 1) / page));
    qsizetype count = -1;
    if (::mincore(map, static_cast<size_t>(info.st_size), resident.data()) == 0)
        count = std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    ::munmap(map, static_cast<size_t>(info.st_size));
    return count;
}

} // namespace

TEST_P(FilePlacementWay, AFileWrittenStraightToTheDiskHoldsExactlyItsBytes)
{
    // Below the minimum, on it, one byte over, a partial last block, across the writer's
    // 1 MiB chunks with an odd tail.
    const qsizetype sizes[] = {4096, FilePlacement::directMinimum, FilePlacement::directMinimum + 1,
                               FilePlacement::directMinimum + 4095, 3 * FilePlacement::directMinimum + 12345};
    for (const qsizetype size : sizes) {
        const QByteArray bytes = patterned(size);
        auto placed = FilePlacement::writeNew(path("big.png"), bytes, 0644, 1, FilePlacement::Route::directToDisk);
        ASSERT_TRUE(placed) << size << ": " << placed.error().message().toStdString();
        EXPECT_EQ(test::readBytes(*placed), bytes) << size;
        ASSERT_TRUE(QFile::remove(*placed));
    }
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
}

TEST(FilePlacement, ALargeFileWrittenStraightToTheDiskLeavesTheCacheAlone)
{
    QTemporaryDir dir;
    if (!takesDirectWrites(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path().toStdString() << " takes no direct writes";
    const QByteArray bytes = patterned(4 * FilePlacement::directMinimum + 100);
    auto direct = FilePlacement::writeNew(dir.filePath("direct.png"), bytes, 0644, 1,
                                          FilePlacement::Route::directToDisk);
    auto cached = FilePlacement::writeNew(dir.filePath("cached.png"), bytes, 0644);
    ASSERT_TRUE(direct && cached);
    // The page cache holds at most the last partial block of the direct file, and the whole
    // of the one written through it.
    EXPECT_LE(cachedPages(*direct), 1);
    EXPECT_GT(cachedPages(*cached), bytes.size() / 4096 / 2);
    EXPECT_EQ(test::readBytes(*direct), bytes);
}

TEST(FilePlacement, DirectWritesFallBackWhereTheyCannotBeMade)
{
    // tmpfs (no direct writes on older kernels) and a FUSE mount, each when there is one.
    std::vector<QString> folders;
    std::optional<QTemporaryDir> shm;
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        shm.emplace(QStringLiteral("/dev/shm/vantrel-test-XXXXXX"));
        if (shm->isValid())
            folders.push_back(shm->path());
    }
    test::NoLinkMount mount;
    if (mount.mounted())
        folders.push_back(mount.path());
    if (folders.empty())
        GTEST_SKIP() << "neither tmpfs nor a FUSE mount here";
    const QByteArray bytes = patterned(2 * FilePlacement::directMinimum + 777);
    for (const QString& folder : folders) {
        auto placed = FilePlacement::writeNew(QDir(folder).filePath("big.png"), bytes, 0644, 1,
                                              FilePlacement::Route::directToDisk);
        ASSERT_TRUE(placed) << folder.toStdString() << ": " << placed.error().message().toStdString();
        EXPECT_EQ(test::readBytes(*placed), bytes) << folder.toStdString();
    }
}

TEST(FilePlacement, AFileNotAtABlockBoundaryIsWrittenWholeStill)
{
    QTemporaryDir dir;
    auto file = FilePlacement::HiddenFile::beside(dir.filePath("joined.bin"), 0644);
    ASSERT_TRUE(file);
    const QByteArray head("a head that leaves the position off a block boundary");
    const QByteArray body = patterned(FilePlacement::directMinimum + 3000);
    ASSERT_TRUE(file->write(head));
    ASSERT_TRUE(file->write(body, FilePlacement::Route::directToDisk));
    ASSERT_TRUE(file->write(head, FilePlacement::Route::directToDisk)); // small: through the cache
    auto placed = file->placeNew(dir.filePath("joined.bin"));
    ASSERT_TRUE(placed);
    EXPECT_EQ(test::readBytes(*placed), head + body + head);
}

// On a file system with neither a no-replace rename nor hard links, a process killed while it
// places a large new file leaves the whole file under the final name or nothing there: the
// final name never shows a part of it. The killer strikes as soon as anything with bytes
// stands at the final name.
TEST(FilePlacement, AKillWhilePlacingWithoutLinksLeavesTheWholeFileOrNone)
{
    QTemporaryDir dir;
    const QString finalName = dir.filePath("clip.mp4");
    const QByteArray bytes = patterned(qsizetype(32) << 20);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FilePlacement::testing::refuseCalls(EINVAL, EPERM);
        auto placed = FilePlacement::writeNew(finalName, bytes, 0644);
        ::_exit(placed && *placed == finalName ? 0 : 2);
    }
    const QByteArray native = QFile::encodeName(finalName);
    int status = 0;
    bool ended = false;
    for (;;) {
        struct stat info {};
        if (::lstat(native.constData(), &info) == 0 && info.st_size > 0) {
            ::kill(child, SIGKILL);
            break;
        }
        const pid_t waited = ::waitpid(child, &status, WNOHANG);
        ASSERT_GE(waited, 0);
        if (waited == child) {
            ended = true;
            break;
        }
        std::this_thread::yield();
    }
    if (!ended) {
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    if (QFileInfo::exists(finalName)) {
        EXPECT_TRUE(test::readBytes(finalName) == bytes)
            << "the final name holds " << QFileInfo(finalName).size() << " of " << bytes.size() << " bytes";
    }
}
