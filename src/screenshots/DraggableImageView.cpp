/*
 * Paints a screenshot as a small cropped picture and starts a drag from it. A left press records
 * where it happened, and the first move far enough from there hands the image to a QDrag. The
 * press is spent by that, so another drag needs a new press.
 */
#include "screenshots/DraggableImageView.h"

#include "screenshots/PreviewDragMimeData.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {

DraggableImageView::DraggableImageView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("previewThumbnail"));
    setCursor(Qt::OpenHandCursor);
}

void DraggableImageView::configure(const QImage& image)
{
    image_ = image;
    update();
}

void DraggableImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    if (!image_.isNull()) {
        painter.save();
        painter.setClipPath(clip);
        // Scales by the larger ratio and centres the excess. An image of 1920 by 1080 in a 92 by
        // 58 frame becomes about 103.1 by 58, drawn from x = -5.6, and the clip cuts both sides.
        const QSizeF filled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(QPointF((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled),
                          image_);
        // Lifts the clip, which would otherwise cut away the outer half of the outline.
        painter.restore();
    }
    painter.setPen(QPen(QColor(255, 255, 255, 41), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
}

void DraggableImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPos_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void DraggableImageView::mouseMoveEvent(QMouseEvent* event)
{
    // There is no release handler; checking the button here keeps a press that has ended from
    // starting a drag.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    // Horizontal and vertical distance are added: with a start distance of 10, moving 6 right and
    // 4 down is enough.
    if ((event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec(), which returns only when the drag is over.
    pressed_ = false;
    if (image_.isNull())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(new PreviewDragMimeData(image_));
    const QSize picture = size();
    // Unlike the thumbnail, the drag picture shows the whole image, fitted inside the frame.
    drag->setPixmap(QPixmap::fromImage(image_.scaled(picture, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->setHotSpot(pressPos_);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

} // namespace vantrel

#include "moc_DraggableImageView.cpp"
