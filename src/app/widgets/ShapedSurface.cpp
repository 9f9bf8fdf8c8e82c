#include "app/widgets/ShapedSurface.h"

#include "app/widgets/ShapedPainting.h"
#include "platform/WindowShape.h"

#include <QBackingStore>
#include <QChildEvent>
#include <QCoreApplication>
#include <QImage>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace vantrel {

ShapedSurface::ShapedSurface(QWidget* window) : QObject(window), window_(window)
{
    Q_ASSERT(window && window->isWindow());
    watch(window);
    if (window->isVisible())
        reset();
}

ShapedSurface::~ShapedSurface()
{
    if (reachesWindow())
        WindowShape::clearBounding(window_->windowHandle());
}

void ShapedSurface::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            watch(w);
}

bool ShapedSurface::reachesWindow() const
{
    return window_ && window_->testAttribute(Qt::WA_WState_Created) && window_->windowHandle();
}

void ShapedSurface::reset()
{
    if (!window_)
        return;
    dirty_ = QRegion(window_->rect());
    needsSet_ = true;
    update();
}

void ShapedSurface::markDirty(const QRegion& windowArea)
{
    if (!window_)
        return;
    dirty_ += windowArea & window_->rect();
    // Paints outside an update request (an expose, say) are taken up from the event loop.
    if (!updateQueued_ && !inUpdateRequest_) {
        updateQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                updateQueued_ = false;
                update();
            },
            Qt::QueuedConnection);
    }
}

bool ShapedSurface::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !window_ || rendering_)
        return false;
    // A child taken out of the window (made a window itself, say) is none of its pixels.
    if (widget != window_ && !window_->isAncestorOf(widget)) {
        widget->removeEventFilter(this);
        return false;
    }
    const bool isWindow = widget == window_;
    switch (event->type()) {
    case QEvent::Paint:
        markDirty(static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(window_, QPoint())));
        break;
    case QEvent::UpdateRequest:
        if (isWindow && !inUpdateRequest_) {
            // The window paints itself and its children while it handles the request: let it,
            // then shape it to the result before anything else runs.
            inUpdateRequest_ = true;
            QCoreApplication::sendEvent(widget, event);
            inUpdateRequest_ = false;
            update();
            return true;
        }
        break;
    case QEvent::ChildAdded:
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
            child && !child->isWindow())
            watch(child);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (isWindow) {
            if (event->type() == QEvent::Show) {
                // Sent before the window is mapped: shaped from the first frame on.
                reset();
            } else if (event->type() == QEvent::Resize) {
                // A smaller window loses what lay outside it.
                for (QRegion& strip : strips_) {
                    const QRegion inside = strip & window_->rect();
                    if (inside != strip) {
                        strip = inside;
                        needsSet_ = true;
                    }
                }
            }
        } else if (QWidget* parent = widget->parentWidget()) {
            // Qt may move an opaque child's pixels by copying them, without a paint: its old and
            // new rectangles count as repainted.
            QRect before = widget->geometry();
            if (event->type() == QEvent::Move)
                before.moveTopLeft(static_cast<QMoveEvent*>(event)->oldPos());
            else if (event->type() == QEvent::Resize)
                before.setSize(static_cast<QResizeEvent*>(event)->oldSize());
            const QPoint offset = parent->mapTo(window_, QPoint());
            markDirty(QRegion(before.translated(offset)) + widget->geometry().translated(offset));
        }
        break;
    case QEvent::WinIdChange:
        if (isWindow)
            needsSet_ = true;
        break;
    default:
        break;
    }
    return false;
}

QRegion ShapedSurface::drawnIn(const QRegion& area)
{
    const QRect bounds = area.boundingRect();
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rendering_ = true;
    window_->render(&image, QPoint(), area, QWidget::DrawChildren);
    rendering_ = false;
    return ShapedPainting::drawnRegion(image, bounds.topLeft()) & area;
}

