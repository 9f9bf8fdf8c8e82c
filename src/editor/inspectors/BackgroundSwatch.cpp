/*
 * Paints a rounded preview of a background preset: a clipped fill, then a faint outline over it.
 * The static paint() does the drawing on a painter it is given, so other widgets can show a preset
 * without creating a swatch. The widget itself centres its tile and calls the same code.
 */
#include "editor/inspectors/BackgroundSwatch.h"

#include "editor/inspectors/TransparencyCheckerboard.h"
#include "ui/theme/EditorTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vantrel {

BackgroundSwatch::BackgroundSwatch(BackgroundPreset preset, QSizeF size, double cornerRadius, QWidget* parent)
    : QWidget(parent), preset_(preset), size_(size), cornerRadius_(cornerRadius)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BackgroundSwatch::setPreset(BackgroundPreset preset)
{
    if (preset == preset_)
        return;
    preset_ = preset;
    update();
}

QSize BackgroundSwatch::sizeHint() const
{
    return QSize(qRound(size_.width()), qRound(size_.height()));
}

void BackgroundSwatch::paint(QPainter& painter, const QRectF& rect, BackgroundPreset preset, double cornerRadius)
{
    // The clip is intersected with the caller's own and ends at the restore, so it does not trim
    // the outline drawn afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(tile, Qt::IntersectClip);
    if (const std::optional<BackgroundStyle> fill = vantrel::style(preset))
        painter.fillRect(rect, fill->shapeStyle());
    else
        TransparencyCheckerboard::paint(painter, rect, checkerSquare);
    painter.restore();

    // A one-point outline inside the edge.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = EditorTheme::textPrimary();
    outline.setAlphaF(0.18f);
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(Qt::NoBrush);
    // Follows the half-point inset, 5 becoming 4.5; the max() keeps a square tile's 0 from turning
    // negative.
    const double radius = std::max(0.0, cornerRadius - 0.5);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

void BackgroundSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSizeF area = size();
    // The widget has whole pixels while size_ may be fractional: a tile 20.5 wide in a widget of
    // 21 starts at 0.25.
    const QRectF tile((area.width() - size_.width()) / 2.0, (area.height() - size_.height()) / 2.0, size_.width(),
                      size_.height());
    paint(painter, tile, preset_, cornerRadius_);
}

} // namespace vantrel

#include "moc_BackgroundSwatch.cpp"
