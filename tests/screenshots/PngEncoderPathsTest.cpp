// The PNG encoder's SSSE3 row packing and Adler-32 give the plain path's file, byte for byte,
// so a processor without SSSE3 writes the same screenshots.
#include "screenshots/PngEncoder.h"
#include "support/VectorPaths.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantrel;

namespace {

// Pixels in runs of every alpha (0, 255 and between, any colour under each) for ARGB32, or
// opaque noise for RGB32, with every fifth row flat so both deflated and stored rows occur.
QImage pathTestImage(QSize size, QImage::Format format, uint32_t seed)
{
    QImage image(size, format);
    test::RowNoise noise{seed};
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const std::vector<uint32_t> alphas = test::premultipliedRow(size.width(), seed + static_cast<uint32_t>(y));
        for (int x = 0; x < size.width(); ++x) {
            const uint32_t colour = y % 5 == 4 ? 0x00336699u : noise.next() & 0x00ffffffu;
            const uint32_t alpha = format == QImage::Format_ARGB32 ? alphas[static_cast<size_t>(x)] >> 24 : 255u;
            line[x] = alpha << 24 | colour;
        }
    }
    return image;
}

} // namespace

TEST(PngEncoderPaths, PackingAndChecksumGiveThePlainPathsFile)
{
    if (!cpuFeatures().ssse3)
        GTEST_SKIP() << "the processor has no SSSE3 path (or it is narrowed)";
    std::vector<QSize> sizes;
    for (int width : test::vectorRowWidths())
        for (int height : {1, 6})
            sizes.emplace_back(width, height);
    // Screen rows in groups longer than the checksum's reduction span (5552 bytes).
    sizes.emplace_back(1921, 700);
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32})
        for (QSize size : sizes) {
            SCOPED_TRACE(std::string(format == QImage::Format_RGB32 ? "RGB32 " : "ARGB32 ")
                         + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            const QImage image = pathTestImage(size, format, static_cast<uint32_t>(size.width() * 31 + size.height()));
            std::optional<QByteArray> plain;
            test::onThePlainPath([&] { plain = PngEncoder::encode(image); });
            const std::optional<QByteArray> vector = PngEncoder::encode(image);
            ASSERT_TRUE(plain && vector);
            EXPECT_EQ(test::firstDifference(*vector, *plain), -1);
        }
}
