#include "editor/transport/PlayerLayerView.h"

#include "editor/engine/MediaPreviewPlayer.h"

#include <QPainter>

#include <cmath>

namespace vantrel {

PlayerLayerView::PlayerLayerView(PreviewPlayer& player, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    if (auto* media = qobject_cast<MediaPreviewPlayer*>(&player)) {
        source_ = &media->mediaPlayer();
        connect(source_, &media::MediaPlayer::frameChanged, this, qOverload<>(&QWidget::update));
    }
}

PlayerLayerView::~PlayerLayerView()
{
    // The player goes back to frames of the composition's size once nothing shows it smaller.
    if (source_)
        source_->setViewSize({});
}

void PlayerLayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    tellViewSize();
}

void PlayerLayerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    tellViewSize();
}

void PlayerLayerView::tellViewSize()
{
    if (!source_)
        return;
    const qreal ratio = devicePixelRatioF();
    source_->setViewSize(QSize(qRound(width() * ratio), qRound(height() * ratio)));
}

QRectF PlayerLayerView::fittedRect(QSizeF picture, QSizeF view)
{
    if (picture.isEmpty() || view.isEmpty())
        return {};
    const QSizeF size = picture.scaled(view, Qt::KeepAspectRatio);
    return QRectF(QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size);
}

void PlayerLayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!source_)
        return;
    const media::RenderedFrame frame = source_->currentFrame();
    if (!frame.picture)
        return;
    // The frame's memory lives as long as `frame` holds it.
    const QImage image = frame.picture->wrapped();
    const qreal ratio = devicePixelRatioF();
    const QRectF target = fittedRect(QSizeF(image.size()), QSizeF(size()));
    if (target.isEmpty())
        return;
    // A frame made at the size it is shown at (the player draws them to fit this view) is
    // copied pixel for pixel; any other is scaled smoothly.
    const QRectF device(target.topLeft() * ratio, target.size() * ratio);
    if (std::abs(device.width() - image.width()) < 1.0 && std::abs(device.height() - image.height()) < 1.0) {
        const QPointF corner(std::round(device.x()) / ratio, std::round(device.y()) / ratio);
        painter.drawImage(QRectF(corner, QSizeF(image.size()) / ratio), image);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, image);
    }
    emit framePainted(frame.time);
}

} // namespace vantrel

#include "moc_PlayerLayerView.cpp"
