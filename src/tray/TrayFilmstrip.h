#pragma once

#include "core/UndoHistory.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QUuid>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace vantrel {

class ShotTrayModel;
class ShotTrayViewState;
class TrayThumbnail;
struct Motion;

// The row of thumbnails under the tray's preview: one per shot, in order. A click selects the
// shot and shows its properties; the corner button removes it; dragging a thumbnail reorders
// the tray live while the drag goes on (one undo step for the whole drag). The drag stays
// inside the row: the pointer entering another thumbnail moves the dragged shot just before
// it, and releasing anywhere ends the drag with the order reached. Thumbnails fade and grow in
// and out, slide to their new places and lift while dragged; with reduced motion every change
// lands at once.
class TrayFilmstrip final : public QWidget {
    Q_OBJECT
public:
    // One thumbnail's frame, the gap between two and the row's padding.
    static constexpr int kThumbWidth = 108;
    static constexpr int kThumbHeight = 68;
    static constexpr int kSpacing = 10;
    static constexpr int kPaddingX = 14;
    static constexpr int kPaddingY = 12;

    TrayFilmstrip(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent = nullptr);
    ~TrayFilmstrip() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The thumbnails of the tray's shots in order, without those on their way out.
    QList<TrayThumbnail*> thumbnails() const;
    TrayThumbnail* thumbnail(const QUuid& id) const;
    // Where the thumbnail at `index` rests once every move is over.
    QRect slot(int index) const;

    // The largest image scaled into its frame at once on the main thread, in pixels (a few
    // milliseconds); a larger one is scaled on a worker.
    static constexpr qint64 kScaleAtOncePixels = 16'000'000;

    // The shot's image filled into a thumbnail frame at `devicePixelRatio`, made once per shot.
    // A large one (over kScaleAtOncePixels) is made on a worker: until it is there, the last
    // one made for the shot, or none, and its thumbnail is painted again when it comes.
    QPixmap scaledImage(const QUuid& id, qreal devicePixelRatio);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TrayThumbnail;

    // Thumbnail input, in the row's coordinates.
    void thumbnailPressed(const QUuid& id, QPoint pos);
    void thumbnailMoved(QPoint pos);
    void thumbnailReleased(QPoint pos);

    // Brings the thumbnails in line with the model's shots.
    void syncShots();
    void syncSelection();
    void syncDragging();
    // Slides every thumbnail to its slot.
    void layoutThumbnails();
    // The thumbnail shown under `pos`, leaving ones aside.
    TrayThumbnail* thumbnailAt(QPoint pos) const;
    void endDrag();

    ShotTrayModel& model_;
    ShotTrayViewState& state_;
    QList<TrayThumbnail*> thumbs_;
    QVariantAnimation* slide_ = nullptr;
    QHash<TrayThumbnail*, QPoint> slideFrom_;

    struct CachedImage {
        qint64 cacheKey = 0;
        qreal devicePixelRatio = 0;
        QPixmap pixmap;
        // What a worker is scaling for the shot, if anything.
        qint64 scalingKey = 0;
        qreal scalingRatio = 0;
    };
    QHash<QUuid, CachedImage> images_;

    // The pointer went down on this shot's thumbnail (not its remove button), here.
    std::optional<QUuid> pressedID_;
    QPoint pressPos_;
    bool dragging_ = false;
    // The drag's undo gesture, open from its start to its end or to this strip's teardown.
    UndoGesture dragGesture_;
    // The thumbnail the pointer is over during the drag; none over a gap.
    std::optional<QUuid> enteredID_;
};

// One shot in the filmstrip: its image filled into a rounded frame, an outline (the accent when
// selected) and a remove button in the top-right corner. Paints itself faded and scaled while
// it appears, leaves or is being dragged.
class TrayThumbnail final : public QWidget {
    Q_OBJECT
public:
    TrayThumbnail(TrayFilmstrip& strip, const QUuid& id, QWidget* parent);
    ~TrayThumbnail() override;

    const QUuid& id() const { return id_; }
    QAbstractButton* removeButton() const { return removeButton_; }

    // What the thumbnail is drawn at now: the product of appearing, leaving and the lift.
    qreal paintOpacity() const;
    qreal paintScale() const;
    // 0 unselected, 1 selected; in between while the outline fades.
    qreal selectedAmount() const { return selected_.value; }
    bool isLeaving() const { return leaving_; }

    void setSelected(bool selected);
    void setLifted(bool lifted);
    // Grows in from 0.82 and fades in.
    void appear();
    // Shrinks and fades out, then goes.
    void leave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A value moving towards its target with one of the theme's motions.
    struct Tween {
        qreal value = 1.0;
        qreal target = 1.0;
        QVariantAnimation* animation = nullptr;
    };
    void animate(Tween& tween, qreal target, const Motion& motion);

    TrayFilmstrip& strip_;
    QUuid id_;
    QAbstractButton* removeButton_ = nullptr;
    Tween appear_{0.0, 0.0, nullptr};
    Tween selected_{0.0, 0.0, nullptr};
    Tween lift_{0.0, 0.0, nullptr};
    bool leaving_ = false;
};

} // namespace vantrel
