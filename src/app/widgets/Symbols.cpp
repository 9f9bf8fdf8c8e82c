/*
 * Draws icons by name as vector shapes, so one description serves every target size and colour. A
 * request for an icon wraps name, colour and size in an icon engine, which draws only when Qt asks
 * for pixels. Both that engine and direct callers end in paintSymbol, which maps the 24-unit grid
 * onto the target box, looks the name up in a table of small drawing functions and runs the match,
 * or a placeholder for an unknown name. The drawing functions share the helpers at the top and
 * paint in the single colour they are given, so details inside a filled symbol are cut out of it
 * rather than painted over it. The table is built on first use and never changes afterwards.
 */
#include "app/widgets/Symbols.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QTransform>
#include <QtMath>

#include <array>
#include <functional>
#include <unordered_map>
#include <utility>

namespace vantrel {
namespace {

// Every symbol is drawn on a 24 × 24 grid; the painter is scaled to the target square.
constexpr qreal kGrid = kSymbolGrid;
// The default pen width is in grid units and scales with the symbol: 1.8 pixels in a 24-pixel box,
// 3.6 in a 48-pixel one.
constexpr qreal kStroke = 1.8;

// Pairs the painter with the one colour of the symbol. The painter is held by reference, so an Ink
// must not outlive it. Pen and brush stay on the painter from one call to the next, so each method
// sets the ones its own drawing depends on.
struct Ink {
    QPainter& p;
    QColor color;

