/*
 * Lays the timeline's clips out as a row of child widgets and turns presses and drags on them into
 * selections, scrubs, trims and reorders. sync() reads the clips and the zoom from the model and
 * matches them to ClipViews by id, so a view survives edits to its clip and a drag can go on while
 * the row is laid out again. The views write edits to the document, not to themselves;
 * timelineChanged then runs sync(), which hands each view its new clip. beginClipDrag() and
 * endClipDrag() bracket each trim or reorder.
 */
#include "editor/track/TimelineTrackView.h"

#include "app/widgets/PanelStyle.h"
#include "editor/PreviewModel.h"
#include "editor/engine/ThumbnailProvider.h"
#include "ui/theme/EditorTheme.h"
#include "ui/theme/Timecode.h"
#include "timeline/SourceIndex.h"
#include "editor/track/TimelineGeometry.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vantrel {

namespace {

namespace Geometry = TimelineGeometry;

QFont lengthFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    return font;
}

// `image` scaled to cover `cell`, centred and cut to it.
void paintAspectFill(QPainter& painter, const QImage& image, const QRectF& cell)
{
    if (image.isNull() || cell.isEmpty())
        return;
    // The still grows until it covers both sides, so it can stick out on one axis: 160 × 90 in a
    // 60 × 60 cell becomes about 106.7 × 60, with 23.3 cut off at the left and right.
    const QSizeF size = QSizeF(image.size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.save();
    // Intersecting keeps the rounded outline that paintEvent() set; replacing it would let stills
    // paint over the corners. restore() lifts the cell's limit before the next one.
    painter.setClipRect(cell, Qt::IntersectClip);
    painter.drawImage(target, image);
    painter.restore();
}

QRectF leftHandle(double height)
{
    return {0, 0, Geometry::handleWidth, height};
}

QRectF rightHandle(double width, double height)
{
    return {width - Geometry::handleWidth, 0, Geometry::handleWidth, height};
}

} // namespace

// The row.

TimelineTrackView::TimelineTrackView(PreviewModel& model, int width, std::function<void()> onSelectClip,
                                     QWidget* parent)
    : QWidget(parent), model_(model), onSelectClip_(std::move(onSelectClip))
{
    setFixedSize(width, int(Geometry::trackHeight));
    connect(&model_.document(), &TimelineDocument::timelineChanged, this, &TimelineTrackView::sync);
    connect(&model_.playback(), &PreviewPlayback::timelineZoomChanged, this, &TimelineTrackView::sync);
    const auto refresh = [this] {
        for (ClipView* view : std::as_const(views_))
            view->update();
    };
    connect(&model_.document(), &TimelineDocument::selectionChanged, this, refresh);
    connect(model_.thumbnails().get(), &ThumbnailProvider::cacheChanged, this, refresh);
    sync();
}

TimelineTrackView::~TimelineTrackView() = default;

void TimelineTrackView::setWidth(int width)
{
    setFixedWidth(width);
}

QSize TimelineTrackView::sizeHint() const
{
    return size();
}

ClipView* TimelineTrackView::clipView(const QUuid& id) const
{
    return views_.value(id);
}

QList<ClipView*> TimelineTrackView::clipViews() const
{
    QList<ClipView*> ordered;
    for (const TimelineClip& clip : model_.document().clips()) {
        if (ClipView* view = views_.value(clip.id))
            ordered.append(view);
    }
    return ordered;
}

// Moves each view still in use from views_ into kept, so that what remains in views_ after the
// loop belongs to clips that are gone.
void TimelineTrackView::sync()
{
    QHash<QUuid, ClipView*> kept;
    double x = 0;
    const double zoom = model_.playback().timelineZoom();
    for (const TimelineClip& clip : model_.document().clips()) {
        // A repeated id keeps its first view and takes no room. Without this check take() would
        // find nothing, and a second view would replace the first in kept and leave it stray.
        if (kept.contains(clip.id))
            continue;
        ClipView* view = views_.take(clip.id);
        if (view) {
            view->setClip(clip);
        } else {
            view = new ClipView(model_, clip, onSelectClip_, this);
            view->show();
        }
        kept.insert(clip.id, view);
        const double width = Geometry::clipWidth(clip, zoom);
        // Rounding the edges rather than the widths stops errors from adding up: three clips 10.4
        // wide get edges 0, 10, 21 and 31, where rounded widths would end at 30. The cap keeps the
        // results well inside int.
        const int left = int(std::lround(std::min(x, 16e6)));
        const int right = int(std::lround(std::min(x + width, 16e6)));
        view->setGeometry(left, 0, std::max(right - left, 1), int(Geometry::trackHeight));
        // setGeometry() repaints nothing when the rectangle is unchanged, yet the clip's contents
        // may be new.
        view->update();
        x += width;
    }
    // Views of clips that left the timeline go; one still handling its own event goes after it.
    for (ClipView* gone : std::as_const(views_)) {
        gone->hide();
        gone->deleteLater();
    }
    views_ = std::move(kept);
}

