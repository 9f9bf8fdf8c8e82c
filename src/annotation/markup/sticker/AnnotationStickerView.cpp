/*
 * Measures and paints one sticker, either an emoji drawn as a line of text or a filled circle with
 * a number and a ring. `size` and `paint` both get their fonts through `canvasFont`, which
 * converts canvas units to points for the DPI of the device at hand, so a measurement holds for
 * the device it was made with. Nothing is cached: fonts and metrics are built anew on each call.
 */
#include "annotation/markup/sticker/AnnotationStickerView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

constexpr qreal badgeTextRatio = 0.58;
constexpr qreal ringRatio = 0.06;
constexpr qreal minimumRingWidth = 1.5;

// The natural line box of a one-line text: its advance and ascent + descent.
QSizeF lineBox(const QFontMetricsF& metrics, const QString& text)
{
    return {metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent()};
}

// Draws one line of text whose line box is centred on `centre`.
void drawCentredLine(QPainter& painter, const QFont& font, const QString& text, QPointF centre)
{
    const QFontMetricsF metrics(font, painter.device());
    const QSizeF box = lineBox(metrics, text);
    painter.setFont(font);
    // drawText takes the left end of the baseline, not the top of the box, hence the added ascent.
    // With ascent 15, descent 5 and a centre at y 100, the top is 90 and the baseline 105.
    painter.drawText(QPointF(centre.x() - box.width() / 2, centre.y() - box.height() / 2 + metrics.ascent()), text);
}

} // namespace

qreal canvasPointSize(qreal size, qreal logicalDpiY)
{
    // An unusable DPI counts as 72, where a point equals a unit. At 96 DPI a size of 32 gives 24
    // points.
    const qreal dpi = std::isfinite(logicalDpiY) && logicalDpiY > 0 ? logicalDpiY : 72.0;
    const qreal points = size * 72.0 / dpi;
    return std::isfinite(points) && points > 0 ? points : 0.01;
}

QFont canvasFont(QFont font, qreal size, const QPaintDevice& device)
{
    font.setPointSizeF(canvasPointSize(size, device.logicalDpiY()));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

bool AnnotationStickerView::isDrawable() const
{
    return std::isfinite(fields_.fontSize) && fields_.fontSize > 0;
}

qreal AnnotationStickerView::ringWidth() const
{
    // The minimum takes over below a size of 25, since 0.06 × 25 = 1.5.
    return std::max(ringRatio * fields_.fontSize, minimumRingWidth);
}

QFont AnnotationStickerView::emojiFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
    return font;
}

QFont AnnotationStickerView::badgeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(QFont::Bold);
    return font;
}

QSizeF AnnotationStickerView::size(const QPaintDevice& device) const
{
    if (!isDrawable())
        return {};
    if (isBadge())
        return {fields_.fontSize, fields_.fontSize};
    const QFont font = canvasFont(emojiFont(), fields_.fontSize, device);
    return lineBox(QFontMetricsF(font, &device), fields_.emoji);
}

void AnnotationStickerView::paint(QPainter& painter, QPointF centre) const
{
    // An inactive painter has no device, and the reference below needs one.
    if (!isDrawable() || !painter.device())
        return;
    const QPaintDevice& device = *painter.device();
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (!isBadge()) {
        painter.setPen(Qt::black);
        drawCentredLine(painter, canvasFont(emojiFont(), fields_.fontSize, device), fields_.emoji, centre);
        painter.restore();
        return;
    }
    const qreal side = fields_.fontSize;
    const QRectF circle(centre.x() - side / 2, centre.y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fields_.color);
    painter.drawEllipse(circle);
    if (!fields_.text.isEmpty()) {
        painter.setPen(Qt::white);
        drawCentredLine(painter, canvasFont(badgeFont(), badgeTextRatio * side, device), fields_.text, centre);
    }
    // The pen straddles the circle's edge: at size 100 the 6-unit ring runs from radius 47 to 53.
    // Drawn last, it covers the rim of the fill.
    QPen ring(Qt::white, ringWidth());
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    painter.restore();
}

} // namespace vantrel