    QPen pen(qreal width = kStroke) const
    {
        // Round caps reach half the pen width past both end points: at 1.8, a line from y = 17 to
        // y = 20 covers 16.1 to 20.9. Coordinates near the grid's edge have to leave room for
        // that.
        QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        return pen;
    }
    void stroke(const QPainterPath& path, qreal width = kStroke) const
    {
        // An earlier fill leaves its brush on the painter, and drawPath would then fill this path
        // too, even an open one.
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(width));
        p.drawPath(path);
    }
    void fill(const QPainterPath& path) const
    {
        // Without a pen the shape keeps its exact size; a pen left from an earlier stroke would
        // widen it by half its width on each side.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
    }
    void line(QPointF a, QPointF b, qreal width = kStroke) const
    {
        // The brush can stay as it is, because drawLine uses the pen alone.
        p.setPen(pen(width));
        p.drawLine(a, b);
    }
    // The dashed outline of the region symbols.
    void dashed(const QPainterPath& path) const
    {
        QPen dashes = pen();
        // Round caps would lengthen each dash by half a pen width at both ends and shrink the 1.4
        // gap to 0.4.
        dashes.setCapStyle(Qt::FlatCap);
        // Dash lengths count in pen widths, so at 1.8 this is 3.6 units drawn and 2.52 clear.
        dashes.setDashPattern({2.0, 1.4});
        p.setPen(dashes);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
};

// The radius is in grid units, not a percentage. Half of the shorter side gives fully round ends,
// as the capsule of "mic.fill" uses, and 0 gives square corners.
QPainterPath roundedRect(const QRectF& r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath circle(QPointF c, qreal r)
{
    QPainterPath path;
    path.addEllipse(c, r, r);
    return path;
}

// Joins the points in order. Closing matters when the path is stroked: the last corner gets a
// proper join and the final edge is drawn. A fill closes an open path by itself. An empty list
// gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    if (closed)
        path.closeSubpath();
    return path;
}

// The outline that stroking `path` would cover, as a fillable shape.
QPainterPath strokeShape(const QPainterPath& path, qreal width = kStroke)
{
    // Boolean operations such as subtracted work on areas, and a bare line has none. Turning the
    // stroke into an outline first lets a line be cut out of a filled shape.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// A point on a circle at `deg` degrees, counter-clockwise from three o'clock (y down).
QPointF onCircle(QPointF c, qreal r, qreal deg)
{
    const qreal a = qDegreesToRadians(deg);
    // The sine is subtracted because y grows downwards. With centre (12, 12), radius 8 and 90
    // degrees the result is (12, 4), the top of the circle.
    return {c.x() + r * qCos(a), c.y() - r * qSin(a)};
}

// An arc from `startDeg` sweeping `spanDeg` (negative: clockwise on screen) with an open
// arrowhead at its end, pointing along the direction of travel.
QPainterPath arcWithArrow(QPointF c, qreal r, qreal startDeg, qreal spanDeg)
{
    QPainterPath path;
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // arcTo joins the arc to the current position with a straight line, so the path has to start
    // on the arc or a stray line from the origin would appear.
    path.arcMoveTo(box, startDeg);
    path.arcTo(box, startDeg, spanDeg);
    const qreal endDeg = startDeg + spanDeg;
    const QPointF tip = onCircle(c, r, endDeg);
    const qreal a = qDegreesToRadians(endDeg);
    // Direction of travel at the end of the arc.
    QPointF dir = spanDeg < 0 ? QPointF(qSin(a), qCos(a)) : QPointF(-qSin(a), -qCos(a));
    // A right angle to the direction of travel. For the arc from 165 degrees spanning -135, the
    // end is at 30 degrees, dir is about (0.5, 0.87), right and down, and the normal is about
    // (-0.87, 0.5).
    const QPointF normal(-dir.y(), dir.x());
    constexpr qreal head = 3.2;
    // Each barb goes back 3.2 and sideways 3.2, so it stands at 45 degrees to the arc and is about
    // 4.5 long. The moveTo starts a separate subpath, which keeps the head from being joined to
    // the arc.
    path.moveTo(tip - dir * head + normal * head);
    path.lineTo(tip);
    path.lineTo(tip - dir * head - normal * head);
    return path;
}

// Walks around the circle in 16 steps of 22.5 degrees, even steps on the tooth radius and odd ones
// on the gap radius. Each step adds two points 8 degrees to either side of its middle, so tops and
// gaps are 16 degrees wide and the slanted flank between them takes the remaining 6.5. The first
// tooth spans -8 to 8 degrees, and the next gap starts at 14.5.
QPainterPath gearOutline()
{
    QPainterPath path;
    const QPointF c(12, 12);
    constexpr int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal base = 360.0 / (teeth * 2) * i;
        const qreal r = (i % 2 == 0) ? 10.0 : 7.8;
        const QPointF a = onCircle(c, r, base - 8);
        const QPointF b = onCircle(c, r, base + 8);
        if (i == 0)
            path.moveTo(a);
        else
            path.lineTo(a);
        path.lineTo(b);
    }
    path.closeSubpath();
    return path;
}

// A triangle with its point down at (12, 17.5). The pencil symbols fill a smaller triangle from y
// = 14 to the same point; the outline is about 1.2 wide on each side of the centre there, which is
// where 10.8 and 13.2 come from. Moving this shape means moving those as well.
QPainterPath pencilTip()
{
    return polyline({{8.5, 7.5}, {15.5, 7.5}, {12, 17.5}}, true);
}

using Drawing = std::function<void(const Ink&)>;

// The table is a local static, so it is built once, on the first call, and the language makes that
// safe across threads. It is const, so references and iterators into it stay valid until the
// program ends. A name entered twice would keep just one of its drawings, without an error.
const std::unordered_map<QString, Drawing>& drawings()
{
    static const std::unordered_map<QString, Drawing> table{
        {QStringLiteral("display"),
         [](const Ink& ink) {
             ink.stroke(roundedRect({2.5, 4, 19, 13}, 2));
             ink.line({12, 17}, {12, 20});
             ink.line({8, 20.5}, {16, 20.5});
         }},
        {QStringLiteral("rectangle.dashed"),
         [](const Ink& ink) {
             ink.dashed(roundedRect({2.5, 5, 19, 14}, 2));
         }},
        {QStringLiteral("rectangle.dashed.badge.record"),
         [](const Ink& ink) {
             // The frame stops short on the right and below to leave room for the dot, which
             // reaches x = 22.5 and y = 22 and covers the frame's lower right corner.
             ink.dashed(roundedRect({2, 3.5, 16, 12}, 2));
             ink.fill(circle({18, 17.5}, 4.5));
         }},
        {QStringLiteral("macwindow"),
         [](const Ink& ink) {
             ink.stroke(roundedRect({2.5, 4, 19, 16}, 2.5));
             ink.line({2.5, 8.5}, {21.5, 8.5});
             for (qreal x : {5.4, 7.6, 9.8})
                 ink.fill(circle({x, 6.3}, 0.75));
         }},
        {QStringLiteral("gearshape"),
         [](const Ink& ink) {
             ink.stroke(gearOutline(), 1.6);
             ink.stroke(circle({12, 12}, 3.2), 1.6);
         }},
        {QStringLiteral("arrow.triangle.2.circlepath"),
         [](const Ink& ink) {
             // Two arcs of 135 degrees that start half a turn apart. The first runs from 165 to 30
             // degrees and the second from -15 to -150, which leaves a gap of 45 degrees after
             // each arrowhead.
             ink.stroke(arcWithArrow({12, 12}, 8, 165, -135));
             ink.stroke(arcWithArrow({12, 12}, 8, -15, -135));
         }},
        {QStringLiteral("arrow.clockwise"),
         [](const Ink& ink) {
             // Runs clockwise from 20 degrees to -280, which is 80, just right of the top, so the
             // open sixth lies at the upper right. The counterclockwise symbol mirrors it: 160
             // plus 300 ends at 100 degrees.
             ink.stroke(arcWithArrow({12, 12.5}, 8, 20, -300));
         }},
        {QStringLiteral("arrow.counterclockwise"),
         [](const Ink& ink) {
             ink.stroke(arcWithArrow({12, 12.5}, 8, 160, 300));
         }},
        {QStringLiteral("arrow.down.circle"),
         [](const Ink& ink) {
             ink.stroke(circle({12, 12}, 9.5));
             ink.line({12, 7}, {12, 16.5});
             ink.stroke(polyline({{8.3, 12.8}, {12, 16.5}, {15.7, 12.8}}));
         }},
        {QStringLiteral("square.and.arrow.down"),
         [](const Ink& ink) {
             // The tray is left open between x = 8 and x = 16 so that the arrow can pass through.
             // The "up" symbol uses the same points, so the two should be changed together.
             ink.stroke(polyline({{8, 9.5}, {4.5, 9.5}, {4.5, 20.5}, {19.5, 20.5}, {19.5, 9.5}, {16, 9.5}}));
             ink.line({12, 3}, {12, 15});
             ink.stroke(polyline({{8.3, 11.3}, {12, 15}, {15.7, 11.3}}));
         }},
        {QStringLiteral("square.and.arrow.up"),
         [](const Ink& ink) {
             ink.stroke(polyline({{8, 9.5}, {4.5, 9.5}, {4.5, 20.5}, {19.5, 20.5}, {19.5, 9.5}, {16, 9.5}}));
             ink.line({12, 15}, {12, 3});
             ink.stroke(polyline({{8.3, 6.7}, {12, 3}, {15.7, 6.7}}));
         }},
        {QStringLiteral("keyboard"),
         [](const Ink& ink) {
             ink.stroke(roundedRect({2, 6, 20, 12.5}, 2));
             for (qreal y : {9.5, 12.5})
                 for (qreal x : {5.5, 8.8, 12.1, 15.4, 18.7})
                     ink.fill(circle({x, y}, 0.8));
             ink.line({7.5, 15.5}, {16.5, 15.5});
         }},
        {QStringLiteral("slider.horizontal.3"),
         [](const Ink& ink) {
             // Each pair is (y, x), the row first, in the order the binding below unpacks it.
             const std::array<std::pair<qreal, qreal>, 3> knobs{{{6, 15.5}, {12, 8}, {18, 13}}};
             for (const auto& [y, x] : knobs) {
                 // The track is drawn in two pieces that end at the knob's rim, since the knob is
                 // an open ring and a full line would show inside it. For x = 15.5 they run from
                 // 2.5 to 13 and from 18 to 21.5.
                 ink.line({2.5, y}, {x - 2.5, y});
                 ink.line({x + 2.5, y}, {21.5, y});
                 ink.stroke(circle({x, y}, 2.5));
             }
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [](const Ink& ink) {
             // The stroke's outline is just a band along the edge. Uniting it with the triangle
             // itself gives a solid shape, larger by 1.2 all round and with rounded corners.
             QPainterPath triangle = strokeShape(polyline({{12, 3.5}, {21.5, 20}, {2.5, 20}}, true), 2.4);
             triangle += polyline({{12, 3.5}, {21.5, 20}, {2.5, 20}}, true);
             // The stem with its caps ends at y = 14.6 and the dot begins at 15.6, so one unit of
             // solid colour keeps them apart once they are cut out.
             const QPainterPath mark = strokeShape(polyline({{12, 9}, {12, 13.5}}), 2.2) + circle({12, 16.8}, 1.2);
             ink.fill(triangle.simplified().subtracted(mark));
         }},
        {QStringLiteral("exclamationmark.triangle"),
         [](const Ink& ink) {
             ink.stroke(polyline({{12, 3.5}, {21.5, 20}, {2.5, 20}}, true));
             ink.line({12, 9.5}, {12, 13.5}, 2.0);
             ink.fill(circle({12, 16.8}, 1.1));
         }},
        {QStringLiteral("checkmark.circle.fill"),
         [](const Ink& ink) {
             // The check mark is a hole, so whatever lies behind the icon shows through it and no
             // second colour is needed.
             const QPainterPath check = strokeShape(polyline({{7.5, 12.3}, {10.7, 15.5}, {16.5, 8.8}}), 2.2);
             ink.fill(circle({12, 12}, 10).subtracted(check));
         }},
        {QStringLiteral("minus.circle.fill"),
         [](const Ink& ink) {
             const QPainterPath bar = strokeShape(polyline({{7, 12}, {17, 12}}), 2.4);
             ink.fill(circle({12, 12}, 10).subtracted(bar));
         }},
        {QStringLiteral("photo.on.rectangle.angled"),
         [](const Ink& ink) {
             // A picture frame with a mountain and a sun, a second frame tilted behind it.
             QTransform tilt;
             // The steps apply to a point in reverse order: the centre moves to the origin, the
             // turn happens there, then it moves back. Without the two translations the frame
             // would swing around the grid's corner. A negative angle turns counter-clockwise on
             // screen.
             tilt.translate(12, 12);
             tilt.rotate(-12);
             tilt.translate(-12, -12);
             // Mapping the path instead of turning the painter leaves the front frame upright.
             // Just the top and right edges are drawn, the ones that stick out behind it.
             ink.stroke(tilt.map(polyline({{6, 3.5}, {20.5, 3.5}, {20.5, 14}}, false)));
             ink.stroke(roundedRect({2.5, 7.5, 16, 13}, 2));
             ink.stroke(polyline({{3, 18.5}, {8.5, 13}, {12, 16.5}, {14, 14.5}, {18, 18.5}}));
             ink.fill(circle({14, 11}, 1.4));
         }},
        {QStringLiteral("film.stack"),
         [](const Ink& ink) {
             // A strip of film with its sprocket holes, a second strip stacked behind it.
             ink.stroke(polyline({{5.5, 3.5}, {21, 3.5}, {21, 16}}));
             ink.stroke(roundedRect({2.5, 7, 15, 14}, 1.8));
             // These lines split the strip, which spans x = 2.5 to 17.5, into a picture area and
             // two margins 4 wide. The holes sit in the middle of the margins, at 4.5 and 15.5.
             ink.line({6.5, 7.5}, {6.5, 20.5}, 1.4);
             ink.line({13.5, 7.5}, {13.5, 20.5}, 1.4);
             for (qreal y : {10.0, 14.0, 18.0}) {
                 ink.fill(circle({4.5, y}, 0.7));
                 ink.fill(circle({15.5, y}, 0.7));
             }
         }},
        {QStringLiteral("power"),
         [](const Ink& ink) {
             QPainterPath arc;
             const QRectF box(4, 4.5, 16, 16);
             arc.arcMoveTo(box, 55);
             // Going clockwise from 55 degrees by 290 ends at 125, so the opening of 70 degrees is
             // centred on the top, where the bar passes through.
             arc.arcTo(box, 55, -290);
             ink.stroke(arc);
             ink.line({12, 3}, {12, 11.5});
         }},
        {QStringLiteral("record.circle"),
         [](const Ink& ink) {
             ink.stroke(circle({12, 12}, 9));
             ink.fill(circle({12, 12}, 5));
         }},
        {QStringLiteral("record.circle.fill"),
         [](const Ink& ink) {
             QPainterPath path = circle({12, 12}, 10);
             path.addEllipse(QPointF(12, 12), 6.6, 6.6);
             path.addEllipse(QPointF(12, 12), 4.8, 4.8);
             // With odd-even filling a point is painted when an odd number of the circles contain
             // it: the outer ring from 10 to 6.6 is filled, the band down to 4.8 is clear, and the
             // disc inside is filled again. The winding rule would fill the band as well.
             path.setFillRule(Qt::OddEvenFill);
             ink.fill(path);
         }},
        {QStringLiteral("stop.fill"),
         [](const Ink& ink) {
             ink.fill(roundedRect({5, 5, 14, 14}, 2.5));
         }},
        {QStringLiteral("camera"),
         [](const Ink& ink) {
             ink.stroke(roundedRect({2.5, 7, 19, 13}, 2.5));
             ink.stroke(polyline({{8, 7}, {9.5, 4.5}, {14.5, 4.5}, {16, 7}}));
             ink.stroke(circle({12, 13.5}, 3.6));
         }},
        {QStringLiteral("camera.viewfinder"),
         [](const Ink& ink) {
             constexpr qreal a = 2.5, b = 21.5, l = 5;
             // Each corner is its own open path with arms 5 long, so the middle of every side
             // stays clear.
             ink.stroke(polyline({{a, a + l}, {a, a}, {a + l, a}}));
             ink.stroke(polyline({{b - l, a}, {b, a}, {b, a + l}}));
             ink.stroke(polyline({{b, b - l}, {b, b}, {b - l, b}}));
             ink.stroke(polyline({{a + l, b}, {a, b}, {a, b - l}}));
             ink.fill(roundedRect({7, 9.5, 10, 7.5}, 1.5).subtracted(circle({12, 13.2}, 2)));
             // The bump reaches down to y = 10.2 and the body starts at 9.5, so they overlap and
             // no seam shows between them.
             ink.fill(roundedRect({10, 8.2, 4, 2}, 0.6));
         }},
        {QStringLiteral("envelope"),
         [](const Ink& ink) {
             ink.stroke(roundedRect({2.5, 5, 19, 14}, 2));
             ink.stroke(polyline({{3.2, 6}, {12, 13}, {20.8, 6}}));
         }},
        {QStringLiteral("folder"),
         [](const Ink& ink) {
             ink.stroke(polyline({{2.5, 19}, {2.5, 5}, {9, 5}, {11, 7.5}, {21.5, 7.5}, {21.5, 19}}, true));
             ink.line({2.5, 10}, {21.5, 10});
         }},
        {QStringLiteral("minus"),
         [](const Ink& ink) {
             ink.line({5, 12}, {19, 12}, 2.2);
         }},
        {QStringLiteral("plus"),
         [](const Ink& ink) {
             ink.line({5, 12}, {19, 12}, 2.2);
             ink.line({12, 5}, {12, 19}, 2.2);
         }},
        {QStringLiteral("minus.magnifyingglass"),
         [](const Ink& ink) {
             ink.stroke(circle({10, 10}, 6.5), 2.0);
             // On the diagonal the lens rim lies at about 14.6, so the handle starts right at it
             // and does not enter the glass.
             ink.line({14.8, 14.8}, {20.5, 20.5}, 2.6);
             ink.line({7, 10}, {13, 10}, 2.0);
         }},
        {QStringLiteral("plus.magnifyingglass"),
         [](const Ink& ink) {
             ink.stroke(circle({10, 10}, 6.5), 2.0);
             ink.line({14.8, 14.8}, {20.5, 20.5}, 2.6);
             ink.line({7, 10}, {13, 10}, 2.0);
             ink.line({10, 7}, {10, 13}, 2.0);
         }},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"),
         [](const Ink& ink) {
             ink.line({4.5, 4.5}, {10.5, 10.5}, 2.0);
             ink.stroke(polyline({{4.5, 10}, {4.5, 4.5}, {10, 4.5}}), 2.0);
             ink.line({19.5, 19.5}, {13.5, 13.5}, 2.0);
             ink.stroke(polyline({{19.5, 14}, {19.5, 19.5}, {14, 19.5}}), 2.0);
         }},
        {QStringLiteral("arrow.down.circle.fill"),
         [](const Ink& ink) {
             const QPainterPath arrow = polyline({{12, 6.5}, {12, 16.5}})
                                        + polyline({{8, 12.5}, {12, 16.5}, {16, 12.5}});
             ink.fill(circle({12, 12}, 10).subtracted(strokeShape(arrow, 2.0)));
         }},
        {QStringLiteral("arrow.up.forward.square"),
         [](const Ink& ink) {
             ink.stroke(roundedRect({3, 3, 18, 18}, 3.5));
             ink.line({8.5, 15.5}, {15.5, 8.5});
             ink.stroke(polyline({{10, 8.5}, {15.5, 8.5}, {15.5, 14}}));
         }},
        {QStringLiteral("cursorarrow.rays"),
         [](const Ink& ink) {
             // The pointer's tip is at (10, 9) and the rays stop short of it. "cursorarrow.click"
             // repeats the same seven points, so a change here is needed there too if the two are
             // to match.
             ink.fill(polyline(
                 {{10, 9}, {10, 21.5}, {13, 18.5}, {15.3, 22.8}, {17.6, 21.7}, {15.3, 17.5}, {19.5, 17.3}}, true));
             ink.line({7, 6.5}, {4.8, 4.3}, 1.6);
             ink.line({10, 5.5}, {10, 2.5}, 1.6);
             ink.line({6.5, 9.5}, {3.5, 9.5}, 1.6);
             ink.line({13, 6.5}, {15.2, 4.3}, 1.6);
         }},
        {QStringLiteral("cursorarrow"),
         [](const Ink& ink) {
             ink.fill(
                 polyline({{7, 3}, {7, 20}, {11, 16}, {13.8, 21.6}, {16.6, 20.3}, {13.8, 14.8}, {19, 14.5}}, true));
         }},
        {QStringLiteral("text.alignleft"),
         [](const Ink& ink) {
             // The three alignment symbols keep the long rows from 4 to 20 and the short ones 10
             // wide; the short rows just shift, starting at 4, 7 or 10.
             ink.line({4, 6}, {20, 6}, 2);
             ink.line({4, 10}, {14, 10}, 2);
             ink.line({4, 14}, {20, 14}, 2);
             ink.line({4, 18}, {14, 18}, 2);
         }},
        {QStringLiteral("text.aligncenter"),
         [](const Ink& ink) {
             ink.line({4, 6}, {20, 6}, 2);
             ink.line({7, 10}, {17, 10}, 2);
             ink.line({4, 14}, {20, 14}, 2);
             ink.line({7, 18}, {17, 18}, 2);
         }},
        {QStringLiteral("text.alignright"),
         [](const Ink& ink) {
             ink.line({4, 6}, {20, 6}, 2);
             ink.line({10, 10}, {20, 10}, 2);
             ink.line({4, 14}, {20, 14}, 2);
             ink.line({10, 18}, {20, 18}, 2);
         }},
        {QStringLiteral("arrow.left.and.right"),
         [](const Ink& ink) {
             ink.line({3, 12}, {21, 12}, 2);
             ink.stroke(polyline({{7, 8}, {3, 12}, {7, 16}}, false), 2);
             ink.stroke(polyline({{17, 8}, {21, 12}, {17, 16}}, false), 2);
         }},
        {QStringLiteral("arrow.left"),
         [](const Ink& ink) {
             ink.line({4, 12}, {20, 12}, 2);
             ink.stroke(polyline({{10, 6}, {4, 12}, {10, 18}}, false), 2);
         }},
        {QStringLiteral("arrow.right"),
         [](const Ink& ink) {
             ink.line({4, 12}, {20, 12}, 2);
             ink.stroke(polyline({{14, 6}, {20, 12}, {14, 18}}, false), 2);
         }},
        {QStringLiteral("chevron.up.chevron.down"),
         [](const Ink& ink) {
             ink.stroke(polyline({{7, 9}, {12, 4}, {17, 9}}, false), 2.4);
             ink.stroke(polyline({{7, 15}, {12, 20}, {17, 15}}, false), 2.4);
         }},
        {QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"),
         [](const Ink& ink) {
             ink.line({3, 12}, {21, 12}, 2);
             ink.line({12, 3}, {12, 21}, 2);
             ink.stroke(polyline({{6, 9}, {3, 12}, {6, 15}}, false), 2);
             ink.stroke(polyline({{18, 9}, {21, 12}, {18, 15}}, false), 2);
             ink.stroke(polyline({{9, 6}, {12, 3}, {15, 6}}, false), 2);
             ink.stroke(polyline({{9, 18}, {12, 21}, {15, 18}}, false), 2);
         }},
        {QStringLiteral("xmark"),
         [](const Ink& ink) {
             ink.line({6, 6}, {18, 18}, 2.2);
             ink.line({18, 6}, {6, 18}, 2.2);
         }},
        {QStringLiteral("cursorarrow.click"),
         [](const Ink& ink) {
             ink.fill(polyline(
                 {{10, 9}, {10, 21.5}, {13, 18.5}, {15.3, 22.8}, {17.6, 21.7}, {15.3, 17.5}, {19.5, 17.3}}, true));
             ink.stroke(circle({8, 7}, 4.2), 1.4);
         }},
        {QStringLiteral("mic.fill"),
         [](const Ink& ink) {
             ink.fill(roundedRect({9, 2.5, 6, 11.5}, 3));
             QPainterPath cup;
             cup.moveTo(6, 10.5);
             // Halfway along, the curve is at y = (10.5 + 3 × 18.5 + 3 × 18.5 + 10.5) / 8 = 16.5,
             // its lowest point, which is where the stand below begins.
             cup.cubicTo(6, 18.5, 18, 18.5, 18, 10.5);
             ink.stroke(cup, 1.6);
             ink.line({12, 16.5}, {12, 20.5}, 1.6);
             ink.line({8.5, 21}, {15.5, 21}, 1.6);
         }},
        {QStringLiteral("gift.fill"),
         [](const Ink& ink) {
             QPainterPath box = roundedRect({3.5, 11.5, 17, 9.5}, 1.2);
             box.addRoundedRect(QRectF(2.5, 7.5, 19, 3.5), 1, 1);
             // The ribbon runs to y = 21.5, past the box's lower edge at 21, so the cut goes right
             // through and leaves no sliver at the bottom.
             const QPainterPath ribbon = roundedRect({11.1, 7.5, 1.8, 14}, 0);
             ink.fill(box.subtracted(ribbon));
             ink.stroke(polyline({{12, 7.2}, {8.5, 4}, {6.5, 4.8}, {7.5, 7.2}}, false), 1.5);
             ink.stroke(polyline({{12, 7.2}, {15.5, 4}, {17.5, 4.8}, {16.5, 7.2}}, false), 1.5);
         }},
        {QStringLiteral("pencil.tip.crop.circle"),
         [](const Ink& ink) {
             ink.stroke(circle({12, 12}, 10));
             ink.stroke(pencilTip(), 1.6);
             ink.fill(polyline({{10.8, 14}, {13.2, 14}, {12, 17.5}}, true));
         }},
        {QStringLiteral("pencil.tip.crop.circle.fill"),
         [](const Ink& ink) {
             const QPainterPath tip = strokeShape(pencilTip(), 1.6)
                                      + polyline({{10.8, 14}, {13.2, 14}, {12, 17.5}}, true);
             ink.fill(circle({12, 12}, 10.5).subtracted(tip));
         }},
        {QStringLiteral("slider.horizontal.below.rectangle"),
         [](const Ink& ink) {
             ink.stroke(roundedRect({3, 3, 18, 11}, 2));
             ink.line({3, 19.5}, {21, 19.5});
             ink.fill(circle({9, 19.5}, 2.4));
         }},
        // The markup tools.
        {QStringLiteral("arrow.up.right"),
         [](const Ink& ink) {
             ink.line({5.5, 18.5}, {18, 6}, 2.0);
             ink.stroke(polyline({{9.5, 6}, {18, 6}, {18, 14.5}}), 2.0);
         }},
        {QStringLiteral("rectangle"),
         [](const Ink& ink) {
             ink.stroke(roundedRect({2.5, 5.5, 19, 13}, 2));
         }},
        {QStringLiteral("circle"),
         [](const Ink& ink) {
             ink.stroke(circle({12, 12}, 9));
         }},
        {QStringLiteral("pencil.tip"),
         [](const Ink& ink) {
             ink.stroke(pencilTip(), 1.6);
             ink.fill(polyline({{10.8, 14}, {13.2, 14}, {12, 17.5}}, true));
             ink.line({8.5, 4.5}, {15.5, 4.5}, 1.6);
         }},
        {QStringLiteral("highlighter"),
         [](const Ink& ink) {
             // A chisel-tipped marker, slanted, over a broad stroke.
             ink.stroke(polyline({{9.5, 12.5}, {16.5, 3.5}, {20.5, 7}, {13, 15.5}}, false), 1.6);
             // The nib is closed and so draws the edge it shares with the body, which is why the
             // body above is left open at that end.
             ink.stroke(polyline({{9.5, 12.5}, {8, 16}, {10, 17.2}, {13, 15.5}}, true), 1.6);
             ink.line({3, 20.5}, {12, 20.5}, 2.6);
         }},
        {QStringLiteral("number.circle"),
         [](const Ink& ink) {
             ink.stroke(circle({12, 12}, 9.5));
             ink.stroke(polyline({{9.5, 9}, {12.5, 7}, {12.5, 17}}), 1.8);
         }},
        {QStringLiteral("face.smiling"),
         [](const Ink& ink) {
             ink.stroke(circle({12, 12}, 9.5));
             ink.fill(circle({9, 9.8}, 1.2));
             ink.fill(circle({15, 9.8}, 1.2));
             QPainterPath smile;
             smile.moveTo(7.8, 13.5);
             smile.cubicTo(9.5, 17.5, 14.5, 17.5, 16.2, 13.5);
             ink.stroke(smile, 1.6);
         }},
        {QStringLiteral("face.smiling.inverse"),
         [](const Ink& ink) {
             // The face filled, its eyes and smile cut out of it.
             QPainterPath face = circle({12, 12}, 10);
             face = face.subtracted(circle({9, 9.8}, 1.4)).subtracted(circle({15, 9.8}, 1.4));
             QPainterPath smile;
             smile.moveTo(7.8, 13.5);
             smile.cubicTo(9.5, 17.5, 14.5, 17.5, 16.2, 13.5);
             // The smile is an open curve. Subtracting it directly would remove the area between
             // the curve and the chord joining its ends, so the outline of its stroke is cut out
             // instead.
             QPainterPathStroker cut;
             cut.setWidth(1.8);
             cut.setCapStyle(Qt::RoundCap);
             ink.fill(face.subtracted(cut.createStroke(smile)));
         }},
        {QStringLiteral("hand.point.up.left"),
         [](const Ink& ink) {
             // A hand pointing up and to the left with its index finger.
             QPainterPath hand;
             // The outline is one continuous run around the hand. Its last curve comes back to
             // this starting point, so the path needs no separate closing, and moving this point
             // means moving that end as well.
             hand.moveTo(4.2, 5.8);
             hand.lineTo(11, 12.6);
             hand.lineTo(11.6, 10.2);
             hand.cubicTo(12.4, 8.8, 14, 9.2, 14.4, 10.8);
             hand.lineTo(19.6, 15.6);
             hand.cubicTo(21.6, 17.6, 20.2, 21.4, 16.4, 21.4);
             hand.lineTo(12.6, 21.4);
             hand.cubicTo(10.8, 21.4, 9.8, 20.6, 8.8, 19.4);
             hand.lineTo(5.6, 15.6);
             hand.cubicTo(4.8, 14.6, 6.2, 13.2, 7.2, 14);
             hand.lineTo(8.8, 15.2);
             hand.lineTo(2.6, 7.4);
             hand.cubicTo(1.8, 6.4, 3.2, 5, 4.2, 5.8);
             ink.stroke(hand, 1.6);
         }},
        {QStringLiteral("crop"),
         [](const Ink& ink) {
             // Two right angles that cross at (6.5, 6.5) and (17.5, 17.5), each with arms running
             // 4 units past the crossings.
             ink.stroke(polyline({{6.5, 2.5}, {6.5, 17.5}, {21.5, 17.5}}));
             ink.stroke(polyline({{2.5, 6.5}, {17.5, 6.5}, {17.5, 21.5}}));
         }},
        {QStringLiteral("textformat"),
         [](const Ink& ink) {
             // A large and a small capital A.
             ink.stroke(polyline({{2.5, 19}, {8.5, 4.5}, {14.5, 19}}), 1.8);
             // The crossbars end just inside the legs: at y = 13.5 the large letter spans about
             // 4.8 to 12.2, and the round caps close the small distance left.
             ink.line({5, 13.5}, {12, 13.5}, 1.6);
             ink.stroke(polyline({{14, 19}, {17.8, 10}, {21.6, 19}}), 1.5);
             ink.line({15.5, 16}, {20.1, 16}, 1.4);
         }},
        {QStringLiteral("mosaic"),
         [](const Ink& ink) {
             // A checkerboard of blocks: pixels of a blurred area.
             ink.stroke(roundedRect({3, 3, 18, 18}, 2), 1.4);
             for (int row = 0; row < 3; ++row)
                 for (int col = 0; col < 3; ++col)
                     if ((row + col) % 2 == 0)
                         ink.fill(roundedRect({3 + col * 6.0, 3 + row * 6.0, 6, 6}, 0.6));
         }},
        // The pickers.
        {QStringLiteral("magnifyingglass"),
         [](const Ink& ink) {
             ink.stroke(circle({10, 10}, 6.5), 2.0);
             ink.line({14.8, 14.8}, {20.5, 20.5}, 2.4);
         }},
        {QStringLiteral("xmark.circle.fill"),
         [](const Ink& ink) {
             const QPainterPath cross = polyline({{8.5, 8.5}, {15.5, 15.5}}) + polyline({{15.5, 8.5}, {8.5, 15.5}});
             ink.fill(circle({12, 12}, 10).subtracted(strokeShape(cross, 2.2)));
         }},
        {QStringLiteral("checkmark"),
         [](const Ink& ink) {
             ink.stroke(polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}}), 2.6);
         }},
        {QStringLiteral("square.stack.3d.up"),
         [](const Ink& ink) {
             ink.stroke(polyline({{12, 3}, {21, 7.8}, {12, 12.6}, {3, 7.8}}, true));
             ink.stroke(polyline({{3, 12}, {12, 16.8}, {21, 12}}));
             ink.stroke(polyline({{3, 16.2}, {12, 21}, {21, 16.2}}));
         }},
        {QStringLiteral("arrow.uturn.backward"),
         [](const Ink& ink) {
             QPainterPath path;
             path.moveTo(8, 14);
             path.lineTo(15, 14);
             // The arc's circle is centred on (15, 9.5) with radius 4.5, so -90 degrees is exactly
             // (15, 14), where the line before it ends. Half a turn through the right side leads
             // to (15, 5), level with the arrow's tip.
             path.arcTo(QRectF(10.5, 5, 9, 9).adjusted(0, 0, 0, 0), -90, 180);
             path.lineTo(5, 5);
             ink.stroke(path);
             ink.stroke(polyline({{8.5, 1.5}, {5, 5}, {8.5, 8.5}}));
         }},
        {QStringLiteral("arrow.uturn.forward"),
         [](const Ink& ink) {
             QPainterPath path;
             path.moveTo(16, 14);
             path.lineTo(9, 14);
             // The mirror image about x = 12: the negative span takes the arc from (9, 14) through
             // the left side to (9, 5).
             path.arcTo(QRectF(4.5, 5, 9, 9), -90, -180);
             path.lineTo(19, 5);
             ink.stroke(path);
             ink.stroke(polyline({{15.5, 1.5}, {19, 5}, {15.5, 8.5}}));
         }},
        {QStringLiteral("trash"),
         [](const Ink& ink) {
             ink.line({4, 6}, {20, 6});
             ink.stroke(polyline({{9, 6}, {9.5, 3.5}, {14.5, 3.5}, {15, 6}}));
             ink.stroke(polyline({{6, 6}, {7, 20.5}, {17, 20.5}, {18, 6}}));
             ink.line({10, 10}, {10, 17});
             ink.line({14, 10}, {14, 17});
         }},
        {QStringLiteral("lineweight"),
         [](const Ink& ink) {
             ink.line({3, 5}, {21, 5}, 1);
             ink.line({3, 10}, {21, 10}, 2);
             ink.line({3, 16}, {21, 16}, 3.2);
         }},
    };
    return table;
}

