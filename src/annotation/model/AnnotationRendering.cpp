/*
 * Paints annotations with QPainter: strokes as vector paths, texts and stickers as overlays
 * centred on their first point. AnnotationStaticLayer::paint puts the layers together, first the
 * backdrop image, then the redactions, the vector items and the overlays. Text is laid out by
 * AnnotationTextLayout before it is painted, against the metrics of the painter's own device. The
 * drawing functions share the painter's state, so those that change it save it first and restore
 * it afterwards; the small stroke helpers rely on drawAnnotationVector for that.
 */
#include "annotation/model/AnnotationRendering.h"

#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

using namespace AnnotationDrawing;

// A stroke drawn with an undefined width (not a number, infinite, negative) draws nothing.
bool isDrawableWidth(qreal width)
{
    return std::isfinite(width) && width >= 0;
}

QRectF spannedRect(QPointF a, QPointF b)
{
    // Accepts the corners in either order: (50, 10) and (20, 40) give a rectangle at (20, 10), 30
    // by 30.
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// Leaves its pen and brush set on the painter, so it must run between a save and a restore.
// Without clearing the brush, drawPath would fill the shape with whatever brush was current.
void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void drawArrow(QPainter& painter, const AnnotationItem& item, const QColor& color)
{
    const QPointF start = item.points[0];
    const QPointF end = item.points[1];
    const std::optional<QPointF> control = AnnotationCurve::controlPoint(item.points);
    QPainterPath shaft(start);
    if (control)
        shaft.quadTo(*control, end);
    else
        shaft.lineTo(end);
    QPen pen = strokeStyle(item.lineStyle, item.lineWidth);
    pen.setColor(color);
    strokePath(painter, shaft, pen);

    // A quadratic curve arrives at its end along the line from the control point, so the head
    // follows that line, not the chord. A control point almost on the end gives no dependable
    // direction, and the start is used. For (0, 0) to (100, 0) with a control point at (50, 44)
    // beyond the threshold, the angle is atan2(-44, 50), about -41 degrees, pointing up to the
    // right.
    const QPointF from = control && std::hypot(end.x() - control->x(), end.y() - control->y()) > arrowDirectionThreshold
                             ? *control
                             : start;
    const qreal angle = std::atan2(end.y() - from.y(), end.x() - from.x());
    // The head is solid whatever the shaft's line style, so its short wings stay unbroken.
    QPen headPen = strokeStyle(AnnotationLineStyle::solid, item.lineWidth);
    headPen.setColor(color);
    strokePath(painter, annotationArrowHead(end, angle, item.lineWidth), headPen);
}

void drawHighlighter(QPainter& painter, const AnnotationItem& item, QColor color)
{
    const qreal width = highlighterWidth(item.lineWidth);
    // drawAnnotationVector leaves the width check of highlighters to this function, because the
    // width drawn is derived from the item's and not equal to it. An infinite width is stopped
    // here.
    if (!isDrawableWidth(width))
        return;
    // Multiplies instead of replacing, so a colour of alpha 0.5 ends at half of
    // highlighterOpacity. The colour is a by-value copy, and the caller's stays as it was.
    color.setAlphaF(color.alphaF() * highlighterOpacity);
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(highlighterMiterLimit);
    QPainterPath path(item.points[0]);
    path.lineTo(item.points[1]);
    strokePath(painter, path, pen);
}

// A text's line breaks as the layout takes them (a paragraph separator would start a block).
QString withLineSeparators(QString text)
{
    // The pair has to go first: replaced one character at a time, "\r\n" would become two
    // separators and show an empty line. Since the pair shrinks to one character, positions in the
    // layout can differ from positions in the item's text.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    return text;
}

} // namespace

namespace AnnotationDrawing {

qreal highlighterWidth(qreal lineWidth)
{
    // A width that is not a number counts as none: the stroke keeps its least width.
    return std::isnan(lineWidth) ? highlighterMinimumWidth
                                 : std::max(highlighterMinimumWidth, highlighterWidthPerLineWidth * lineWidth);
}

qreal arrowHeadLength(qreal lineWidth)
{
    return std::isnan(lineWidth) ? arrowHeadMinimumLength
                                 : std::max(arrowHeadMinimumLength, arrowHeadLengthPerWidth * lineWidth);
}

QColor blurPlaceholderColor()
{
    return QColor(142, 142, 147);
}

} // namespace AnnotationDrawing

