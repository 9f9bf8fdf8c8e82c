// Files that nothing outlives but their final name: a nameless file placed as a new file or
// over another, with a hard link or without; and the records of hidden files kept where a
// file system has no nameless files, swept at the next launch only when the file is still
// the same and nobody holds it.
#include "platform/FilePlacement.h"
#include "platform/UnfinishedFiles.h"
#include "support/FileBytes.h"
#include "support/UnreadableFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;

namespace {

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(int fd, const QByteArray& bytes)
{
    return ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
}

// A nameless file given its name, through a link where the file system has them and as a copy
// where it does not.
class NamelessPlacement : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        FilePlacement::testing::refuseCalls(0, GetParam());
    }
    void TearDown() override { FilePlacement::testing::refuseCalls(0, 0); }

    int nameless()
    {
        auto fd = FilePlacement::createNameless(dir_.path());
        EXPECT_TRUE(fd) << (fd ? "" : fd.error().message().toStdString());
        if (!fd)
            return -1;
        EXPECT_TRUE(FilePlacement::isNameless(*fd));
        EXPECT_TRUE(writeBytes(*fd, "new bytes"));
        return *fd;
    }

    QTemporaryDir dir_;
};

TEST_P(NamelessPlacement, ANewFileTakesTheFirstFreeNameAndNothingElseShows)
{
    ASSERT_TRUE(QFile(dir_.filePath("shot.png")).open(QIODevice::WriteOnly));
    const int fd = nameless();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(namesIn(dir_.path()), QStringList{"shot.png"});
    const auto placed = FilePlacement::placeNew(fd, {}, dir_.filePath("shot.png"));
    ::close(fd);
    ASSERT_TRUE(placed) << placed.error().message().toStdString();
    EXPECT_EQ(*placed, dir_.filePath("shot-2.png"));
    EXPECT_EQ(namesIn(dir_.path()), QStringList({"shot-2.png", "shot.png"}));
    EXPECT_EQ(contentsOf(*placed), "new bytes");
}

TEST_P(NamelessPlacement, ReplacesATargetAndLeavesNoHiddenName)
{
    const QString target = dir_.filePath("movie.mp4");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const int fd = nameless();
    ASSERT_GE(fd, 0);
    const auto placed = FilePlacement::placeOver(fd, {}, target, 0640);
    ::close(fd);
    ASSERT_TRUE(placed) << placed.error().message().toStdString();
    EXPECT_EQ(namesIn(dir_.path()), QStringList{"movie.mp4"});
    EXPECT_EQ(contentsOf(target), "new bytes");
}

TEST_P(NamelessPlacement, AFailedReplaceLeavesTheFileNameless)
{
    // A folder under the target's name cannot be replaced by a file.
    const QString target = dir_.filePath("taken");
    ASSERT_TRUE(QDir().mkpath(target + "/inside"));
    const int fd = nameless();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(FilePlacement::placeOver(fd, {}, target, 0644));
    EXPECT_EQ(namesIn(dir_.path()), QStringList());
    EXPECT_TRUE(FilePlacement::isNameless(fd));
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Links, NamelessPlacement, testing::Values(0, EPERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "linked" : "copiedWithoutLinks");
                         });

TEST(NamelessFile, ARefusingFileSystemSaysSo)
{
    QTemporaryDir dir;
    FilePlacement::testing::refuseNameless(true);
    const auto fd = FilePlacement::createNameless(dir.path());
    FilePlacement::testing::refuseNameless(false);
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error().code, EOPNOTSUPP);
}

// What stands under a recorded name when the next launch sweeps.
enum class Standing { unlocked, locked, replaced, gone, written };

struct SweepCase {
    const char* name;
    Standing standing;
    bool fileStays;
    bool recordStays;
    // An empty placeholder holding a final name, not a file being written.
    UnfinishedFiles::Kind kind = UnfinishedFiles::Kind::file;
};

class UnfinishedFilesSweep : public testing::TestWithParam<SweepCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QDir(UnfinishedFiles::folder()).removeRecursively();
    }
    static QStringList records() { return namesIn(UnfinishedFiles::folder()); }

    QTemporaryDir dir_;
};

