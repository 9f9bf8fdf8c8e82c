/*
 * Keeps a row of thumbnail widgets in step with the shot model and turns pointer input on them
 * into selection, removal and reordering. Signals from the model and the view state run the sync
 * functions, which reuse widgets by shot id, create missing ones and let dropped ones fade out and
 * delete themselves. Pointer events pass from a thumbnail to the strip as press, moves and
 * release, sharing pressedID_, dragging_ and enteredID_. One animation slides the whole row, while
 * a thumbnail tweens its own opacity, scale and outline. Painting pulls the scaled image from the
 * strip's cache, which fills in later for a large image.
 */
#include "tray/TrayFilmstrip.h"

#include "app/widgets/ReducedMotion.h"
#include "core/BackgroundWork.h"
#include "ui/theme/EditorTheme.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayViewState.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace vantrel {

namespace {

// The remove button's circle and its distance from the thumbnail's top and right edges.
constexpr int kRemoveSize = 16;
constexpr int kRemoveInset = 4;
constexpr qreal kCornerRadius = 8.0;
// Where a thumbnail starts when it appears and ends when it leaves.
constexpr qreal kAppearScale = 0.82;
// The thumbnail being dragged.
constexpr qreal kLiftedOpacity = 0.35;
constexpr qreal kLiftedScale = 0.94;

// `source` filled into `frame`: scaled until both sides cover it, then its middle.
QImage filledFrame(const QImage& source, QSize frame)
{
    // Smooth scaling keeps a one-bit image one bit deep, dithering its colours to black and
    // white: such an image is scaled in full colour.
    const QImage full = source.depth() >= 8
                            ? source
                            : source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                              : QImage::Format_RGB32);
    // A 1000×500 image for a 108×68 frame is scaled by 0.136, the larger of the two ratios, to
    // 136×68; the copy then starts at x = 14 and cuts 14 pixels off either side.
    const QImage scaled = full.scaled(frame, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - frame.width()) / 2, (scaled.height() - frame.height()) / 2, frame.width(),
                       frame.height());
}

} // namespace

// The remove button takes the clicks; the thumbnail draws its symbol, so that it fades and
// scales with the rest of the thumbnail.
class TrayThumbnailRemoveButton final : public QAbstractButton {
public:
    explicit TrayThumbnailRemoveButton(TrayThumbnail& thumbnail) : QAbstractButton(&thumbnail)
    {
        setObjectName(QStringLiteral("removeShot"));
        //: Stitch tray: accessible name of a filmstrip thumbnail's remove button
        setAccessibleName(TrayFilmstrip::tr("Remove"));
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(kRemoveSize, kRemoveSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

TrayFilmstrip::TrayFilmstrip(ShotTrayModel& model, ShotTrayViewState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state), slide_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("stitchFilmstrip"));
    // The animated value is only the progress from 0 to 1 for the whole row; a thumbnail's
    // position is worked out from its own start in slideFrom_ and its slot.
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        for (int i = 0; i < thumbs_.size(); ++i) {
            // A thumbnail without a recorded start uses its slot as the start too, so it stays
            // put.
            const QPointF from = slideFrom_.value(thumbs_[i], slot(i).topLeft());
            const QPointF to = slot(i).topLeft();
            thumbs_[i]->move((from + (to - from) * t).toPoint());
        }
    });
    // Puts the row exactly on its slots at the end. Stopping the animation early does not emit
    // finished, so an interrupted slide leaves the thumbnails where they are for the next one to
    // pick up.
    connect(slide_, &QVariantAnimation::finished, this, [this] {
        for (int i = 0; i < thumbs_.size(); ++i)
            thumbs_[i]->move(slot(i).topLeft());
    });

    connect(&model_, &ShotTrayModel::shotsChanged, this, &TrayFilmstrip::syncShots);
    connect(&model_, &ShotTrayModel::selectionChanged, this, &TrayFilmstrip::syncSelection);
    connect(&state_, &ShotTrayViewState::draggingIDChanged, this, &TrayFilmstrip::syncDragging);
    // The signals only report later changes, so the shots already in the model are taken in here.
    syncShots();
}

TrayFilmstrip::~TrayFilmstrip() = default;

QSize TrayFilmstrip::sizeHint() const
{
    const auto count = static_cast<int>(thumbs_.size());
    // Three shots give 3 × 108 + 2 × 10 = 344, and 372 with the padding. The max keeps an empty
    // row from counting a gap of -10.
    const int row = count * kThumbWidth + std::max(0, count - 1) * kSpacing;
    return {2 * kPaddingX + row, 2 * kPaddingY + kThumbHeight};
}