void drawAnnotationVector(QPainter& painter, const AnnotationItem& item, bool antialiased)
{
    const qsizetype count = item.points.size();
    // The drawing code below reads points[0] and points[1] unchecked and depends on this test.
    if (count < 2 || item.kind == AnnotationKind::text || item.kind == AnnotationKind::sticker)
        return;
    if (item.kind != AnnotationKind::highlighter && !isDrawableWidth(item.lineWidth))
        return;
    const QColor color = item.color.toQColor();
    // Saved after the early returns, so that each save meets the restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    switch (item.kind) {
    case AnnotationKind::arrow:
        drawArrow(painter, item, color);
        break;
    case AnnotationKind::rectangle:
    case AnnotationKind::ellipse: {
        const QRectF rect = spannedRect(item.points[0], item.points[1]);
        QPainterPath path;
        if (item.kind == AnnotationKind::rectangle)
            path = continuousRoundedRect(rect, rectangleCornerRadius);
        else
            path.addEllipse(rect);
        QPen pen = strokeStyle(item.lineStyle, item.lineWidth);
        pen.setColor(color);
        strokePath(painter, path, pen);
        break;
    }
    case AnnotationKind::pen: {
        // One continuous path, so joins are drawn at the points and a dash pattern runs on across
        // them instead of restarting at each.
        QPainterPath path(item.points[0]);
        for (qsizetype i = 1; i < count; ++i)
            path.lineTo(item.points[i]);
        QPen pen = strokeStyle(item.lineStyle, item.lineWidth);
        pen.setColor(color);
        strokePath(painter, path, pen);
        break;
    }
    case AnnotationKind::highlighter:
        drawHighlighter(painter, item, color);
        break;
    case AnnotationKind::text:
    case AnnotationKind::sticker:
        break;
    }
    painter.restore();
}

QPainterPath annotationArrowHead(QPointF tip, qreal angle, qreal lineWidth)
{
    const qreal length = arrowHeadLength(lineWidth);
    // The angle is the direction of travel, so the wings spread around its opposite. With angle 0,
    // length L and half angle h they end at (-L cos h, L sin h) and (-L cos h, -L sin h) from the
    // tip.
    const qreal back = angle + std::numbers::pi;
    const QPointF wing1 = tip
                          + length * QPointF(std::cos(back - arrowHeadHalfAngle), std::sin(back - arrowHeadHalfAngle));
    const QPointF wing2 = tip
                          + length * QPointF(std::cos(back + arrowHeadHalfAngle), std::sin(back + arrowHeadHalfAngle));
    QPainterPath path(tip);
    path.lineTo(wing1);
    // Going back to the tip starts a second subpath: the wings are two separate lines with caps at
    // the tip, not a join.
    path.moveTo(tip);
    path.lineTo(wing2);
    return path;
}

QPainterPath arrowBendDiamond(QPointF centre, qreal half)
{
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - half);
    path.lineTo(centre.x() + half, centre.y());
    path.lineTo(centre.x(), centre.y() + half);
    path.lineTo(centre.x() - half, centre.y());
    path.closeSubpath();
    return path;
}