void TimelineTrackView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorTheme::surface());
}

// Clips take left presses on themselves, so this sees presses past the last clip and those a
// ClipView ignored. Pressing another button clears pressed_, which also cancels a left click in
// progress.
void TimelineTrackView::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->setAccepted(pressed_);
}

void TimelineTrackView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    if (!rect().contains(event->position().toPoint()))
        return;
    model_.document().setSelectedClipID(std::nullopt);
    model_.playback().scrub(event->position().x());
}

// One clip.

ClipView::ClipView(PreviewModel& model, const TimelineClip& clip, std::function<void()> onSelect, QWidget* parent)
    : QWidget(parent), model_(model), clip_(clip), onSelect_(std::move(onSelect))
{
    setAttribute(Qt::WA_Hover);
}

void ClipView::setClip(const TimelineClip& clip)
{
    clip_ = clip;
}

double ClipView::exactWidth() const
{
    return Geometry::clipWidth(clip_, model_.playback().timelineZoom());
}

bool ClipView::isSelected() const
{
    return model_.document().selectedClipID() == clip_.id;
}

// Pointer positions are compared on the row because the view itself may move or resize under the
// pointer during a drag: x 5 in a view at 200 is 205.
double ClipView::timelineX(const QPointF& local) const
{
    return mapToParent(local).x();
}

void ClipView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = this->width();
    const double height = this->height();
    const QRectF bounds(0, 0, width, height);
    QPainterPath shape;
    shape.addRoundedRect(bounds, Geometry::clipRadius, Geometry::clipRadius);
    painter.setClipPath(shape);

    // The filmstrip: only the cells in view ask for their stills.
    painter.fillRect(bounds, EditorTheme::surfaceHi());
    const TimelineSource* source = model_.document().source(clip_.sourceID);
    const QRectF exposed = QRectF(event->rect());
    // The cells follow the clip's exact width; they are drawn across the whole pixels it got.
    const double exact = exactWidth();
    const double scale = exact > 0 ? width / exact : 1.0;
    for (const auto& cell : Geometry::filmstripCells(exact, clip_.start, clip_.end)) {
        const QRectF rect(cell.x * scale, 0, cell.width * scale, height);
        if (!source || !rect.intersects(exposed))
            continue;
        // When there is no still to draw, the background shows; cacheChanged makes the row repaint
        // its clips, which asks again.
        if (auto image = model_.thumbnails()->image(*source, cell.sourceTime))
            paintAspectFill(painter, *image, rect);
    }

    // The border, inside the bounds.
    const bool selected = isSelected();
    const double line = selected ? 2.0 : 1.0;
    painter.setPen(QPen(selected ? PanelStyle::accent() : EditorTheme::border(), line));
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = bounds.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.drawRoundedRect(inner, Geometry::clipRadius - line / 2, Geometry::clipRadius - line / 2);

    // The length, bottom left.
    const QString text = Timecode::shortString(clip_.length());
    const QFont font = lengthFont();
    const QFontMetricsF metrics(font);
    const QSizeF label(metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
    const QRectF labelRect(4, height - 4 - label.height(), label.width(), label.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawRoundedRect(labelRect, 4, 4);
    painter.setFont(font);
    painter.setPen(EditorTheme::textPrimary());
    painter.drawText(labelRect, Qt::AlignCenter, text);

    // The trim handles of the selected clip; the right one on top.
    if (selected) {
        for (const QRectF& handle : {leftHandle(height), rightHandle(width, height)}) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PanelStyle::accent());
            painter.drawRoundedRect(handle, 2, 2);
            const QRectF grip(handle.center().x() - 1, handle.center().y() - 9, 2, 18);
            painter.fillRect(grip, QColor::fromRgbF(1, 1, 1, 0.85f));
        }
    }

    if (hovering_ && !selected)
        painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.06f));
}