QSize TrayFilmstrip::minimumSizeHint() const
{
    return sizeHint();
}

QList<TrayThumbnail*> TrayFilmstrip::thumbnails() const
{
    return thumbs_;
}

TrayThumbnail* TrayFilmstrip::thumbnail(const QUuid& id) const
{
    const auto found = std::ranges::find(thumbs_, id, &TrayThumbnail::id);
    return found == thumbs_.end() ? nullptr : *found;
}

QRect TrayFilmstrip::slot(int index) const
{
    // Slot 2 starts at x = 14 + 2 × 118 = 250. The vertical place depends on the current height,
    // which is why resizeEvent() has to move the row.
    return {kPaddingX + index * (kThumbWidth + kSpacing), (height() - kThumbHeight) / 2, kThumbWidth, kThumbHeight};
}

QPixmap TrayFilmstrip::scaledImage(const QUuid& id, qreal devicePixelRatio)
{
    const auto shot = std::ranges::find(model_.shots(), id, &ShotItem::id);
    if (shot == model_.shots().end() || shot->image.isNull())
        return {};
    // Creates an empty entry on first use; syncShots() removes it once the shot is gone.
    CachedImage& cached = images_[id];
    const qint64 key = shot->image.cacheKey();
    // The cache key changes when the image's pixels do, and the ratio when the strip moves to a
    // screen of another density; either makes the stored pixmap stale.
    if (cached.cacheKey == key && cached.devicePixelRatio == devicePixelRatio && !cached.pixmap.isNull())
        return cached.pixmap;

    // In device pixels: at a ratio of 1.5 the frame is 162×102, and setDevicePixelRatio() brings
    // the pixmap back to 108×68 when drawn.
    const QSize frame(qRound(kThumbWidth * devicePixelRatio), qRound(kThumbHeight * devicePixelRatio));
    // Widened before multiplying, since the pixel count of a huge image can exceed an int.
    // 4000×4000 is exactly the limit and is still scaled here.
    if (qint64(shot->image.width()) * shot->image.height() <= kScaleAtOncePixels) {
        QPixmap pixmap = QPixmap::fromImage(filledFrame(shot->image, frame));
        pixmap.setDevicePixelRatio(devicePixelRatio);
        // The zeros clear any pending request, so a worker still busy with an earlier image finds
        // no match and its result is dropped.
        cached = {key, devicePixelRatio, pixmap, 0, 0};
        return pixmap;
    }
    // A large image takes the main thread long to scale (tens of milliseconds at 100
    // megapixels): it is scaled on a worker, and the frame shows what it showed until then.
    if (cached.scalingKey != key || cached.scalingRatio != devicePixelRatio) {
        // Noted before the work starts: paintEvent() asks again on every repaint, and this keeps
        // it from starting a second worker for the same image and ratio.
        cached.scalingKey = key;
        cached.scalingRatio = devicePixelRatio;
        // The worker gets its own QImage handle, so the pixels stay valid even if the shot is
        // removed or edited meanwhile.
        runThenCallback([image = shot->image, frame] { return filledFrame(image, frame); }, this,
                        [this, id, key, devicePixelRatio](QImage scaled) {
                            // Looked up afresh instead of keeping the reference from above,
                            // because insertions and removals in images_ can invalidate it.
                            const auto entry = images_.find(id);
                            // Asked for again since, or the shot went.
                            if (entry == images_.end() || entry->scalingKey != key
                                || entry->scalingRatio != devicePixelRatio)
                                return;
                            QPixmap pixmap = QPixmap::fromImage(scaled);
                            pixmap.setDevicePixelRatio(devicePixelRatio);
                            *entry = {key, devicePixelRatio, pixmap, 0, 0};
                            if (TrayThumbnail* thumb = thumbnail(id))
                                thumb->update();
                        });
    }
    // Possibly the pixmap of an earlier image or ratio, or a null one, which draws nothing.
    return cached.pixmap;
}