QPainterPath arrowBendGlyph(QPointF centre, qreal half)
{
    // The factors make an arc that sits around the centre. With half 10 the ends lie 5.6 to either
    // side and 1.47 below it, the control point 5.47 above, and the top of the curve, halfway
    // between those heights, 2 above.
    const qreal baseline = centre.y() + 0.147 * half;
    QPainterPath path;
    path.moveTo(centre.x() - 0.56 * half, baseline);
    path.quadTo(QPointF(centre.x(), centre.y() - 0.547 * half), QPointF(centre.x() + 0.56 * half, baseline));
    return path;
}

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    // The corner reaches 1.52866 radii along each side; its three cubic curves follow the
    // continuous-curvature corner closely. A rectangle too small for that takes a smaller radius.
    constexpr qreal reach = 1.52866483;
    const QRectF r = rect.normalized();
    // Two corners share each side, so each may take at most half of the shorter one. A 100 by 20
    // rectangle allows 10 / 1.52866, about 6.54, and a radius of 14 is cut to that.
    const qreal limit = std::min(r.width(), r.height()) / 2 / reach;
    // A negative radius becomes 0, which collapses the corners and leaves a plain rectangle.
    const qreal k = std::max<qreal>(0, std::min(radius, limit));
    // One corner's points as offsets (along the side it leaves, into the side it reaches), in
    // units of the radius, listed from the end of the top side round the top right corner.
    struct Segment {
        qreal c1a, c1b, c2a, c2b, ea, eb;
        bool line;
    };
    // A row starts where the previous one ended, the first at (reach, 0), where addCorner has just
    // drawn to. Rows must therefore stay in this order. The line row uses its end point alone.
    static constexpr Segment corner[] = {
        {1.08849323, 0.00000000, 0.86840689, 0.00000000, 0.66993427, 0.06549600, false},
        {0, 0, 0, 0, 0.63149399, 0.07491100, true},
        {0.37282392, 0.16905899, 0.16906013, 0.37282401, 0.07491176, 0.63149399, false},
        {0.00000000, 0.86840701, 0.00000000, 1.08849299, 0.00000000, 1.52866483, false},
    };
    // Each corner maps (a, b) — a back along the side it leaves, b along the side it reaches —
    // into canvas coordinates.
    const auto topRight = [&](qreal a, qreal b) { return QPointF(r.right() - a * k, r.top() + b * k); };
    const auto bottomRight = [&](qreal a, qreal b) { return QPointF(r.right() - b * k, r.bottom() - a * k); };
    const auto bottomLeft = [&](qreal a, qreal b) { return QPointF(r.left() + a * k, r.bottom() - b * k); };
    const auto topLeft = [&](qreal a, qreal b) { return QPointF(r.left() + b * k, r.top() + a * k); };

    // This is also where the top left corner, drawn last, ends, so the outline closes on itself.
    QPainterPath path(topLeft(0, reach));
    const auto addCorner = [&](auto map) {
        // Draws the straight side up to the corner; its length is zero when two corners use the
        // whole side.
        path.lineTo(map(reach, 0));
        for (const Segment& segment : corner) {
            if (segment.line)
                path.lineTo(map(segment.ea, segment.eb));
            else
                path.cubicTo(map(segment.c1a, segment.c1b), map(segment.c2a, segment.c2b), map(segment.ea, segment.eb));
        }
    };
    addCorner(topRight);
    addCorner(bottomRight);
    addCorner(bottomLeft);
    addCorner(topLeft);
    path.closeSubpath();
    return path;
}

