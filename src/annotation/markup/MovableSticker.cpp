/*
 * Supplies the sticker-specific parts that the base overlay's refresh calls on: the item is stored
 * first, then measured, then, if selected, described to the bar. An empty emoji marks a badge,
 * which decides both the colour choice and the ring's shape.
 */
#include "annotation/markup/MovableSticker.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationRendering.h"

#include <QPainter>

namespace vantrel {

MovableSticker::MovableSticker(AnnotationDocument& document, const QUuid& id, AnnotationEditingState& state,
                               QWidget* parent, Clock& clock)
    : MovableOverlay(document, id, state, parent, clock)
{
    setObjectName(QStringLiteral("movableSticker"));
    // Run here because the base constructor cannot reach this class's overrides, contentSize among
    // them.
    refresh();
}

MovableSticker::~MovableSticker() = default;

QSizeF MovableSticker::contentSize(const AnnotationItem& item) const
{
    return annotationStickerView(item).size(*this) * mapping().z();
}

AnnotationItemBar::Values MovableSticker::barValues(const AnnotationItem& item) const
{
    AnnotationItemBar::Values values{item.fontSize, std::nullopt, std::nullopt, std::nullopt};
    if (item.emoji.isEmpty())
        values.color = item.color;
    return values;
}

AnnotationItemBar::Actions MovableSticker::barActions()
{
    AnnotationItemBar::Actions actions = MovableOverlay::barActions();
    // refreshContent has already stored the item when refresh creates the bar, so isBadge is
    // current.
    if (isBadge())
        actions.onColor = [this](const AnnotationColor& color) { document().setColor(color, itemID()); };
    return actions;
}

void MovableSticker::clicked()
{
    // Comes before selecting, as ending an edit can drop the selection of a blank text.
    finishTextEditing();
    state().setSelectedID(itemID());
}

void MovableSticker::paintEvent(QPaintEvent*)
{
    if (!isSelected())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF content = contentRect();
    if (isBadge()) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawEllipse(content.adjusted(-2, -2, 2, 2));
    } else {
        QColor ring(Qt::white);
        ring.setAlphaF(0.7f);
        painter.setPen(QPen(ring, 1));
        // The 1 px stroke lies 3 to 4 px outside the content, within the 5 px margin.
        painter.drawPath(continuousRoundedRect(content.adjusted(-3.5, -3.5, 3.5, 3.5), 6));
    }
}

} // namespace vantrel

#include "moc_MovableSticker.cpp"