// Matches widgets to shots by id, so a reorder keeps the same widgets and only slides them.
// Whatever is left in `existing` after the loop has lost its shot.
void TrayFilmstrip::syncShots()
{
    QHash<QUuid, TrayThumbnail*> existing;
    for (TrayThumbnail* thumb : std::as_const(thumbs_))
        existing.insert(thumb->id(), thumb);

    QList<TrayThumbnail*> next;
    QSet<QUuid> present;
    for (const ShotItem& shot : model_.shots()) {
        present.insert(shot.id);
        TrayThumbnail* thumb = existing.take(shot.id);
        if (!thumb) {
            thumb = new TrayThumbnail(*this, shot.id, this);
            // A new thumbnail starts on its final slot and grows there instead of sliding in from
            // the corner.
            thumb->setGeometry(slot(static_cast<int>(next.size())));
            // Selection and lift are set before show(), while animate() still sees a hidden widget
            // and applies them at once; appear() comes after it, as it needs a visible widget to
            // animate.
            thumb->setSelected(model_.selection() == shot.id);
            thumb->setLifted(state_.draggingID() == shot.id);
            thumb->show();
            thumb->appear();
        }
        thumb->setToolTip(shot.displayName());
        next.append(thumb);
    }
    for (TrayThumbnail* gone : std::as_const(existing))
        gone->leave();
    // Leaving thumbnails drop out of the list here, so they no longer take part in sliding, hit
    // tests or selection while they fade.
    thumbs_ = next;
    images_.removeIf([&present](const auto& entry) { return !present.contains(entry.key()); });

    setMinimumSize(sizeHint());
    updateGeometry();
    layoutThumbnails();

    // The shot under the pointer went away: nothing is left to click or drag.
    if (pressedID_ && !present.contains(*pressedID_)) {
        if (dragging_)
            endDrag();
        pressedID_.reset();
    }
}

void TrayFilmstrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The row stays centred: a new height puts every thumbnail straight on its slot.
    if (event->size().height() != event->oldSize().height()) {
        slide_->stop();
        for (int i = 0; i < thumbs_.size(); ++i)
            thumbs_[i]->move(slot(i).topLeft());
    }
}

void TrayFilmstrip::syncSelection()
{
    // Goes over the whole row, since the previously selected thumbnail has to fade back as well;
    // setSelected() ignores those that don't change.
    for (TrayThumbnail* thumb : std::as_const(thumbs_))
        thumb->setSelected(model_.selection() == thumb->id());
}

void TrayFilmstrip::syncDragging()
{
    for (TrayThumbnail* thumb : std::as_const(thumbs_))
        thumb->setLifted(state_.draggingID() == thumb->id());
}

// Slides from the current positions, not from the old slots, so a reorder in the middle of a slide
// carries on without a jump.
void TrayFilmstrip::layoutThumbnails()
{
    slide_->stop();
    // Also drops the keys of thumbnails that have left and are about to be deleted.
    slideFrom_.clear();
    bool moves = false;
    for (int i = 0; i < thumbs_.size(); ++i) {
        slideFrom_.insert(thumbs_[i], thumbs_[i]->pos());
        moves = moves || thumbs_[i]->pos() != slot(i).topLeft();
    }
    if (!moves)
        return;
    // An invisible strip is placed directly, as nobody would see the slide.
    if (ReducedMotion::isOn() || !isVisible()) {
        for (int i = 0; i < thumbs_.size(); ++i)
            thumbs_[i]->move(slot(i).topLeft());
        return;
    }
    const Motion& motion = EditorTheme::reorderMotion();
    slide_->setDuration(motion.durationMs());
    slide_->setEasingCurve(motion.easingCurve());
    slide_->start();
}

TrayThumbnail* TrayFilmstrip::thumbnailAt(QPoint pos) const
{
    // Tests where the thumbnails are at this moment, also halfway through a slide, and not their
    // slots. A position in a gap or the padding finds none.
    const auto found = std::ranges::find_if(
        thumbs_, [pos](const TrayThumbnail* thumb) { return thumb->geometry().contains(pos); });
    return found == thumbs_.end() ? nullptr : *found;
}

void TrayFilmstrip::thumbnailPressed(const QUuid& id, QPoint pos)
{
    // A drag whose release never came ends here, its undo step with it.
    if (dragging_)
        endDrag();
    // A press only records where it began; whether it becomes a click or a drag is settled by
    // thumbnailMoved() and thumbnailReleased().
    pressedID_ = id;
    pressPos_ = pos;
    dragging_ = false;
    enteredID_.reset();
}