namespace {

// The rows of strip `index`, across any width.
QRect stripRect(int index, int rows)
{
    constexpr int far = 1 << 24;
    return QRect(-far, index * rows, 2 * far, rows);
}

bool sameSpans(const QRect* a, const QRect* b, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        if (a[i].left() != b[i].left() || a[i].right() != b[i].right())
            return false;
    return true;
}

} // namespace

QRegion ShapedSurface::shape() const
{
    // The strips' rectangles in order, a band that continues the one above it with the same
    // spans (across a strip's edge) joined to it: the rectangles QRegion's own operations give.
    QList<QRect> rects;
    qsizetype lastBand = -1; // where the last band starts in `rects`
    for (const QRegion& strip : strips_) {
        for (auto it = strip.begin(); it != strip.end();) {
            auto end = it;
            while (end != strip.end() && end->top() == it->top())
                ++end;
            const qsizetype count = end - it;
            const qsizetype lastCount = lastBand < 0 ? 0 : rects.size() - lastBand;
            if (lastCount == count && rects[lastBand].bottom() + 1 == it->top()
                && sameSpans(rects.constData() + lastBand, &*it, count)) {
                for (qsizetype i = 0; i < count; ++i)
                    rects[lastBand + i].setBottom(it[i].bottom());
            } else {
                lastBand = rects.size();
                rects.append(QList<QRect>(it, end));
            }
            it = end;
        }
    }
    QRegion shape;
    shape.setRects(rects.constData(), int(rects.size()));
    return shape;
}

QRegion ShapedSurface::shapeIn(const QRegion& area) const
{
    if (area.isEmpty())
        return {};
    const QRect bounds = area.boundingRect();
    QRegion part;
    const int last = std::min(bounds.bottom() / kStripRows, int(strips_.size()) - 1);
    for (int i = std::max(0, bounds.top() / kStripRows); i <= last; ++i)
        part += strips_[size_t(i)] & area;
    return part;
}

void ShapedSurface::replace(const QRegion& area, const QRegion& drawn)
{
    const QRect bounds = area.boundingRect();
    if (bounds.isEmpty() || bounds.bottom() < 0)
        return;
    const int last = bounds.bottom() / kStripRows;
    if (strips_.size() <= size_t(last))
        strips_.resize(size_t(last) + 1);
    for (int i = std::max(0, bounds.top() / kStripRows); i <= last; ++i) {
        QRegion& strip = strips_[size_t(i)];
        strip = (strip - area) + (drawn & stripRect(i, kStripRows));
    }
}

void ShapedSurface::update()
{
    if (!window_)
        return;
    const QRegion dirty = dirty_ & window_->rect();
    dirty_ = QRegion();
    if (dirty.isEmpty() && !needsSet_)
        return;
    const QRegion drawn = dirty.isEmpty() ? QRegion() : drawnIn(dirty);
    const QRegion before = shapeIn(dirty);
    replace(dirty, drawn);
    // Only additions: nothing of the old shape inside the repainted area went away.
    const bool onlyAdded = (before - drawn).isEmpty();
    const bool reaches = reachesWindow();
    const QRegion added = drawn - before;
    if (needsSet_ || !onlyAdded) {
        if (reaches)
            WindowShape::setBounding(window_->windowHandle(), shape());
        needsSet_ = !reaches;
        ++counts_.set;
    } else if (!added.isEmpty()) {
        if (reaches)
            WindowShape::uniteBounding(window_->windowHandle(), added);
        ++counts_.united;
    }
    // The new pixels were sent before the shape held them, and the server dropped them: send
    // them again behind the shape rather than wait for their exposure to come back.
    if (reaches && !added.isEmpty() && window_->windowHandle()->isExposed())
        if (QBackingStore* store = window_->backingStore())
            store->flush(added);
}

} // namespace vantrel

#include "moc_ShapedSurface.cpp"