// Chooses the gesture at the press. The handles exist only on a clip that is already selected, so
// a press at the edge of an unselected one is a click. While a gesture runs, further presses are
// refused.
void ClipView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || press_ != Press::none) {
        event->ignore();
        return;
    }
    pressPoint_ = mapToParent(event->position());
    press_ = Press::click;
    if (isSelected()) {
        const QPointF at = event->position();
        // The right handle is tested first to match the painting order: on a clip too narrow for
        // both, the one on top gets the press.
        if (rightHandle(width(), height()).contains(at))
            press_ = Press::trimRight;
        else if (leftHandle(height()).contains(at))
            press_ = Press::trimLeft;
    }
    // A trim starts at the press.
    if (press_ == Press::trimLeft || press_ == Press::trimRight)
        trimTo(press_ == Press::trimLeft, timelineX(event->position()));
}

void ClipView::mouseMoveEvent(QMouseEvent* event)
{
    const double x = timelineX(event->position());
    switch (press_) {
    case Press::none:
        return;
    case Press::trimLeft:
    case Press::trimRight:
        trimTo(press_ == Press::trimLeft, x);
        return;
    case Press::click: {
        const QPointF moved = mapToParent(event->position()) - pressPoint_;
        // Once begun, a reorder goes on even when the pointer comes back to within the threshold.
        if (reordering_ || std::hypot(moved.x(), moved.y()) >= Geometry::reorderDistance)
            reorderTo(x);
        return;
    }
    }
}

void ClipView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || press_ == Press::none)
        return;
    // press_, like the trim or reorder mark below, is cleared before the document is called, so
    // anything that call sets off finds the gesture over.
    const Press press = std::exchange(press_, Press::none);
    if (press == Press::trimLeft || press == Press::trimRight) {
        if (trimStart0_) {
            trimStart0_.reset();
            model_.document().endClipDrag(drag_);
        }
        return;
    }
    if (reordering_) {
        reordering_ = false;
        model_.document().endClipDrag(drag_);
        return;
    }
    // A click.
    const double x = timelineX(event->position());
    // x was worked out before these calls, since a new layout they bring about could move the view
    // and change what the local position maps to.
    model_.document().setSelectedClipID(clip_.id);
    if (onSelect_)
        onSelect_();
    model_.playback().scrub(x);
}

void ClipView::trimTo(bool isLeft, double x)
{
    if (!trimStart0_) {
        trimStart0_ = clip_.start;
        drag_ = model_.document().beginClipDrag();
    }
    const double c = model_.document().compositionStart(clip_.id);
    const double zoom = model_.playback().timelineZoom();
    const double t = TimelineGeometry::snapTrim(std::max(0.0, x) / zoom, model_.document().clips(),
                                                model_.playback().playhead(), zoom);
    // The clip's left edge stays at c while its start is trimmed, so the offset is added to the
    // start at the press. With that start 2, c 10 and t 11, the new start is 3 on every move;
    // adding to clip_.start would make it 4 the next time. The end counts from the current start:
    // start 2 and t 14 give end 6.
    if (isLeft)
        model_.document().setStart(clip_.id, *trimStart0_ + (t - c));
    else
        model_.document().setEnd(clip_.id, clip_.start + (t - c));
}

void ClipView::reorderTo(double x)
{
    if (!reordering_) {
        reordering_ = true;
        model_.document().setSelectedClipID(clip_.id);
        drag_ = model_.document().beginClipDrag();
    }
    // The slot is sought among the other clips alone, so the index counts the row with the dragged
    // clip lifted out: dragging B in A B C asks about A C. The list is read anew on each move, as
    // the last one may have changed the order.
    QList<TimelineClip> others = model_.document().clips();
    others.removeIf([&](const TimelineClip& clip) { return clip.id == clip_.id; });
    const qsizetype index = Timeline::insertionIndex(std::max(0.0, x) / model_.playback().timelineZoom(), others);
    model_.document().moveClip(clip_.id, int(index));
}

void ClipView::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    update();
}

void ClipView::leaveEvent(QEvent*)
{
    hovering_ = false;
    update();
}

} // namespace vantrel

#include "moc_TimelineTrackView.cpp"