void TrayFilmstrip::thumbnailMoved(QPoint pos)
{
    // Without a recorded press there is nothing to drag, for instance after syncShots() dropped
    // the pressed shot while the button was still down.
    if (!pressedID_)
        return;
    if (!dragging_) {
        // Small jitters remain a click: with a start distance of 10, a move of 6 across and 3 down
        // counts as 9 and does not start a drag.
        if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance())
            return;
        // The whole drag is one undo step, taken before anything moves.
        dragGesture_ = model_.beginShotDrag();
        dragging_ = true;
        // The pointer begins over the dragged shot itself, so that does not count as entering a
        // thumbnail.
        enteredID_ = pressedID_;
        state_.setDraggingID(pressedID_);
    }
    const TrayThumbnail* under = thumbnailAt(pos);
    const std::optional<QUuid> entered = under ? std::optional<QUuid>(under->id()) : std::nullopt;
    if (entered == enteredID_)
        return;
    // Reordering happens on entry only, not with every mouse move. Crossing a gap stores none
    // here, so coming back to the same thumbnail counts as a new entry.
    enteredID_ = entered;
    // The dragged shot goes just before the thumbnail entered; its own changes nothing.
    if (entered && *entered != *pressedID_)
        model_.reorderLive(*pressedID_, *entered);
}

void TrayFilmstrip::thumbnailReleased(QPoint pos)
{
    if (!pressedID_)
        return;
    // Copied first, because the reset below empties the optional and the click still needs the id.
    const QUuid id = *pressedID_;
    pressedID_.reset();
    if (dragging_) {
        endDrag();
        return;
    }
    // A click counts only if the button is released over the thumbnail it was pressed on; a
    // finished drag returned above and leaves the selection alone.
    const TrayThumbnail* under = thumbnailAt(pos);
    if (!under || under->id() != id)
        return;
    model_.setSelection(id);
    state_.setRailTab(RailTab::inspector);
}

// Closes the undo step and lowers the dragged thumbnail through the view state's signal.
// pressedID_ is left to the callers: if it stayed set, the next move could start a new drag.
void TrayFilmstrip::endDrag()
{
    dragGesture_.end();
    dragging_ = false;
    enteredID_.reset();
    state_.setDraggingID(std::nullopt);
}