// Stands in for a name that is not in the table, so a misspelt symbol shows as a box with a dot
// instead of an empty space.
void drawFallback(const Ink& ink)
{
    ink.stroke(roundedRect({5, 5, 14, 14}, 3.5));
    ink.fill(circle({12, 12}, 1.6));
}

// Lets a QIcon hold a symbol as name and colour and have it drawn afresh at whatever size is asked
// for. Nothing is cached here, and the on/off state makes no difference to the drawing.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color, qreal size) : name_(std::move(name)), color_(color), size_(size) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        paintSymbol(*painter, name_, QRectF(rect), colorFor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon hands in the size in device pixels already, with the ratio to tag it with.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // The scale must not be applied again: a 24-point icon at ratio 2 arrives here as 48 × 48,
        // and multiplying would give 96.
        const QSize device = size;
        if (device.isEmpty())
            return {};
        QPixmap pm(device);
        // A new pixmap's contents are undefined, and the symbol covers only part of it.
        pm.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is changed and returned.
            QPainter p(&pm);
            paintSymbol(p, name_, QRectF(QPointF(0, 0), QSizeF(device)), colorFor(mode));
        }
        // Set after painting on purpose. A painter opened on a pixmap with ratio 2 already works
        // in logical units, so the box in device pixels would come out twice too large and be cut
        // off.
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // The side is rounded and kept at 1 or more, so a size of 0.3 still reports a usable 1 ×
        // 1.
        const int side = qMax(1, qRound(size_));
        return {QSize(side, side)};
    }

    // The copy carries all three fields and belongs to the caller, as QIconEngine requires.
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, color_, size_); }
    QString key() const override { return QStringLiteral("vantrel.symbol"); }
    QString iconName() override { return name_; }
    // An unknown name still draws the placeholder, so the icon is never null; isKnownSymbol is the
    // way to test a name.
    bool isNull() override { return false; }

