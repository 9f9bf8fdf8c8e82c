// The keystroke pill's size, place, colours, fading and cache, checked on real pixels.
#include "capture/KeystrokeRenderer.h"
#include "platform/PixelBuffer.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace vantrel {
namespace {

using namespace Qt::Literals::StringLiterals;

QImage frame(int width, int height, QColor colour = Qt::black)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The highest red value inside `area`: the white text reaches (nearly) 255.
int brightest(const QImage& image, QRect area)
{
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, qRed(image.pixel(x, y)));
    return best;
}

TEST(KeystrokeRenderer, FontSizeFollowsTheShortSideWithAMinimum)
{
    EXPECT_NEAR(KeystrokeRenderer::fontSize(1080), 36.72, 1e-9);
    EXPECT_DOUBLE_EQ(KeystrokeRenderer::fontSize(300), 14.0);
    EXPECT_DOUBLE_EQ(KeystrokeRenderer::fontSize(0), 14.0);
}

TEST(KeystrokeRenderer, PillSizeFollowsTheFont)
{
    const QImage small = KeystrokeRenderer::makePill(u"Ctrl+C"_s, 300);
    const QImage large = KeystrokeRenderer::makePill(u"Ctrl+C"_s, 1080);
    ASSERT_FALSE(small.isNull());
    ASSERT_FALSE(large.isNull());
    // Height = line height + 0.9 f; a line is at least the font size tall.
    EXPECT_GE(small.height(), std::ceil(14 + 0.9 * 14));
    EXPECT_GE(large.height(), std::ceil(36.72 + 0.9 * 36.72));
    EXPECT_LT(large.height(), 36.72 * 2.6);
    EXPECT_GT(large.width(), large.height());
    EXPECT_NEAR(double(large.width()) / small.width(), 36.72 / 14, 0.25);
    // A longer text makes a wider pill of the same height.
    const QImage longer = KeystrokeRenderer::makePill(u"Ctrl+Alt+Shift+Super+F5"_s, 1080);
    EXPECT_GT(longer.width(), large.width());
    EXPECT_EQ(longer.height(), large.height());

    EXPECT_TRUE(KeystrokeRenderer::makePill(QString(), 1080).isNull());
}

TEST(KeystrokeRenderer, PillSitsCentredNearTheBottom)
{
    // 0.05 × 1080 = 54 pixels between the pill's bottom edge and the frame's bottom edge.
    const QRect placed = KeystrokeRenderer::pillRect(QSize(1920, 1080), QSize(101, 60));
    EXPECT_EQ(placed.bottom(), 1080 - 54 - 1);
    EXPECT_EQ(placed.height(), 60);
    EXPECT_EQ(placed.left(), 910); // (1920 − 101) ÷ 2 = 909.5, rounded away from zero
    // Portrait frames measure from the short side too.
    EXPECT_EQ(KeystrokeRenderer::pillRect(QSize(300, 500), QSize(100, 30)).bottom(), 500 - 15 - 1);
}

TEST(KeystrokeRenderer, DrawsTheCapsuleAndWhiteTextWhereItBelongs)
{
    KeystrokeRenderer renderer;
    QImage picture = frame(1920, 1080);
    renderer.render(picture, {u"hello"_s, 1.0});

    const QImage pill = renderer.image(u"hello"_s, 1080);
    const QRect placed = KeystrokeRenderer::pillRect(picture.size(), pill.size());

    // Outside the pill: untouched.
    EXPECT_EQ(picture.pixel(placed.left() - 2, placed.center().y()), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(placed.center().x(), placed.bottom() + 2), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(placed.center().x(), placed.top() - 2), qRgb(0, 0, 0));
    // The capsule's colour over black (0.08, 0.08, 0.10 at alpha 0.78), taken in the left
    // cap where no text is.
    const QRgb capsule = picture.pixel(placed.left() + placed.height() / 5, placed.center().y());
    EXPECT_NEAR(qRed(capsule), 0.08 * 0.78 * 255, 1.5);
    EXPECT_NEAR(qGreen(capsule), 0.08 * 0.78 * 255, 1.5);
    EXPECT_NEAR(qBlue(capsule), 0.10 * 0.78 * 255, 1.5);
    // The corners lie outside the capsule.
    EXPECT_EQ(picture.pixel(placed.topLeft()), qRgb(0, 0, 0));
    // White text inside.
    EXPECT_GE(brightest(picture, placed), 250);

    // Over white, the capsule darkens by its alpha.
    QImage white = frame(1920, 1080, Qt::white);
    renderer.render(white, {u"hello"_s, 1.0});
    const QRgb overWhite = white.pixel(placed.left() + placed.height() / 5, placed.center().y());
    EXPECT_NEAR(qRed(overWhite), 255 * 0.22 + 0.08 * 0.78 * 255, 1.5);
}

