/*
 * Draws glyphs as painter paths, either filled or stroked, with coordinates in symbol grid units
 * rather than widget pixels. A table maps names to drawing functions, and painting looks the name
 * up there first. A name found there is run through paintOnSymbolGrid for the given box; one that
 * isn't goes to the shared set, so an entry here hides a shared symbol of the same name. The fill
 * and stroke helpers set both pen and brush themselves, so a drawing does not depend on what the
 * painter used before.
 */
#include "editor/transport/TransportSymbols.h"

#include "app/widgets/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <functional>
#include <initializer_list>
#include <unordered_map>

namespace vantrel {
namespace {

// Drawn on the shared symbols' grid with their stroke, so the two sets match in weight.
constexpr qreal kStroke = 1.8;

// Callers list each corner once. Closing the path also gives the first corner a join when the
// outline is stroked, instead of two loose ends.
QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

QPainterPath roundedRect(const QRectF& r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A filled triangle with its corners rounded by `round`.
QPainterPath softTriangle(std::initializer_list<QPointF> corners, qreal round = 1.6)
{
    const QPainterPath triangle = polygon(corners);
    QPainterPathStroker stroker;
    // The stroke straddles the outline, so the shape also grows by half of `round`: at 2.0, the
    // play symbol's left edge moves from 7.5 to 6.5.
    stroker.setWidth(round);
    stroker.setJoinStyle(Qt::RoundJoin);
    // United, not just added: under the path's default odd-even fill, the overlap of triangle and
    // stroke would be left empty.
    return triangle.united(stroker.createStroke(triangle));
}

void fill(QPainter& p, const QColor& color, const QPainterPath& path)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
}

void stroke(QPainter& p, const QColor& color, const QPainterPath& path)
{
    p.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

using Drawing = std::function<void(QPainter&, const QColor&)>;

const std::unordered_map<QString, Drawing>& drawings()
{
    // Built on the first call and kept. The drawings capture nothing; painter and colour come in
    // with each call.
    static const std::unordered_map<QString, Drawing> table{
        {QStringLiteral("play.fill"),
         [](QPainter& p, const QColor& c) {
             fill(p, c, softTriangle({{7.5, 5}, {19, 12}, {7.5, 19}}, 2.0));
         }},
        {QStringLiteral("pause.fill"),
         [](QPainter& p, const QColor& c) {
             // For paths, + is a union. The bars span 6 to 10.5 and 13.5 to 18, leaving a gap of 3
             // centred on 12.
             fill(p, c, roundedRect({6, 4.5, 4.5, 15}, 1.2) + roundedRect({13.5, 4.5, 4.5, 15}, 1.2));
         }},
        {QStringLiteral("backward.end.fill"),
         [](QPainter& p, const QColor& c) {
             fill(p, c, roundedRect({4.5, 5.5, 2.6, 13}, 1) + softTriangle({{19, 6}, {9.5, 12}, {19, 18}}));
         }},
        {QStringLiteral("forward.end.fill"),
         [](QPainter& p, const QColor& c) {
             fill(p, c, roundedRect({16.9, 5.5, 2.6, 13}, 1) + softTriangle({{5, 6}, {14.5, 12}, {5, 18}}));
         }},
        {QStringLiteral("backward.frame.fill"),
         [](QPainter& p, const QColor& c) {
             fill(p, c, softTriangle({{13, 6.5}, {4, 12}, {13, 17.5}}) + roundedRect({15.5, 4.5, 4.5, 15}, 1.2));
         }},
        {QStringLiteral("forward.frame.fill"),
         [](QPainter& p, const QColor& c) {
             fill(p, c, roundedRect({4, 4.5, 4.5, 15}, 1.2) + softTriangle({{11, 6.5}, {20, 12}, {11, 17.5}}));
         }},
        {QStringLiteral("scissors"),
         [](QPainter& p, const QColor& c) {
             QPainterPath path;
             path.addEllipse(QPointF(7, 18), 2.8, 2.8);
             path.addEllipse(QPointF(17, 18), 2.8, 2.8);
             // Each blade starts on the rim of its ring: (8.6, 15.7) is 2.8 from the centre (7,
             // 18). The two mirror each other about x = 12 and cross there.
             path.moveTo(8.6, 15.7);
             path.lineTo(17, 3.5);
             path.moveTo(15.4, 15.7);
             path.lineTo(7, 3.5);
             stroke(p, c, path);
         }},
        {QStringLiteral("plus.square.on.square"),
         [](QPainter& p, const QColor& c) {
             // The square behind shows only where the one in front leaves it.
             p.save();
             QPainterPath visible;
             visible.addRect(0, 0, kSymbolGrid, kSymbolGrid);
             // The cut-out starts at 6.6, while the front square's stroke reaches out to 8.5 - 0.9
             // = 7.6, which leaves a gap of 1 between the squares.
             p.setClipPath(visible.subtracted(roundedRect({6.6, 6.6, 15.8, 15.8}, 3.5)));
             stroke(p, c, roundedRect({2.5, 2.5, 13, 13}, 2.5));
             // The clip must go before the front square is drawn, since that square lies wholly
             // inside the cut-out and would vanish.
             p.restore();
             QPainterPath front = roundedRect({8.5, 8.5, 13, 13}, 2.5);
             front.moveTo(15, 11.8);
             front.lineTo(15, 18.2);
             front.moveTo(11.8, 15);
             front.lineTo(18.2, 15);
             stroke(p, c, front);
         }},
    };
    return table;
}

} // namespace

void paintTransportSymbol(QPainter& painter, const QString& name, const QRectF& box, QColor color)
{
    const auto& table = drawings();
    const auto it = table.find(name);
    if (it == table.end())
        paintSymbol(painter, name, box, color);
    else
        paintOnSymbolGrid(painter, box, [&](QPainter& p) { it->second(p, color); });
}

// Reads the same table as the painting, so a glyph added there is known here too.
bool isTransportSymbol(const QString& name)
{
    return drawings().contains(name) || isKnownSymbol(name);
}

} // namespace vantrel
