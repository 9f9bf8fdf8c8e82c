/*
 * Checks how a new file gets a name nobody else holds: numberedPath() builds the candidate names,
 * create() takes the first free one, and remove() deletes what create() made. Apart from the plain
 * table of names, the tests work on real files, each in a temporary folder of its own that goes
 * away with the test. The two helpers put other files in place and read them back, which shows
 * whether their contents survived.
 */
#include "platform/media/ExclusiveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using vantrel::media::ExclusiveFile;

namespace {

// A failed ASSERT here returns from this helper alone: the calling test is marked as failed but
// runs on. The bytes are flushed when the QFile closes at the end of the scope.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ExclusiveFileTest, NumberGoesBeforeTheExtension)
{
    struct Case {
        const char* path;
        int number;
        const char* expected;
    };
    // Number 1 leaves the path as it is. From 2 on, the number goes before the last dot of the
    // file name, so archive.tar.gz becomes archive.tar-2.gz; a dot in a folder's name or at the
    // start of a hidden file's name begins no extension.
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
        EXPECT_EQ(ExclusiveFile::numberedPath(QString::fromUtf8(c.path), c.number), QString::fromUtf8(c.expected));
    }
}

TEST(ExclusiveFileTest, TakenNamesAreSkippedAndNeverTouched)
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath(QStringLiteral("clip.mp4"));
    writeFile(wanted, "first");
    writeFile(dir.filePath(QStringLiteral("clip-2.mp4")), "second");

    auto file = ExclusiveFile::create(wanted);
    ASSERT_TRUE(file.has_value()) << file.error().message.toStdString();
    EXPECT_EQ(file->path(), dir.filePath(QStringLiteral("clip-3.mp4")));
    EXPECT_EQ(readFile(wanted), "first");
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("clip-2.mp4"))), "second");
    EXPECT_TRUE(QFileInfo::exists(file->path()));
}

TEST(ExclusiveFileTest, ALinkPlantedUnderTheNameIsNotFollowed)
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath(QStringLiteral("clip.mp4"));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    // The link's target does not exist, so a check that follows links would take the name for
    // free, and opening through it would create the target.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(wanted).constData()), 0);

    auto file = ExclusiveFile::create(wanted);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path(), dir.filePath(QStringLiteral("clip-2.mp4")));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(ExclusiveFileTest, RemoveDeletesOnlyOnce)
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath(QStringLiteral("clip.mp4"));
    auto file = ExclusiveFile::create(wanted);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->remove().has_value());
    EXPECT_FALSE(QFileInfo::exists(wanted));

    // Someone else creates a file under the same name: a second remove leaves it alone.
    writeFile(wanted, "theirs");
    EXPECT_TRUE(file->remove().has_value());
    EXPECT_EQ(readFile(wanted), "theirs");
}

TEST(ExclusiveFileTest, AMissingFolderIsReported)
{
    QTemporaryDir dir;
    auto file = ExclusiveFile::create(dir.filePath(QStringLiteral("missing/clip.mp4")));
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(file.error().message.contains(QStringLiteral("missing/clip.mp4")));
}