TEST(KeystrokeRenderer, OpacityScalesThePill)
{
    KeystrokeRenderer renderer;
    const QImage pill = renderer.image(u"abc"_s, 1080);
    const QRect placed = KeystrokeRenderer::pillRect(QSize(1920, 1080), pill.size());
    const QPoint inCap(placed.left() + placed.height() / 5, placed.center().y());

    QImage full = frame(1920, 1080, Qt::white);
    renderer.render(full, {u"abc"_s, 1.0});
    QImage half = frame(1920, 1080, Qt::white);
    renderer.render(half, {u"abc"_s, 0.5});
    QImage none = frame(1920, 1080, Qt::white);
    renderer.render(none, {u"abc"_s, 0.0});

    EXPECT_NEAR(qRed(full.pixel(inCap)), 255 * (1 - 0.78) + 0.08 * 0.78 * 255, 1.5);
    EXPECT_NEAR(qRed(half.pixel(inCap)), 255 * (1 - 0.39) + 0.08 * 0.39 * 255, 1.5);
    EXPECT_EQ(none, frame(1920, 1080, Qt::white));

    QImage empty = frame(640, 360, Qt::white);
    renderer.render(empty, {QString(), 1.0});
    EXPECT_EQ(empty, frame(640, 360, Qt::white));
}

