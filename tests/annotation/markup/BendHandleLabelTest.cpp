// The "Drag to bend" label's place by the bend handle: above it with a gap of 6 screen points,
// below it when there is no room above, centred on it as far as the visible rectangle allows
// (6 screen points from its sides), the same on screen at every zoom.
#include "annotation/markup/BendHandleLabel.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vantrel {
namespace {

struct Placement {
    const char* name;
    QPointF handle;     // document units
    qreal halfDiagonal; // document units
    CanvasMapping mapping;
    QRectF visible;
    // Where the label's left edge and top edge belong, in widget pixels, from its size.
    std::function<qreal(QSizeF label)> left;
    std::function<qreal(QSizeF label)> top;
};

TEST(BendHandleLabelTest, SitsByTheHandleWithinTheVisibleRectangle)
{
    const QRectF canvas(0, 0, 400, 300);
    const std::vector<Placement> cases{
        {"room above: centred above the diamond",
         QPointF(200, 150),
         10,
         {1, {}},
         canvas,
         [](QSizeF l) { return 200 - l.width() / 2; },
         [](QSizeF l) { return 150 - 10 - 6 - l.height(); }},
        {"no room above: below the diamond",
         QPointF(200, 20),
         10,
         {1, {}},
         canvas,
         [](QSizeF l) { return 200 - l.width() / 2; },
         [](QSizeF) { return 20 + 10 + 6; }},
        {"near the left side: held 6 from it",
         QPointF(5, 150),
         10,
         {1, {}},
         canvas,
         [](QSizeF) { return 6; },
         [](QSizeF l) { return 150 - 10 - 6 - l.height(); }},
        {"near the right side: held 6 from it",
         QPointF(395, 150),
         10,
         {1, {}},
         canvas,
         [](QSizeF l) { return 400 - 6 - l.width(); },
         [](QSizeF l) { return 150 - 10 - 6 - l.height(); }},
        {"visible part narrower than the label: centred on it",
         QPointF(3, 150),
         10,
         {1, {}},
         QRectF(0, 0, 20, 300),
         [](QSizeF l) { return 10 - l.width() / 2; },
         [](QSizeF l) { return 150 - 10 - 6 - l.height(); }},
        // At zoom 2 over a crop from (100, 100) the handle is at (100, 100) on screen and the
        // diamond 10 pixels high; the gap stays 6 pixels.
        {"zoomed and cropped: the same screen gaps",
         QPointF(150, 150),
         5,
         {2, QPointF(100, 100)},
         QRectF(100, 100, 200, 150),
         [](QSizeF l) { return 100 - l.width() / 2; },
         [](QSizeF l) { return 100 - 10 - 6 - l.height(); }},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.resize(400, 300);
        auto* label = new BendHandleLabel(&parent);
        new QWidget(&parent); // made after the label, so above it until the label is raised
        const QSize before = label->size();
        label->placeBy(c.handle, c.halfDiagonal, c.mapping, c.visible);
        EXPECT_EQ(label->size(), before) << "sized in screen pixels whatever the zoom";
        EXPECT_NEAR(label->x(), c.left(QSizeF(label->size())), 1);
        EXPECT_NEAR(label->y(), c.top(QSizeF(label->size())), 1);
        EXPECT_EQ(parent.children().constLast(), label) << "raised above the canvas's other children";
    }
}

} // namespace
} // namespace vantrel
