#include "library/MediaThumbnailCache.h"
#include "library/ThumbnailDecoder.h"
#include "support/HeicMaker.h"
#include "support/ImageFixtures.h"
#include "screenshots/ImageExport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

using namespace vantrel;

namespace {

using test::encodedImage;
using test::isNearColour;
using test::jpegWithOrientation;
using test::pngHeaderOnly;
using test::twoColourImage;

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

TEST(ThumbnailDecoderTest, PngIsDecodedAtTheFittedSize)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "shot.png", encodedImage(twoColourImage(800, 400), "PNG"));
    const auto thumbnail = ThumbnailDecoder::decodeSync(path, 264);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(264, 132));
    EXPECT_TRUE(isNearColour(thumbnail->pixelColor(30, 66), Qt::red));
    EXPECT_TRUE(isNearColour(thumbnail->pixelColor(230, 66), Qt::blue));

    // A small image is never enlarged.
    const QString small = writeFile(dir, "small.png", encodedImage(twoColourImage(40, 30), "PNG"));
    const auto same = ThumbnailDecoder::decodeSync(small, 264);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->size(), QSize(40, 30));
}

// One pixel's colour as a premultiplied value, so that pixels of differing alpha compare.
QRgb premultipliedAt(const QImage& image, int x, int y)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(x, y);
}

int largestChannelGap(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

TEST(ThumbnailDecoderTest, ScreenshotPngIsTheMeanOfTheAreaEachPixelCovers)
{
    // 1056 × 528 fits 264 × 132 at exactly 4 × 4 source pixels a pixel. Left: a one-pixel
    // black and white checkerboard, whose every 4 × 4 block averages to mid grey. Right: a
    // transparent half whose invisible colour is pure red, then opaque blue from x = 790, a
    // boundary inside thumbnail column 197 (source 788..791): averaging colours without
    // weighting them by alpha would tint that column red.
    QImage image(1056, 528, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb colour = ((x + y) % 2) ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 0, 255);
            if (x >= 528)
                colour = x < 790 ? qRgba(255, 0, 0, 0) : qRgba(0, 0, 255, 255);
            image.setPixel(x, y, colour);
        }
    QTemporaryDir dir;
    const auto bytes = ImageExport::encode(image, ImageFormat::png, 1.0);
    ASSERT_TRUE(bytes);
    const auto thumbnail = ThumbnailDecoder::decodeSync(writeFile(dir, "alpha.png", *bytes), 264);
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->size(), QSize(264, 132));

    const std::tuple<int, int, QRgb> expected[] = {
        {0, 0, qRgba(128, 128, 128, 255)}, {100, 70, qRgba(128, 128, 128, 255)}, {131, 131, qRgba(128, 128, 128, 255)},
        {150, 60, qRgba(0, 0, 0, 0)},      {197, 60, qRgba(0, 0, 128, 128)},     {198, 60, qRgba(0, 0, 255, 255)},
        {263, 131, qRgba(0, 0, 255, 255)},
    };
    for (const auto& [x, y, colour] : expected) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_LE(largestChannelGap(premultipliedAt(*thumbnail, x, y), colour), 1);
    }

    // An opaque screenshot at a scale that is not a whole number matches Qt's own smooth
    // scaling of the whole picture.
    QImage photo(1000, 700, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 255 / 999, y * 255 / 699, (x / 37 + y / 23) % 2 ? 220 : 30));
    const auto opaque = ImageExport::encode(photo, ImageFormat::png, 1.0);
    ASSERT_TRUE(opaque);
    const auto fitted = ThumbnailDecoder::decodeSync(writeFile(dir, "photo.png", *opaque), 264);
    ASSERT_TRUE(fitted);
    ASSERT_EQ(fitted->size(), QSize(264, 185));
    const QImage reference = photo.scaled(fitted->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double gapSum = 0.0;
    for (int y = 0; y < fitted->height(); ++y)
        for (int x = 0; x < fitted->width(); ++x)
            gapSum += largestChannelGap(fitted->pixel(x, y), reference.pixel(x, y));
    EXPECT_LT(gapSum / (fitted->width() * fitted->height()), 4.0);
}