// Lays the text out twice, because lines can be aligned against the widest one only after all
// widths are known. An empty text creates no layout, which paint checks for.
AnnotationTextLayout::AnnotationTextLayout(const QString& text, const QFont& font, qreal maxWidth,
                                           const QPaintDevice& device, Qt::Alignment lineAlignment)
{
    if (text.isEmpty())
        return;
    layout_ = std::make_shared<QTextLayout>(withLineSeparators(text), font, &device);
    // Without the cache QTextLayout drops its shaping data after each layout, to be redone for the
    // second pass and for painting.
    layout_->setCacheEnabled(true);
    // First the breaks: at the line separators and, with a finite width, where a line would
    // pass it. Then each line again at its own length, aligned at its leading edge inside the
    // widest line (a right-to-left line ends at the block's right).
    QTextOption option(Qt::AlignLeft);
    const bool wraps = std::isfinite(maxWidth) && maxWidth > 0;
    option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout_->setTextOption(option);
    const qreal breakWidth = wraps ? maxWidth : std::numeric_limits<qreal>::max() / 4;
    QList<int> lengths;
    qreal width = 0;
    layout_->beginLayout();
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(breakWidth);
        lengths.append(line.textLength());
        width = std::max(width, line.naturalTextWidth());
    }
    layout_->endLayout();

    option.setAlignment(lineAlignment);
    layout_->setTextOption(option);
    qreal height = 0;
    layout_->beginLayout();
    for (int length : lengths) {
        QTextLine line = layout_->createLine();
        if (!line.isValid())
            break;
        line.setNumColumns(length, width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout_->endLayout();
    size_ = QSizeF(width, height);
}

void AnnotationTextLayout::paint(QPainter& painter, QPointF centre, const QColor& color) const
{
    if (!layout_ || size_.isEmpty())
        return;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(color);
    // The layout draws from its top left corner: a block of 80 by 40 centred on (100, 100) starts
    // at (60, 80).
    layout_->draw(&painter, QPointF(centre.x() - size_.width() / 2, centre.y() - size_.height() / 2));
    painter.restore();
}

AnnotationTextLayout annotationTextLayout(const AnnotationItem& item, const QPaintDevice& device, qreal maxWidth,
                                          Qt::Alignment lineAlignment, bool antialiased)
{
    // A size that is not a positive finite number gives an empty layout, which paints nothing,
    // before any font is made from it.
    if (!std::isfinite(item.fontSize) || item.fontSize <= 0)
        return AnnotationTextLayout(QString(), QFont(), maxWidth, device, lineAlignment);
    QFont font = AnnotationFont::font(item.fontFamily, item.fontWeight, item.fontSize, device);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (!antialiased)
        font.setStyleStrategy(QFont::NoAntialias);
    return AnnotationTextLayout(item.text, font, maxWidth, device, lineAlignment);
}

AnnotationStickerView annotationStickerView(const AnnotationItem& item)
{
    // The emoji is passed on for stickers alone, since an item of another kind may carry one it
    // does not use.
    return annotationStickerView(AnnotationStickerFields{
        .emoji = item.kind == AnnotationKind::sticker ? item.emoji : QString(),
        .text = item.text,
        .fontSize = item.fontSize,
        .color = item.color.toQColor(),
    });
}

void drawAnnotationOverlay(QPainter& painter, const AnnotationItem& item, qreal maxWidth)
{
    // The text branch dereferences the device for its font metrics, and an inactive painter has
    // none.
    if (item.points.isEmpty() || !painter.device())
        return;
    const QPointF centre = item.points[0];
    if (item.kind == AnnotationKind::sticker)
        annotationStickerView(item).paint(painter, centre);
    else if (item.kind == AnnotationKind::text)
        annotationTextLayout(item, *painter.device(), maxWidth).paint(painter, centre, item.color.toQColor());
}

void AnnotationBackdrop::paint(QPainter& painter) const
{
    if (image.isNull() || size.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, interpolation != AnnotationImageInterpolation::none);
    // Stretches the whole image over the size given, without keeping its proportions.
    painter.drawImage(QRectF(QPointF(0, 0), size), image, QRectF(image.rect()));
    painter.restore();
}

void AnnotationStaticLayer::paint(QPainter& painter) const
{
    if (image)
        AnnotationBackdrop{*image, size, AnnotationImageInterpolation::high}.paint(painter);
    paintAnnotations(painter);
}

void AnnotationStaticLayer::paintAnnotations(QPainter& painter) const
{
    const QRectF canvas(QPointF(0, 0), size);
    for (const RedactionRect& redaction : redactions) {
        painter.save();
        // Intersecting respects a clip the caller has set. Each redaction needs its own save and
        // restore, or the clips would pile up and the next one would show only where it overlaps
        // the earlier ones.
        painter.setClipRect(redaction.rect.normalized(), Qt::IntersectClip);
        if (pixelatedPreview)
            painter.drawImage(canvas, *pixelatedPreview, QRectF(pixelatedPreview->rect()));
        else
            painter.fillRect(redaction.rect.normalized(), AnnotationDrawing::blurPlaceholderColor());
        painter.restore();
    }
    for (const AnnotationItem& item : items)
        drawAnnotationVector(painter, item);
    // A second pass keeps texts and stickers above all strokes: in a list of a text followed by an
    // arrow, the arrow is still painted underneath. Texts wrap at the canvas width.
    for (const AnnotationItem& item : items)
        drawAnnotationOverlay(painter, item, size.width());
}

} // namespace vantrel
