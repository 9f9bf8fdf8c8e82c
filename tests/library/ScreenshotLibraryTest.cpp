/*
 * Checks the parts under the screenshot library one by one, then the list itself. Name filtering,
 * thumbnail sizes and cache keys are tested as plain functions of their input, without files. The
 * model tests build a library on a temporary folder and call note() and suppress(), which change
 * the list at once, so no event loop is needed.
 */
#include "library/MediaKind.h"
#include "library/MediaThumbnailCache.h"
#include "library/ScreenshotLibraryModel.h"
#include "library/ThumbnailDecoder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;

// Support is decided by the name alone; none of these paths exists. Both the extension and the
// "_edited" ending match in either case.
TEST(MediaKindTest, WhichNamesAreListed)
{
    const std::pair<const char*, bool> cases[] = {
        {"/s/Screenshot.PNG", true},
        {"/s/a.jpg", true},
        {"/s/a.jpeg", true},
        {"/s/a.heic", true},
        {"/s/stitch-2025-01-01_10-00-00.png", false},
        {"/s/notes.txt", false},
        {"/s/noext", false},
    };
    for (const auto& [path, listed] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(MediaKind::screenshots().isSupported(QString::fromLatin1(path)), listed);
    }
    EXPECT_TRUE(MediaKind::videos().isSupported("/v/clip.mp4"));
    EXPECT_FALSE(MediaKind::videos().isSupported("/v/clip_edited.mp4"));
    EXPECT_FALSE(MediaKind::videos().isSupported("/v/CLIP_Edited.MOV"));
}

TEST(ThumbnailDecoderTest, FittedSizes)
{
    // The longer side is scaled down to 264, the other side by the same factor, rounded and kept
    // at 1 or more. For 3024 x 1964 that is 1964 * 264 / 3024 = 171.46, so 171. Smaller sizes are
    // not enlarged, and a size without two positive, finite sides gives 1 x 1.
    const std::tuple<QSizeF, QSize> cases[] = {
        {QSizeF(3024, 1964), QSize(264, 171)},
        {QSizeF(100, 50), QSize(100, 50)},
        {QSizeF(10000, 10), QSize(264, 1)},
        {QSizeF(0, 10), QSize(1, 1)},
        {QSizeF(-5, 10), QSize(1, 1)},
        // Edge cases: no side at all, exactly the limit, a short side that rounds to 0, a
        // half that rounds away from zero, a size that is not a number.
        {QSizeF(0, 100), QSize(1, 1)},
        {QSizeF(264, 264), QSize(264, 264)},
        {QSizeF(529, 1), QSize(264, 1)},
        {QSizeF(528, 3), QSize(264, 2)},
        {QSizeF(std::nan(""), 10), QSize(1, 1)},
        {QSizeF(10, std::numeric_limits<double>::infinity()), QSize(1, 1)},
        {QSizeF(1, 1), QSize(1, 1)},
    };
    for (const auto& [source, fitted] : cases) {
        SCOPED_TRACE(testing::Message() << source.width() << " x " << source.height());
        EXPECT_EQ(ThumbnailDecoder::fittedPixelSize(source, 264), fitted);
    }
}

TEST(ThumbnailDecoderTest, DownscaleKeepsTheLongerSideWithinTheLimit)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::red);
    const auto thumbnail = ThumbnailDecoder::downscale(image, 264);
    ASSERT_TRUE(thumbnail);
    // 1080 * 264 / 1920 is 148.5, which rounds up to 149.
    EXPECT_EQ(thumbnail->size(), QSize(264, 149));
    EXPECT_EQ(thumbnail->pixelColor(100, 70), QColor(Qt::red));
    // A null image gives no thumbnail rather than an empty one.
    EXPECT_FALSE(ThumbnailDecoder::downscale(QImage(), 264));
}

TEST(MediaThumbnailCacheTest, KeysEndInTheModificationTimeWithAFraction)
{
    // Whole seconds keep one decimal, so the text has a fraction in either case.
    EXPECT_EQ(MediaThumbnailCache::secondsText(12), "12.0");
    EXPECT_EQ(MediaThumbnailCache::secondsText(12.25), "12.25");
    // 12250 ms is 12.25 s. With the date in the key, a file changed later no longer finds its old
    // image.
    MediaLibraryEntry entry{QStringLiteral("/s/a.png"), QDateTime::fromMSecsSinceEpoch(12250), 0};
    EXPECT_EQ(MediaThumbnailCache::key(entry), "/s/a.png|12.25");
}

TEST(MediaThumbnailCacheTest, ImagesAreCostedByTheirBytesWithinTheLimit)
{
    // An image of 100 x 100 at 4 bytes a pixel costs 40,000 bytes, so the limit of 80,000 holds
    // two. Storing the third pushes out the first.
    MediaThumbnailCache cache(100 * 100 * 4 * 2, {});
    QImage image(100, 100, QImage::Format_ARGB32);
    for (int i = 0; i < 3; ++i)
        cache.store(image, MediaLibraryEntry{QStringLiteral("/s/%1.png").arg(i), QDateTime::fromSecsSinceEpoch(1), 0});
    EXPECT_EQ(cache.count(), 2);
    EXPECT_FALSE(cache.image(MediaLibraryEntry{QStringLiteral("/s/0.png"), QDateTime::fromSecsSinceEpoch(1), 0}));
    EXPECT_TRUE(cache.image(MediaLibraryEntry{QStringLiteral("/s/2.png"), QDateTime::fromSecsSinceEpoch(1), 0}));
}

TEST(ScreenshotLibraryModelTest, NotingPutsTheFileFirstOnceAndRefusesOthers)
{
    QTemporaryDir dir;
    ScreenshotLibraryModel library([&] { return dir.path(); });
    const auto write = [&](const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
        return f.fileName();
    };
    const QString a = write("a.png");
    const QString b = write("b.png");
    ASSERT_TRUE(library.note(a));
    const auto entry = library.note(b);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->byteSize, 5);
    // Noting a listed file again moves it to the front instead of adding it twice.
    ASSERT_TRUE(library.note(dir.path() + "/./a.png")); // the same file, standardized
    ASSERT_EQ(library.entries().size(), 2);
    EXPECT_EQ(library.entries().first().path, a);

    EXPECT_FALSE(library.note(write("stitch-1.png")));
    EXPECT_FALSE(library.note(write("notes.txt")));
    // Takes b out of the list at once and makes note() refuse it from then on.
    library.suppress(b);
    EXPECT_EQ(library.entries().size(), 1);
    EXPECT_FALSE(library.note(b));

    // A missing file is still accepted by its name, with a size of 0.
    const auto missing = library.note(dir.filePath("gone.png"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->byteSize, 0);
}

TEST(ScreenshotLibraryModelTest, TheListKeepsItsLimit)
{
    QTemporaryDir dir;
    ScreenshotLibraryModel library([&] { return dir.path(); });
    // None of these files exists. Each note goes to the front, so the 301st pushes out 0.png, the
    // oldest note.
    for (int i = 0; i < 301; ++i)
        library.note(dir.filePath(QStringLiteral("%1.png").arg(i)));
    ASSERT_EQ(library.entries().size(), 300);
    EXPECT_EQ(library.entries().first().path, dir.filePath("300.png"));
    EXPECT_EQ(library.entries().last().path, dir.filePath("1.png"));
}
