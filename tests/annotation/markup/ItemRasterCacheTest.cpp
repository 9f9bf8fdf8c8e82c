// The markup canvas's raster cache: an item painted once is copied on later repaints, redone
// when the item, the zoom or the origin changes, drawn directly when too large, and dropped when
// its item goes.
#include "annotation/markup/ItemRasterCache.h"

#include "annotation/AnnotationItemFixtures.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A widget-sized target painted as the canvas paints: document units scaled by the zoom after
// the visible origin.
struct RasterTarget {
    QImage image{200, 200, QImage::Format_ARGB32_Premultiplied};
    int paints = 0;

    // Draws `item` (a red square filling its bounds) through `cache` at `zoom` and `origin`.
    void draw(ItemRasterCache& cache, const AnnotationItem& item, qreal zoom, QPointF origin,
              QRectF exposed = QRectF(-1e6, -1e6, 2e6, 2e6))
    {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(zoom, zoom);
        painter.translate(-origin);
        const QRectF square = item.boundingRect();
        cache.draw(
            painter, item, exposed, zoom, origin, [&] { return square; },
            [&](QPainter& target) {
                ++paints;
                target.fillRect(square, Qt::red);
            });
    }
};

AnnotationItem rasterItem(QPointF at)
{
    // Bounds: the point grown by max(line width, 12), so a 24-unit square centred on it.
    return test::sampleItem(AnnotationKind::rectangle, {at});
}

TEST(ItemRasterCacheTest, AnUnchangedItemIsCopiedAndLooksAsPaintedDirectly)
{
    ItemRasterCache cache;
    RasterTarget target;
    const AnnotationItem item = rasterItem({50, 50});
    target.draw(cache, item, 2, {10, 10});
    const QImage first = target.image;
    target.draw(cache, item, 2, {10, 10});
    EXPECT_EQ(target.paints, 1);
    EXPECT_EQ(target.image, first);

    QImage direct(200, 200, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::transparent);
    QPainter painter(&direct);
    painter.scale(2, 2);
    painter.translate(-QPointF(10, 10));
    painter.fillRect(item.boundingRect(), Qt::red);
    painter.end();
    EXPECT_EQ(first, direct);
    EXPECT_EQ(cache.size(), 1);
    EXPECT_GT(cache.bytes(), 0);
}

TEST(ItemRasterCacheTest, AChangedItemZoomOrOriginIsPaintedAgain)
{
    const AnnotationItem item = rasterItem({50, 50});
    AnnotationItem moved = item;
    moved.points = {{60, 50}};
    const struct {
        const char* name;
        AnnotationItem item;
        qreal zoom;
        QPointF origin;
        int paints;
    } cases[] = {
        {"the same", item, 1, {0, 0}, 1},
        {"the item changed", moved, 1, {0, 0}, 2},
        {"the zoom changed", item, 1.5, {0, 0}, 2},
        {"the origin changed", item, 1, {5, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ItemRasterCache cache;
        RasterTarget target;
        target.draw(cache, item, 1, {0, 0});
        target.draw(cache, c.item, c.zoom, c.origin);
        EXPECT_EQ(target.paints, c.paints);
    }
}

TEST(ItemRasterCacheTest, AnItemTooLargeForARasterIsPaintedDirectlyEachTime)
{
    ItemRasterCache cache;
    RasterTarget target;
    // 24 units at zoom 100 is 2,400 pixels a side: 5,760,000 pixels, over the 4,000,000 a raster takes.
    const AnnotationItem item = rasterItem({0.5, 0.5});
    target.draw(cache, item, 100, {0, 0});
    target.draw(cache, item, 100, {0, 0});
    EXPECT_EQ(target.paints, 2);
    EXPECT_EQ(cache.bytes(), 0);
    EXPECT_EQ(target.image.pixelColor(10, 10), QColor(Qt::red));
}

TEST(ItemRasterCacheTest, NothingIsPaintedOutsideTheExposedPartOrForAnItemWithoutPoints)
{
    ItemRasterCache cache;
    RasterTarget target;
    target.draw(cache, rasterItem({50, 50}), 1, {0, 0}, QRectF(100, 100, 50, 50));
    AnnotationItem empty = rasterItem({0, 0});
    empty.points.clear();
    target.draw(cache, empty, 1, {0, 0});
    EXPECT_EQ(target.paints, 0);
    EXPECT_EQ(target.image.pixelColor(50, 50).alpha(), 0);
}

TEST(ItemRasterCacheTest, RetainDropsTheRastersOfItemsThatWent)
{
    ItemRasterCache cache;
    RasterTarget target;
    const AnnotationItem kept = rasterItem({30, 30});
    const AnnotationItem gone = rasterItem({90, 90});
    target.draw(cache, kept, 1, {0, 0});
    target.draw(cache, gone, 1, {0, 0});
    ASSERT_EQ(cache.size(), 2);
    cache.retain([&](const QUuid& id) { return id == kept.id; });
    EXPECT_EQ(cache.size(), 1);
    target.draw(cache, kept, 1, {0, 0});
    target.draw(cache, gone, 1, {0, 0});
    EXPECT_EQ(target.paints, 3);
}

} // namespace
} // namespace vantrel