TEST(ThumbnailDecoderTest, DamagedScreenshotPngGivesNoThumbnail)
{
    QTemporaryDir dir;
    const auto bytes = ImageExport::encode(twoColourImage(800, 400), ImageFormat::png, 1.0);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(ThumbnailDecoder::decodeSync(writeFile(dir, "whole.png", *bytes), 264));
    // One flipped bit in the compressed rows: the chunk's CRC no longer matches.
    QByteArray damaged = *bytes;
    const qsizetype data = damaged.indexOf("IDAT") + 4 + 20;
    damaged[data] = static_cast<char>(damaged[data] ^ 0x10);
    EXPECT_FALSE(ThumbnailDecoder::decodeSync(writeFile(dir, "damaged.png", damaged), 264));
    EXPECT_FALSE(ThumbnailDecoder::decodeSync(writeFile(dir, "cut.png", bytes->left(bytes->size() - 30)), 264));
}

TEST(ThumbnailDecoderTest, UnusualPngsAreDecodedToo)
{
    // Kinds the screenshot fast path leaves to Qt's reader, which then reads from the start.
    QImage withProfile = twoColourImage(800, 400);
    withProfile.setColorSpace(QColorSpace::DisplayP3);
    const std::pair<const char*, QImage> cases[] = {
        {"palette", twoColourImage(800, 400).convertToFormat(QImage::Format_Indexed8)},
        {"one-bit palette",
         twoColourImage(800, 400).convertToFormat(QImage::Format_Mono, {qRgb(255, 0, 0), qRgb(0, 0, 255)})},
        {"sixteen-bit", twoColourImage(800, 400).convertToFormat(QImage::Format_RGBA64)},
        {"grey", QImage(800, 400, QImage::Format_Grayscale8)},
        {"colour profile", withProfile},
    };
    QTemporaryDir dir;
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const auto thumbnail = ThumbnailDecoder::decodeSync(
            writeFile(dir, QString::fromLatin1(name) + ".png", encodedImage(image, "PNG")), 264);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->size(), QSize(264, 132));
        if (image.format() != QImage::Format_Grayscale8) {
            EXPECT_TRUE(isNearColour(thumbnail->pixelColor(30, 66), Qt::red));
            EXPECT_TRUE(isNearColour(thumbnail->pixelColor(230, 66), Qt::blue));
        }
    }
}

TEST(ThumbnailDecoderTest, ExifRotatedJpegComesOutUprightAndUndistorted)
{
    QTemporaryDir dir;
    // Stored 800 × 400, left red, right blue; orientation 6 shows it turned a quarter clockwise,
    // so upright it is 400 × 800 with red on top. Fitted from the stored size, 264 × 132 turns
    // into 132 × 264; fitting the swapped size would squeeze it into 264 × 132.
    const QString path = writeFile(dir, "rotated.jpg", jpegWithOrientation(twoColourImage(800, 400), 6));
    const auto thumbnail = ThumbnailDecoder::decodeSync(path, 264);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(132, 264));
    EXPECT_TRUE(isNearColour(thumbnail->pixelColor(66, 30), Qt::red));
    EXPECT_TRUE(isNearColour(thumbnail->pixelColor(66, 234), Qt::blue));

    // The same picture without the tag stays as stored.
    const QString plain = writeFile(dir, "plain.jpg", encodedImage(twoColourImage(800, 400), "JPEG"));
    const auto unrotated = ThumbnailDecoder::decodeSync(plain, 264);
    ASSERT_TRUE(unrotated);
    EXPECT_EQ(unrotated->size(), QSize(264, 132));
}

TEST(ThumbnailDecoderTest, HeicWrittenByImageExportIsDecoded)
{
    QTemporaryDir dir;
    const auto bytes = ImageExport::encode(twoColourImage(640, 320), ImageFormat::heic, 0.9);
    ASSERT_TRUE(bytes) << "the HEIC encoder is missing";
    const QString path = writeFile(dir, "shot.heic", *bytes);
    const auto thumbnail = ThumbnailDecoder::decodeSync(path, 264);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(264, 132));
    EXPECT_TRUE(isNearColour(thumbnail->pixelColor(30, 66), Qt::red));
    EXPECT_TRUE(isNearColour(thumbnail->pixelColor(230, 66), Qt::blue));

    // The content decides, not the name: the same bytes under ".png" still decode.
    const QString misnamed = writeFile(dir, "heic-inside.png", *bytes);
    EXPECT_TRUE(ThumbnailDecoder::decodeSync(misnamed, 264));
}

