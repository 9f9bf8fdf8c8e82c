/*
 * Draws the tray icon for combinations of recording, pending update and panel brightness and reads
 * the pixels back to check size, shape and colour. Sizes are given in units, the
 * device-independent pixels of the pixmap, while image coordinates are device pixels, so positions
 * are multiplied by MenuBarIcon::kScale. Identity is checked through cacheKey(), which copies of
 * one pixmap or icon share and a fresh drawing does not. The last test covers how a panel picture
 * is judged light or dark.
 */
#include "app/widgets/MenuBarIcon.h"
#include "app/widgets/PanelStyle.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;

namespace {

constexpr qreal kUnitsHigh = 16;
// Room added at the right for the update dot: a gap of 1.5 units and the dot's own 4.
constexpr qreal kBadgeWidth = 5.5;

QImage imageOf(bool recording, bool update)
{
    // ARGB32 is not premultiplied, so a half-transparent edge pixel still reads as the full
    // drawing colour; one common format also makes the images comparable with ==.
    return MenuBarIcon::pixmap(recording, update).toImage().convertToFormat(QImage::Format_ARGB32);
}

qreal unitsWide(bool recording, bool update)
{
    return MenuBarIcon::pixmap(recording, update).deviceIndependentSize().width();
}

bool hasInk(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(MenuBarIconTest, EachStateIsDrawnOnceAndCached)
{
    const QIcon idle = MenuBarIcon::vantrel(false, false);
    const QIcon badge = MenuBarIcon::vantrel(false, true);
    const QIcon recording = MenuBarIcon::vantrel(true, false);
    EXPECT_EQ(MenuBarIcon::vantrel(false, false).cacheKey(), idle.cacheKey());
    EXPECT_EQ(MenuBarIcon::vantrel(false, true).cacheKey(), badge.cacheKey());
    EXPECT_EQ(MenuBarIcon::vantrel(true, false).cacheKey(), recording.cacheKey());
    // Without these, a cache that returned one icon for every state would pass.
    EXPECT_NE(idle.cacheKey(), badge.cacheKey());
    EXPECT_NE(idle.cacheKey(), recording.cacheKey());
    EXPECT_NE(badge.cacheKey(), recording.cacheKey());
    EXPECT_EQ(MenuBarIcon::pixmap(false, false).cacheKey(), MenuBarIcon::pixmap(false, false).cacheKey());
}

TEST(MenuBarIconTest, RecordingWithAnUpdateIsTheRecordingIcon)
{
    // Recording outranks the update, so the four flag combinations share three images and no dot
    // appears while recording.
    EXPECT_EQ(MenuBarIcon::vantrel(true, true).cacheKey(), MenuBarIcon::vantrel(true, false).cacheKey());
    EXPECT_EQ(MenuBarIcon::pixmap(true, true).cacheKey(), MenuBarIcon::pixmap(true, false).cacheKey());
}

TEST(MenuBarIconTest, EveryImageIsSixteenUnitsHighAtTheDrawingScale)
{
    for (bool recording : {false, true}) {
        for (bool update : {false, true}) {
            const QPixmap pm = MenuBarIcon::pixmap(recording, update);
            EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), MenuBarIcon::kScale);
            EXPECT_DOUBLE_EQ(pm.deviceIndependentSize().height(), kUnitsHigh);
            EXPECT_TRUE(hasInk(imageOf(recording, update)));
        }
    }
}

TEST(MenuBarIconTest, GlyphWidthIsTheTracedAspectRatioRounded)
{
    // The glyph part is a whole number of units, as wide as a 16-unit-high copy of the
    // traced glyph; the mark is narrower than a square but not a sliver.
    const qreal glyph = unitsWide(false, false);
    EXPECT_EQ(glyph, std::round(glyph));
    EXPECT_GE(glyph, 8);
    EXPECT_LE(glyph, 24);
    EXPECT_DOUBLE_EQ(unitsWide(true, false), glyph);

    // The ink reaches the top and the bottom rows and both side columns of the glyph part.
    const QImage img = imageOf(false, false);
    // An alpha above 40 of 255 is asked for, so a faint antialiased fringe does not count as
    // reaching the edge.
    auto rowHasInk = [&](int y) {
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 40)
                return true;
        return false;
    };
    auto columnHasInk = [&](int x) {
        for (int y = 0; y < img.height(); ++y)
            if (qAlpha(img.pixel(x, y)) > 40)
                return true;
        return false;
    };
    EXPECT_TRUE(rowHasInk(0));
    EXPECT_TRUE(rowHasInk(img.height() - 1));
    EXPECT_TRUE(columnHasInk(0));
    EXPECT_TRUE(columnHasInk(img.width() - 1));
}

