#include "editor/transport/PlayerLayerView.h"

#include "editor/engine/MediaPreviewPlayer.h"

#include <QPainter>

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
    const QRectF target = fittedRect(QSizeF(image.size()), QSizeF(size()));
    if (target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    emit framePainted(frame.time);
}

} // namespace vantrel
