#pragma once

#include "platform/media/MediaPlayer.h"

#include <QPointer>
#include <QWidget>

namespace vantrel {

class PreviewPlayer;

// Shows the editor's preview player: its newest frame scaled to fit the view, centred, over
// black, letterboxed and never cropped or stretched, repainted at each new frame and at every
// size. The player draws the timeline (backdrop included) into its frames; this view draws
// nothing of its own. It tells the player its size in device pixels, and the player draws its
// frames to fit it, so that a frame is copied as it is rather than scaled (until the view goes,
// when the player draws at the composition's size again). A player without an item, or one
// that makes no pictures (a test double), shows black.
class PlayerLayerView final : public QWidget {
    Q_OBJECT
public:
    explicit PlayerLayerView(PreviewPlayer& player, QWidget* parent = nullptr);
    ~PlayerLayerView() override;

    // Where a picture of `picture` size lands in a view of `view` size: as large as fits,
    // centred. Empty for an empty picture.
    static QRectF fittedRect(QSizeF picture, QSizeF view);

signals:
    // A frame was painted: the media time it shows. For counting painted and late frames.
    void framePainted(vantrel::media::MediaTime time);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Tells the player the view's size in device pixels, which it draws its frames to fit.
    void tellViewSize();

    QPointer<media::MediaPlayer> source_;
};

} // namespace vantrel