TEST(MenuBarIconTest, UpdateDotMakesTheIdleImageWiderWithTheDotTopRight)
{
    const qreal idleWidth = unitsWide(false, false);
    EXPECT_DOUBLE_EQ(unitsWide(false, true), idleWidth + kBadgeWidth);

    const QImage img = imageOf(false, true);
    // With a glyph part w units wide the image is w + 5.5 wide: the dot's centre is at w + 3.5,
    // its left edge at w + 1.5, and the probe at w + 0.7 falls in the gap.
    const qreal s = MenuBarIcon::kScale;
    // The centre of the 4 × 4 dot, 2 units in from the right and from the top.
    const QPoint dotCentre(int((idleWidth + kBadgeWidth - 2) * s), int(2 * s));
    EXPECT_GT(qAlpha(img.pixel(dotCentre)), 200);
    // Under the dot and in the gap before it nothing is drawn.
    EXPECT_EQ(qAlpha(img.pixel(dotCentre.x(), int(8 * s))), 0);
    EXPECT_EQ(qAlpha(img.pixel(dotCentre.x(), int(15 * s))), 0);
    EXPECT_EQ(qAlpha(img.pixel(int((idleWidth + 0.7) * s), int(2 * s))), 0);
    // The glyph part is the idle image itself.
    const QImage idle = imageOf(false, false);
    // Compared pixel for pixel: the badge may only add columns at the right, not shift or rescale
    // the glyph.
    EXPECT_EQ(img.copy(0, 0, idle.width(), idle.height()), idle);
}

TEST(MenuBarIconTest, RecordingPixelsAreRedAndIdlePixelsLight)
{
    const QColor red = PanelStyle::systemRed();
    const QColor light = PanelStyle::trayGlyph();
    auto check = [](const QImage& img, const QColor& expected) {
        int inked = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = img.pixel(x, y); // unpremultiplied
                // Fainter pixels are left out because a colour recovered from low alpha is coarse:
                // at alpha 64 one step of a premultiplied channel is already about 4 levels.
                if (qAlpha(px) < 64)
                    continue;
                ++inked;
                EXPECT_NEAR(qRed(px), expected.red(), 3);
                EXPECT_NEAR(qGreen(px), expected.green(), 3);
                EXPECT_NEAR(qBlue(px), expected.blue(), 3);
            }
        }
        // Keeps a blank image from passing, since the loop would then compare nothing.
        EXPECT_GT(inked, 50);
    };
    check(imageOf(true, false), red);
    check(imageOf(false, false), light);
    check(imageOf(false, true), light); // the dot too
}

// On a light panel the resting mark is the same shape drawn dark; the recording icon, red,
// is the same on any panel.
TEST(MenuBarIconTest, OnALightPanelTheRestingMarkIsDrawnDark)
{
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "with the update dot" : "idle");
        const QImage onDark = imageOf(false, update);
        const QImage onLight =
            MenuBarIcon::pixmap(false, update, true).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(onLight.size(), onDark.size());
        int inked = 0;
        for (int y = 0; y < onLight.height(); ++y)
            for (int x = 0; x < onLight.width(); ++x) {
                const QRgb px = onLight.pixel(x, y);
                // Equal alpha at every pixel means an equal shape; only the colour may differ
                // between the panels.
                EXPECT_EQ(qAlpha(px), qAlpha(onDark.pixel(x, y)));
                if (qAlpha(px) < 64)
                    continue;
                ++inked;
                EXPECT_LT(QColor(px).lightness(), 60);
            }
        EXPECT_GT(inked, 50);
    }
    // The light-panel flag must not lead to a second copy of the recording image.
    EXPECT_EQ(MenuBarIcon::pixmap(true, false, true).cacheKey(), MenuBarIcon::pixmap(true, false).cacheKey());
}

TEST(MenuBarIconTest, APanelIsLightByItsTypicalPixel)
{
    struct Case {
        const char* name;
        QColor panel;
        QColor glyph; // drawn over a third of the image
        bool light;
    };
    const Case cases[] = {
        {"white", Qt::white, PanelStyle::trayGlyph(), true},
        {"light grey (GTK's default)", QColor(0xdc, 0xda, 0xd5), PanelStyle::trayGlyph(), true},
        {"dark grey", QColor(0x30, 0x30, 0x30), PanelStyle::trayGlyph(), false},
        {"black with a dark glyph", Qt::black, QColor(34, 34, 36), false},
        {"light with a dark glyph", QColor(0xf0, 0xf0, 0xf0), QColor(34, 34, 36), true},
    };
    for (const Case& c : cases) {
        QImage image(22, 22, QImage::Format_ARGB32);
        image.fill(c.panel);
        // 22 / 3 is 7 in integers, so the glyph covers 7 of the 22 columns and the panel keeps 330
        // of 484 pixels; that majority has to decide, not the glyph.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width() / 3; ++x)
                image.setPixelColor(x, y, c.glyph);
        EXPECT_EQ(MenuBarIcon::isLightPanel(image), c.light) << c.name;
    }
    // A null image has no typical pixel and counts as not light.
    EXPECT_FALSE(MenuBarIcon::isLightPanel(QImage()));
}

} // namespace