TrayThumbnail::TrayThumbnail(TrayFilmstrip& strip, const QUuid& id, QWidget* parent)
    : QWidget(parent), strip_(strip), id_(id), removeButton_(new TrayThumbnailRemoveButton(*this))
{
    setObjectName(QStringLiteral("shotThumbnail"));
    resize(TrayFilmstrip::kThumbWidth, TrayFilmstrip::kThumbHeight);
    // The button's top-left corner lands at (88, 4): 108 - 4 - 16 across.
    removeButton_->move(TrayFilmstrip::kThumbWidth - kRemoveInset - kRemoveSize, kRemoveInset);
    // The button paints nothing itself, so the thumbnail must repaint to show the symbol dimmed or
    // restored.
    connect(removeButton_, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(removeButton_, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    connect(removeButton_, &QAbstractButton::clicked, this, [this] {
        if (!leaving_)
            strip_.model_.remove(id_);
    });
}

TrayThumbnail::~TrayThumbnail() = default;

qreal TrayThumbnail::paintOpacity() const
{
    // The factors multiply: half appeared and fully lifted gives 0.5 × 0.35 = 0.175. The clamp
    // holds the appear factor in range if an easing curve overshoots; paintScale() lets such an
    // overshoot through.
    return std::clamp(appear_.value, 0.0, 1.0) * (1.0 - (1.0 - kLiftedOpacity) * lift_.value);
}

qreal TrayThumbnail::paintScale() const
{
    return (kAppearScale + (1.0 - kAppearScale) * appear_.value) * (1.0 - (1.0 - kLiftedScale) * lift_.value);
}

void TrayThumbnail::setSelected(bool selected)
{
    // Compares with the target, not the current value, so repeated sync calls don't restart a fade
    // already under way.
    if (selected_.target != (selected ? 1.0 : 0.0))
        animate(selected_, selected ? 1.0 : 0.0, EditorTheme::fadeMotion());
}

void TrayThumbnail::setLifted(bool lifted)
{
    if (lift_.target != (lifted ? 1.0 : 0.0))
        animate(lift_, lifted ? 1.0 : 0.0, EditorTheme::liftMotion());
}

void TrayThumbnail::appear()
{
    animate(appear_, 1.0, EditorTheme::reorderMotion());
}

void TrayThumbnail::leave()
{
    // From here on the thumbnail is only a fading picture: it takes no mouse input and lies below
    // its siblings, so the remaining shots slide over it.
    leaving_ = true;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    lower();
    animate(appear_, 0.0, EditorTheme::reorderMotion());
    // With reduced motion or a hidden widget no animation runs and finished would never come, so
    // deletion is requested directly. It is deferred in both cases, because this may run inside
    // the thumbnail's own remove button click.
    if (appear_.animation && appear_.animation->state() == QAbstractAnimation::Running)
        connect(appear_.animation, &QAbstractAnimation::finished, this, &QObject::deleteLater);
    else
        deleteLater();
}

// `tween` must be a member of this thumbnail: the connection made on first use keeps a reference
// to it for as long as the animation lives.
void TrayThumbnail::animate(Tween& tween, qreal target, const Motion& motion)
{
    tween.target = target;
    if (tween.animation)
        tween.animation->stop();
    if (ReducedMotion::isOn() || !isVisible()) {
        tween.value = target;
        update();
        return;
    }
    if (!tween.animation) {
        tween.animation = new QVariantAnimation(this);
        connect(tween.animation, &QVariantAnimation::valueChanged, this, [this, &tween](const QVariant& value) {
            tween.value = value.toReal();
            update();
        });
    }
    // Starts from the value reached so far: a fade turned round at 0.4 runs from 0.4 back to 0
    // without a jump.
    tween.animation->setStartValue(tween.value);
    tween.animation->setEndValue(target);
    tween.animation->setDuration(motion.durationMs());
    tween.animation->setEasingCurve(motion.easingCurve());
    tween.animation->start();
}

void TrayThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(paintOpacity());
    const QPointF centre = QRectF(rect()).center();
    const qreal scale = paintScale();
    // Moving the centre to the origin and back makes the thumbnail shrink towards its middle
    // instead of its top-left corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const QRectF frame(rect());
    QPainterPath rounded;
    rounded.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    // The rounded clip is for the image only; restoring removes it, so it doesn't cut into the
    // edges of the outline.
    painter.save();
    painter.setClipPath(rounded);
    painter.drawPixmap(QPointF(0, 0), strip_.scaledImage(id_, devicePixelRatioF()));
    painter.restore();

    // The outline lies inside the frame; selecting fades the accent in over the border.
    const qreal selected = std::clamp(selected_.value, 0.0, 1.0);
    const qreal opacity = painter.opacity();
    painter.setBrush(Qt::NoBrush);
    // Both outlines are drawn during the fade: at 0.25 the border has 75 % of the thumbnail's
    // opacity and the accent 25 %.
    if (selected < 1.0) {
        painter.setOpacity(opacity * (1.0 - selected));
        painter.setPen(QPen(EditorTheme::border(), 1.0));
        // A pen is centred on its path, so insetting by half its width keeps the whole line inside
        // the widget; the radius shrinks by the same amount to stay concentric.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5, kCornerRadius - 0.5);
    }
    if (selected > 0.0) {
        painter.setOpacity(opacity * selected);
        painter.setPen(QPen(EditorTheme::playhead(), 2.0));
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
    }

    // The remove symbol: a white cross on a black circle at 55 %, dimmed while pressed.
    const QRectF button(removeButton_->geometry());
    // Set from the saved opacity, since the outline steps above replaced the painter's own.
    painter.setOpacity(opacity * (removeButton_->isDown() ? 0.6 : 1.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawEllipse(button);
    QPen cross(Qt::white, 1.6);
    cross.setCapStyle(Qt::RoundCap);
    painter.setPen(cross);
    // For the 16-pixel button an arm reaches about 3 pixels from the centre each way.
    const qreal arm = button.width() * 0.19;
    const QPointF c = button.center();
    painter.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    painter.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

void TrayThumbnail::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Passes other buttons on to the parent widget.
        event->ignore();
        return;
    }
    // The strip gets its own coordinates, because this thumbnail may slide during the drag and
    // positions relative to it would shift along.
    strip_.thumbnailPressed(id_, mapTo(&strip_, event->position().toPoint()));
}

void TrayThumbnail::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        strip_.thumbnailMoved(mapTo(&strip_, event->position().toPoint()));
}

void TrayThumbnail::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        strip_.thumbnailReleased(mapTo(&strip_, event->position().toPoint()));
}

} // namespace vantrel

#include "moc_TrayFilmstrip.cpp"