private:
    // Disabled icons keep their hue and lose opacity. The factor multiplies the colour's own
    // alpha, so 0.5 becomes 0.2. The other modes use the colour unchanged.
    QColor colorFor(QIcon::Mode mode) const
    {
        QColor c = color_;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        return c;
    }

    QString name_;
    QColor color_;
    // Used just for the size reported by availableSizes; drawing follows the size requested.
    qreal size_;
};

} // namespace

QIcon symbolIcon(const QString& sfName, QColor color, qreal size)
{
    // QIcon takes ownership of the engine and deletes it. The name is not checked here.
    return QIcon(new SymbolIconEngine(sfName, color, size));
}

// Runs `draw` with the painter set up so that the 24-unit grid fills the largest centred square of
// `box`. A box 60 wide and 24 high at the origin gives a side of 24, an offset of (18, 0) and a
// scale of 1. The callback must balance its own save and restore calls.
void paintOnSymbolGrid(QPainter& painter, const QRectF& box, const std::function<void(QPainter&)>& draw)
{
    const qreal side = qMin(box.width(), box.height());
    // An empty or inverted box draws nothing. The return comes before save, so the painter's state
    // stack stays balanced.
    if (side <= 0)
        return;
    // Covers the pen, brush, render hint and transform, so the caller's painter comes back as it
    // was whatever the drawing set.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The translation comes first because the offset is in the box's units; after the scale it
    // would be multiplied by side / 24.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / kGrid, side / kGrid);
    draw(painter);
    painter.restore();
}

// The name has to match a table key exactly, including case. The colour is used as given, so any
// dimming for a disabled icon is done by the caller, as the icon engine does.
void paintSymbol(QPainter& painter, const QString& sfName, const QRectF& box, QColor color)
{
    paintOnSymbolGrid(painter, box, [&](QPainter& p) {
        const Ink ink{p, color};
        const auto& table = drawings();
        if (auto it = table.find(sfName); it != table.end())
            it->second(ink);
        else
            drawFallback(ink);
    });
}

bool isKnownSymbol(const QString& sfName)
{
    return drawings().contains(sfName);
}

QStringList symbolNames()
{
    QStringList names;
    for (const auto& [name, drawing] : drawings())
        names.append(name);
    // The table's iteration order is unspecified, so sorting is what gives callers a stable list.
    names.sort();
    return names;
}

} // namespace vantrel
