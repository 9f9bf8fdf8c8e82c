// Large and lying images from outside: thumbnails of large pictures are made without holding
// the picture whole, at most two large decodes run at once, and an HEIC file is held to the cap
// from its header.
#include "library/ThumbnailDecoder.h"
#include "platform/HeifEncoder.h"
#include "support/FileBytes.h"
#include "support/ImageFixtures.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vantrel;

namespace {

QString savedIn(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(test::writeBytes(path, bytes));
    return path;
}

// Holds Qt's process-wide allocation limit at `megabytes` while it lives.
class QtAllocationLimit {
public:
    explicit QtAllocationLimit(int megabytes) : before_(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(megabytes);
    }
    ~QtAllocationLimit() { QImageReader::setAllocationLimit(before_); }

private:
    int before_;
};

// An HEIC file whose header ("ispe", the image's stated size) says `width` × `height`, whatever
// its coded picture holds.
QByteArray heicStating(int width, int height)
{
    const auto bytes = HeifEncoder::encode(test::twoColourImage(64, 64), 0.8);
    if (!bytes)
        return {};
    QByteArray patched = *bytes;
    const qsizetype at = patched.indexOf("ispe");
    if (at < 0)
        return {};
    // "ispe", then a version and flags word, then the width and height.
    qToBigEndian<quint32>(quint32(width), patched.data() + at + 8);
    qToBigEndian<quint32>(quint32(height), patched.data() + at + 12);
    return patched;
}

} // namespace

// With Qt's limit at 8 MB, a whole decode of any of these pictures (30 megapixels) is refused:
// a thumbnail that comes out was scaled while it was read.
TEST(LargeImageDecode, ThumbnailsOfLargePicturesNeverHoldThemWhole)
{
    const QSize size(6'000, 5'000);
    QImage grey(size, QImage::Format_Grayscale8);
    grey.fill(128);
    QImage withProfile = test::twoColourImage(size.width(), size.height());
    withProfile.setColorSpace(QColorSpace::DisplayP3);
    const std::pair<const char*, QByteArray> cases[] = {
        // The screenshot kind, read row by row by libpng.
        {"screenshot.png", test::encodedImage(test::twoColourImage(size.width(), size.height()), "PNG")},
        // Kinds left to Qt's PNG reader.
        {"grey.png", test::encodedImage(grey, "PNG")},
        {"profile.png", test::encodedImage(withProfile, "PNG")},
        {"palette.png",
         test::encodedImage(test::twoColourImage(size.width(), size.height()).convertToFormat(QImage::Format_Indexed8),
                            "PNG")},
        {"photo.jpg", test::encodedImage(test::twoColourImage(size.width(), size.height()), "JPEG")},
    };
    QTemporaryDir dir;
    const QtAllocationLimit limit(8);
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto thumbnail = ThumbnailDecoder::decodeSync(savedIn(dir, QString::fromLatin1(name), bytes), 264);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->size(), QSize(264, 220));
    }
}

TEST(LargeImageDecode, AtMostTwoLargeDecodesRunAtOnce)
{
    const ThumbnailDecoder::DecodeSlot small(QSize(4'000, 4'000));
    EXPECT_FALSE(small.isLarge());
    auto first = std::make_unique<ThumbnailDecoder::DecodeSlot>(QSize(4'001, 4'000));
    auto second = std::make_unique<ThumbnailDecoder::DecodeSlot>(QSize(20'000, 10'000));
    ASSERT_TRUE(first->isLarge());
    ASSERT_TRUE(second->isLarge());

    std::atomic<bool> smallRan = false;
    std::atomic<bool> thirdRan = false;
    std::thread smallOne([&smallRan] {
        const ThumbnailDecoder::DecodeSlot slot(QSize(100, 100));
        smallRan = true;
    });
    std::thread third([&thirdRan] {
        const ThumbnailDecoder::DecodeSlot slot(QSize(8'000, 8'000));
        thirdRan = true;
    });
    // A small decode never waits; the third large one waits until one of the two ends.
    smallOne.join();
    EXPECT_TRUE(smallRan);
    // Given time, it still waits (the bound is no readiness: nothing is to happen in it).
    EXPECT_FALSE(QTest::qWaitFor([&thirdRan] { return thirdRan.load(); }, 300));
    first.reset();
    third.join();
    EXPECT_TRUE(thirdRan);
}

TEST(LargeImageDecode, AnHeicStatingASizePastTheCapIsRefusedBeforeItsDecode)
{
    const std::tuple<const char*, int, int, bool> cases[] = {
        {"a side past the cap", 20'001, 64, true},
        {"past the cap in all", 15'000, 15'000, true},
        {"as coded", 64, 64, false},
    };
    QTemporaryDir dir;
    for (const auto& [name, width, height, past] : cases) {
        SCOPED_TRACE(name);
        const QByteArray bytes = heicStating(width, height);
        ASSERT_FALSE(bytes.isEmpty()) << "the HEIC encoder is missing";
        const auto stated = HeifEncoder::primarySize(bytes);
        ASSERT_TRUE(stated);
        EXPECT_EQ(*stated, QSize(width, height));

        const auto decoded = HeifEncoder::decode(bytes, HeifEncoder::Transforms::ignored);
        ASSERT_EQ(decoded.has_value(), !past);
        if (past) {
            EXPECT_TRUE(decoded.error().contains(u"past the cap")) << decoded.error().toStdString();
            const auto thumbnail = HeifEncoder::decodeForThumbnail(bytes, 264);
            ASSERT_FALSE(thumbnail);
            EXPECT_TRUE(thumbnail.error().contains(u"past the cap")) << thumbnail.error().toStdString();
        } else {
            EXPECT_EQ(decoded->size(), QSize(64, 64));
        }
        EXPECT_EQ(ThumbnailDecoder::decodeSync(savedIn(dir, QStringLiteral("shot.heic"), bytes), 264).has_value(),
                  !past);
    }
}
