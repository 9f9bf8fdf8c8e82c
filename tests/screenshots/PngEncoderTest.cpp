#include "screenshots/PngEncoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Noise, flat runs and a gradient, so both row filters and long matches get used.
QImage picture(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            QRgb pixel;
            if (y % 3 == 0)
                pixel = random.generate() | 0xff000000u;
            else if (x < size.width() / 2)
                pixel = qRgb(40, 90, 200);
            else
                pixel = qRgb(x % 256, y % 256, (x + y) % 256);
            image.setPixel(x, y, pixel);
        }
    }
    return image.convertToFormat(format);
}

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

} // namespace

TEST(PngEncoder, DecodesToTheSamePixelsForEveryCommonLayout)
{
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        {{1920, 1080}, QImage::Format_RGB32},                                    // a screen: many strips
        {{333, 257}, QImage::Format_RGB32},                                      // rows that do not split evenly
        {{1, 1}, QImage::Format_RGB32},        {{640, 3}, QImage::Format_RGB32}, // fewer rows than one strip
        {{1, 500}, QImage::Format_RGB32},      {{300, 200}, QImage::Format_RGB888},
        {{300, 200}, QImage::Format_RGBX8888}, {{300, 200}, QImage::Format_RGB16},
    };
    for (const Case& c : cases) {
        const QImage image = picture(c.size, c.format);
        const auto bytes = PngEncoder::encode(image);
        ASSERT_TRUE(bytes) << c.size.width() << "x" << c.size.height();
        EXPECT_TRUE(bytes->startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_TRUE(bytes->endsWith(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12)));
        const QImage back = decode(*bytes);
        ASSERT_FALSE(back.isNull()) << c.size.width() << "x" << c.size.height();
        EXPECT_FALSE(back.hasAlphaChannel());
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32))
            << c.size.width() << "x" << c.size.height() << " format " << c.format;
    }
}

TEST(PngEncoder, KeepsTransparency)
{
    QImage image = picture({257, 300}, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (image.pixel(x, y) & 0x00ffffffu) | (quint32((x + y) % 256) << 24));
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        const QImage source = image.convertToFormat(format);
        const auto bytes = PngEncoder::encode(source);
        ASSERT_TRUE(bytes);
        const QImage back = decode(*bytes);
        ASSERT_TRUE(back.hasAlphaChannel());
        // Premultiplied pixels lose precision where alpha is low; compare as Qt stores them.
        EXPECT_EQ(back.convertToFormat(format), source);
    }
}

TEST(PngEncoder, KeepsTheResolutionAndLeavesColourManagedImagesToQt)
{
    QImage image = picture({64, 64}, QImage::Format_RGB32);
    image.setDotsPerMeterX(5669); // 144 dpi
    image.setDotsPerMeterY(2835); // 72 dpi
    const auto bytes = PngEncoder::encode(image);
    ASSERT_TRUE(bytes);
    const QImage back = decode(*bytes);
    EXPECT_EQ(back.dotsPerMeterX(), 5669);
    EXPECT_EQ(back.dotsPerMeterY(), 2835);

    QImage managed = image;
    managed.setColorSpace(QColorSpace::DisplayP3);
    EXPECT_FALSE(PngEncoder::encode(managed));
    QImage described = image;
    described.setText("Title", "shot");
    EXPECT_FALSE(PngEncoder::encode(described));
    EXPECT_FALSE(PngEncoder::encode(QImage()));
}