// Every pixel of the frame after the pill is blended: the pill faded by the opacity (each
// channel × round(opacity × 256) / 256, cut down) and laid source-over with exact rounding;
// pixels outside the pill unchanged. A noisy frame and pills whose widths are no multiple of
// any vector width, one of them cut by the frame's sides, reach every part of the blend.
TEST(KeystrokeRenderer, BlendsEachPixelSourceOverWithExactRounding)
{
    struct Case {
        QSize frame;
        QString text;
        double opacity;
    };
    const Case cases[] = {
        {{640, 360}, u"Ctrl+Shift+R"_s, 1.0},
        {{641, 361}, u"Alt+F4"_s, 0.61},
        {{400, 300}, u"W"_s, 0.05},
        {{90, 200}, u"a text wider than the frame"_s, 0.8},
    };
    unsigned seed = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QImage before(c.frame, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < before.height(); ++y) {
            auto* px = reinterpret_cast<QRgb*>(before.scanLine(y));
            for (int x = 0; x < before.width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                px[x] = (seed >> 8) | 0xff000000u; // opaque, as screen frames are
            }
        }
        QImage after = before.copy();
        KeystrokeRenderer renderer;
        renderer.render(after, {c.text, c.opacity});
        const QImage pill = renderer.image(c.text, std::min(c.frame.width(), c.frame.height()));
        const QRect placed = KeystrokeRenderer::pillRect(c.frame, pill.size());
        const auto fade = static_cast<unsigned>(std::lround(c.opacity * 256.0));
        int wrong = 0;
        for (int y = 0; y < c.frame.height(); ++y)
            for (int x = 0; x < c.frame.width(); ++x) {
                const QRgb d = before.pixel(x, y);
                QRgb expected = d;
                if (placed.contains(x, y)) {
                    const QRgb s = pill.pixel(x - placed.left(), y - placed.top());
                    const auto faded = [&](unsigned v) { return fade >= 256 ? v : v * fade >> 8; };
                    const unsigned inverse = 255 - faded(qAlpha(s));
                    const auto over = [&](unsigned sv, unsigned dv) {
                        return std::min(255u, faded(sv) + (2 * dv * inverse + 255) / 510);
                    };
                    expected = qRgba(
                        static_cast<int>(over(qRed(s), qRed(d))), static_cast<int>(over(qGreen(s), qGreen(d))),
                        static_cast<int>(over(qBlue(s), qBlue(d))), static_cast<int>(over(qAlpha(s), qAlpha(d))));
                }
                if (after.pixel(x, y) != expected && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << after.pixel(x, y)
                                  << " instead of " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(KeystrokeRenderer, DrawsIntoPixelBuffersAndClipsAWidePill)
{
    KeystrokeRenderer renderer;
    // A frame narrower than the pill: the pill is cut at both sides, nothing is written
    // outside the buffer.
    auto buffer = PixelBuffer::allocate(60, 400);
    QImage view = buffer->wrapped();
    view.fill(Qt::black);
    renderer.render(*buffer, {u"a long text that is wider than the frame"_s, 1.0});
    const QRect placed = KeystrokeRenderer::pillRect(
        QSize(60, 400), renderer.image(u"a long text that is wider than the frame"_s, 60).size());
    EXPECT_LT(placed.left(), 0);
    EXPECT_GT(placed.right(), 59);
    EXPECT_NE(view.pixel(30, placed.center().y()), qRgb(0, 0, 0));
    EXPECT_EQ(view.pixel(30, placed.bottom() + 2), qRgb(0, 0, 0));
}

TEST(KeystrokeRenderer, CacheIsKeyedByTextAndShortSideAndDropsTheLeastRecentlyUsed)
{
    KeystrokeRenderer renderer;
    QImage hd = frame(1920, 1080);
    QImage small = frame(640, 360);
    renderer.render(hd, {u"x"_s, 1.0});
    renderer.render(small, {u"x"_s, 1.0});
    EXPECT_TRUE(renderer.isCached(u"x"_s, 1080));
    EXPECT_TRUE(renderer.isCached(u"x"_s, 360));
    EXPECT_EQ(renderer.cacheOrder().size(), 2u);

    // The short side is truncated to whole pixels.
    renderer.image(u"x"_s, 360.9);
    EXPECT_EQ(renderer.cacheOrder().size(), 2u);

    KeystrokeRenderer lru;
    auto text = [](int i) { return QStringLiteral("text %1").arg(i); };
    for (int i = 1; i <= 33; ++i)
        lru.image(text(i), 720);
    EXPECT_FALSE(lru.isCached(text(1), 720));
    EXPECT_EQ(lru.cacheOrder().size(), 32u);

    lru.image(text(2), 720); // used again: now the most recent
    lru.image(text(34), 720);
    EXPECT_TRUE(lru.isCached(text(2), 720));
    EXPECT_FALSE(lru.isCached(text(3), 720));
    EXPECT_EQ(lru.cacheOrder().back(), (KeystrokeRenderer::CacheKey{text(34), 720}));
    EXPECT_EQ(lru.cacheOrder().size(), 32u);
}

TEST(KeystrokeRenderer, DrawsOnTheRenderThread)
{
    // The compositor calls the renderer on a thread of its own.
    QImage picture = frame(1280, 720);
    QImage pill;
    std::thread render([&] {
        KeystrokeRenderer renderer;
        renderer.render(picture, {u"Ctrl+S"_s, 1.0});
        pill = renderer.image(u"Ctrl+S"_s, 720);
    });
    render.join();
    ASSERT_FALSE(pill.isNull());
    EXPECT_EQ(pill, KeystrokeRenderer::makePill(u"Ctrl+S"_s, 720));
    const QRect placed = KeystrokeRenderer::pillRect(picture.size(), pill.size());
    EXPECT_GE(brightest(picture, placed), 250);
}

} // namespace
} // namespace vantrel