// An HEIC's thumbnail is made from its full image; the thumbnail the file holds serves only for
// a large image (past 16 MP), and a large one without it is decoded whole. Here the file's own
// thumbnail is another colour than its image.
TEST(ThumbnailDecoderTest, HeicThumbnailComesFromTheFullImageUnlessTheImageIsLarge)
{
    QImage held(320, 240, QImage::Format_RGB32);
    held.fill(Qt::blue);
    const auto solid = [](QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    };
    // Just past the large-image size: 4,096 × 3,907 is 16,003,072 pixels.
    const QSize large(4'096, 3'907);
    ASSERT_GT(qint64(large.width()) * large.height(), ThumbnailDecoder::largePixels);
    const struct {
        const char* name;
        QByteArray bytes;
        Qt::GlobalColor shown;
    } cases[] = {
        {"small, holding a thumbnail", test::heicWithThumbnail(solid({1'280, 960}), held), Qt::red},
        {"large, holding a thumbnail", test::heicWithThumbnail(solid(large), held), Qt::blue},
        {"large, without one", ImageExport::encode(solid(large), ImageFormat::heic, 0.5).value_or(QByteArray()),
         Qt::red},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty()) << "the HEIC encoder is missing";
        const auto thumbnail = ThumbnailDecoder::decodeSync(writeFile(dir, "shot.heic", c.bytes), 264);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(std::max(thumbnail->width(), thumbnail->height()), 264);
        EXPECT_TRUE(isNearColour(thumbnail->pixelColor(thumbnail->width() / 2, thumbnail->height() / 2), c.shown))
            << thumbnail->pixelColor(thumbnail->width() / 2, thumbnail->height() / 2).name().toStdString();
    }
}

TEST(ThumbnailDecoderTest, UnreadableFilesGiveNoThumbnail)
{
    QTemporaryDir dir;
    const QByteArray png = encodedImage(twoColourImage(300, 200), "PNG");
    const auto heic = ImageExport::encode(twoColourImage(300, 200), ImageFormat::heic, 0.9);
    ASSERT_TRUE(heic);
    const std::pair<const char*, QByteArray> cases[] = {
        {"truncated.png", png.left(png.size() / 2)},
        {"truncated.heic", heic->left(heic->size() / 2)},
        {"notes.png", QByteArray("this is a shopping list, not a picture\n")},
        {"empty.jpg", QByteArray()},
        {"header-only.png", png.left(33)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ThumbnailDecoder::decodeSync(writeFile(dir, QString::fromLatin1(name), bytes), 264));
    }
    EXPECT_FALSE(ThumbnailDecoder::decodeSync(dir.filePath("missing.png"), 264));
}

TEST(ThumbnailDecoderTest, HeaderPastTheCapGivesNoThumbnail)
{
    const std::tuple<int, int, bool> bounds[] = {
        {30'000, 10, true}, {10, 30'000, true},      {15'000, 15'000, true}, {20'001, 1, true},
        {20'000, 1, false}, {20'000, 10'000, false}, {1, 20'000, false},
    };
    for (const auto& [width, height, past] : bounds) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        EXPECT_EQ(ThumbnailDecoder::exceedsCap(QSize(width, height)), past);
    }

    QTemporaryDir dir;
    // Whole, valid PNGs: only their size keeps the first from decoding.
    const QString wide = writeFile(dir, "wide.png", encodedImage(twoColourImage(30'000, 10), "PNG"));
    EXPECT_FALSE(ThumbnailDecoder::decodeSync(wide, 264));
    const QString atCap = writeFile(dir, "at-cap.png", encodedImage(twoColourImage(20'000, 10), "PNG"));
    const auto fitted = ThumbnailDecoder::decodeSync(atCap, 264);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->size(), QSize(264, 1));

    // A header claiming 225 MP is refused before any pixel is read.
    const QString huge = writeFile(dir, "huge.png", pngHeaderOnly(15'000, 15'000));
    EXPECT_FALSE(ThumbnailDecoder::decodeSync(huge, 264));
}

TEST(MediaThumbnailCacheTest, ImageCacheDecodesLibraryThumbnails)
{
    QTemporaryDir dir;
    const auto cache = MediaThumbnailCache::images();
    const QString path = writeFile(dir, "wide.png", encodedImage(twoColourImage(1000, 500), "PNG"));
    const auto thumbnail = cache->decode()(path);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(264, 132));
    EXPECT_FALSE(cache->decode()(dir.filePath("missing.png")));
}