TEST_P(UnfinishedFilesSweep, RemovesOnlyTheSameFileWhenNobodyHoldsIt)
{
    const SweepCase& c = GetParam();
    const bool placeholder = c.kind == UnfinishedFiles::Kind::placeholder;
    const QString hidden = dir_.filePath(placeholder ? "shot.png" : ".out.mp4.part");
    auto fd = FilePlacement::createExclusive(hidden);
    ASSERT_TRUE(fd);
    if (!placeholder) {
        ASSERT_TRUE(writeBytes(*fd, "half a movie"));
    }
    auto recorded = UnfinishedFiles::record(*fd, hidden, c.kind);
    ASSERT_TRUE(recorded) << recorded.error().message().toStdString();
    EXPECT_EQ(records().size(), 1);

    int held = -1;
    switch (c.standing) {
    case Standing::unlocked:
        ::close(*fd);
        break;
    case Standing::locked:
        held = *fd; // the writer is still at work
        break;
    case Standing::replaced: {
        // Another file takes the name while the recorded one still exists: a different inode.
        const QString other = dir_.filePath("other");
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
        file.close();
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(hidden).constData()), 0);
        ::close(*fd);
        break;
    }
    case Standing::gone:
        ::unlink(QFile::encodeName(hidden).constData());
        ::close(*fd);
        break;
    case Standing::written:
        // The same file, written since: a placeholder that is no longer empty is not ours.
        ASSERT_TRUE(writeBytes(*fd, "someone else's"));
        ::close(*fd);
        break;
    }

    const UnfinishedFiles::Swept swept = UnfinishedFiles::sweep();
    EXPECT_EQ(QFile::exists(hidden), c.fileStays);
    EXPECT_EQ(records().size(), c.recordStays ? 1 : 0);
    EXPECT_EQ(swept.removed, c.standing == Standing::unlocked ? QStringList{hidden} : QStringList());
    EXPECT_EQ(swept.held, c.standing == Standing::locked ? QStringList{hidden} : QStringList());
    if (c.standing == Standing::replaced || c.standing == Standing::written) {
        EXPECT_EQ(contentsOf(hidden), "someone else's");
    }
    if (held >= 0) {
        // Once the writer is done, its record goes with it.
        UnfinishedFiles::forget(*recorded);
        ::close(held);
        EXPECT_TRUE(records().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Standings, UnfinishedFilesSweep,
    testing::Values(SweepCase{"unlockedAndTheSame", Standing::unlocked, false, false},
                    SweepCase{"stillLocked", Standing::locked, true, true},
                    SweepCase{"replacedByAnotherFile", Standing::replaced, true, false},
                    SweepCase{"alreadyGone", Standing::gone, false, false},
                    SweepCase{"emptyPlaceholder", Standing::unlocked, false, false, UnfinishedFiles::Kind::placeholder},
                    SweepCase{"heldPlaceholder", Standing::locked, true, true, UnfinishedFiles::Kind::placeholder},
                    SweepCase{"placeholderWrittenSince", Standing::written, true, false,
                              UnfinishedFiles::Kind::placeholder}),
    [](const testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

TEST(UnfinishedFilesRecord, ADamagedRecordIsDroppedAndNothingIsRemoved)
{
    QTemporaryDir dir;
    const QString bystander = dir.filePath("keep.txt");
    {
        QFile file(bystander);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(UnfinishedFiles::folder()));
    for (const QByteArray& damaged : {QByteArray("garbage"), QByteArray("1 2\nrelative/path"),
                                      QByteArray("x y\n") + QFile::encodeName(bystander)}) {
        QFile record(UnfinishedFiles::folder() + "/damaged.record");
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(damaged);
        record.close();
        const UnfinishedFiles::Swept swept = UnfinishedFiles::sweep();
        EXPECT_TRUE(swept.removed.isEmpty());
        EXPECT_FALSE(QFile::exists(record.fileName())) << damaged.toStdString();
    }
    EXPECT_TRUE(QFile::exists(bystander));
}

// A whole record of the file at `path`, `size` bytes long: tabs after the inode number, which
// reads as the number still, make up the length, and the path stays as it is.
QByteArray paddedRecord(const QString& path, qint64 size)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    const QByteArray numbers = QByteArray::number(quint64(info.st_dev)) + ' '
                               + QByteArray::number(quint64(info.st_ino));
    const QByteArray tail = '\n' + QFile::encodeName(path);
    return numbers + QByteArray(size - numbers.size() - tail.size(), '\t') + tail;
}

// The records folder, empty, and the file of an interrupted write that a whole record of it
// would have the sweep remove.
class UnfinishedRecordBound : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QDir(UnfinishedFiles::folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(UnfinishedFiles::folder()));
        ASSERT_TRUE(test::writeBytes(left(), "half a movie"));
    }
    QString left() const { return dir_.filePath(QStringLiteral(".out.mp4.part")); }
    static QString record() { return UnfinishedFiles::folder() + QStringLiteral("/left.record"); }

    QTemporaryDir dir_;
};

TEST_F(UnfinishedRecordBound, ARecordOfExactlyTheBoundIsRead)
{
    ASSERT_TRUE(test::writeBytes(record(), paddedRecord(left(), UnfinishedFiles::maxRecordBytes)));
    const UnfinishedFiles::Swept swept = UnfinishedFiles::sweep();
    EXPECT_EQ(swept.removed, QStringList{left()});
    EXPECT_FALSE(QFile::exists(left()));
    EXPECT_FALSE(QFile::exists(record()));
}

// A record that cannot be read whole holds up no sweep and removes nothing: a link to an
// endless device and a record past the bound (a whole record of `left` at its start) are left
// unread where they are, and so is a pipe, which is no record file the sweep lists.
class UnfinishedRecordUnreadable : public UnfinishedRecordBound,
                                   public testing::WithParamInterface<test::Unreadable> {};

TEST_P(UnfinishedRecordUnreadable, IsLeftUnreadAndTheFileItNamesStays)
{
    if (GetParam() == test::Unreadable::pastTheBound) {
        ASSERT_TRUE(test::writeBytes(record(), paddedRecord(left(), UnfinishedFiles::maxRecordBytes + 1)));
    } else {
        ASSERT_TRUE(test::makeUnreadable(GetParam(), record(), UnfinishedFiles::maxRecordBytes));
    }
    const auto before = test::identityOf(record());
    ASSERT_TRUE(before);

    UnfinishedFiles::Swept swept;
    EXPECT_TRUE(test::returnsPromptly([&] { swept = UnfinishedFiles::sweep(); }, test::pipeWaker(record())));

    EXPECT_TRUE(swept.removed.isEmpty()) << swept.removed.join(u' ').toStdString();
    EXPECT_EQ(test::readBytes(left()), "half a movie");
    EXPECT_EQ(test::identityOf(record()), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnfinishedRecordUnreadable, testing::ValuesIn(test::everyUnreadable),
                         [](const auto& info) { return std::string(test::nameOf(info.param)); });

} // namespace
