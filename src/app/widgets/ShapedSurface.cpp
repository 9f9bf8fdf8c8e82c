#include "app/widgets/ShapedSurface.h"

#include "app/widgets/ShapedPainting.h"
#include "platform/WindowShape.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QImage>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWidget>
#include <QWindow>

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
            } else if (event->type() == QEvent::Resize && !(shape_ - window_->rect()).isEmpty()) {
                shape_ &= window_->rect();
                needsSet_ = true;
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

void ShapedSurface::update()
{
    if (!window_)
        return;
    const QRegion dirty = dirty_ & window_->rect();
    dirty_ = QRegion();
    if (dirty.isEmpty() && !needsSet_)
        return;
    const QRegion drawn = dirty.isEmpty() ? QRegion() : drawnIn(dirty);
    const QRegion next = (shape_ - dirty) + drawn;
    // Only additions: nothing of the old shape inside the repainted area went away.
    const bool onlyAdded = ((shape_ & dirty) - drawn).isEmpty();
    const bool reaches = reachesWindow();
    if (needsSet_ || !onlyAdded) {
        if (reaches)
            WindowShape::setBounding(window_->windowHandle(), next);
        needsSet_ = !reaches;
        ++counts_.set;
    } else if (const QRegion added = drawn - shape_; !added.isEmpty()) {
        if (reaches)
            WindowShape::uniteBounding(window_->windowHandle(), added);
        ++counts_.united;
    }
    shape_ = next;
}

} // namespace vantrel
