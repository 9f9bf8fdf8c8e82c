#include "annotation/markup/MovableOverlay.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/TextEditingSession.h"
#include "annotation/model/AnnotationDocument.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace vantrel {

qreal CanvasMapping::clampedZoom(qreal zoom)
{
    return std::isfinite(zoom) ? std::clamp(zoom, 0.05, 8.0) : 1.0;
}

MovableOverlay::MovableOverlay(AnnotationDocument& document, const QUuid& id, AnnotationEditingState& state,
                               QWidget* parent, Clock& clock)
    : QWidget(parent), document_(document), id_(id), state_(state), clock_(clock)
{
    setFocusPolicy(Qt::NoFocus);
    connect(&document_, &AnnotationDocument::itemsChanged, this, &MovableOverlay::refresh);
    connect(&state_, &AnnotationEditingState::selectedIDChanged, this, &MovableOverlay::refresh);
    connect(&state_, &AnnotationEditingState::editingTextIDChanged, this, &MovableOverlay::refresh);
    // The bar follows the canvas when it scrolls.
    if (parent)
        parent->installEventFilter(this);
}

bool MovableOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeBar();
    return QWidget::eventFilter(watched, event);
}

QWidget* MovableOverlay::barHost() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
        if (area && area->viewport() == w)
            return w;
    }
    return parentWidget();
}

MovableOverlay::~MovableOverlay()
{
    // The owner may delete this overlay while its bar is running a click (delete, a colour).
    dropBar();
}

std::optional<AnnotationItem> MovableOverlay::item() const
{
    std::optional<AnnotationItem> found = document_.item(id_);
    if (found && found->points.isEmpty())
        return std::nullopt;
    return found;
}

bool MovableOverlay::isSelected() const
{
    return state_.selectedID() == id_;
}

void MovableOverlay::setMapping(const CanvasMapping& mapping)
{
    mapping_ = mapping;
    refresh();
}

void MovableOverlay::finishTextEditing()
{
    TextEditingSession::finish(document_, state_);
}

void MovableOverlay::remove()
{
    // The owner may delete this overlay as soon as its item goes: read everything first.
    AnnotationEditingState& state = state_;
    const bool selected = isSelected();
    document_.remove(id_);
    if (selected)
        state.setSelectedID(std::nullopt);
}

AnnotationItemBar::Actions MovableOverlay::barActions()
{
    AnnotationItemBar::Actions actions;
    actions.onFontStep = [this](AnnotationFontSize::Direction direction) { return stepFontSize(direction); };
    actions.onFontStepBegan = [this] { document_.beginContinuousEdit(stepEdit_); };
    actions.onFontStepEnded = [this] { document_.endContinuousEdit(stepEdit_); };
    actions.onDelete = [this] { remove(); };
    return actions;
}

bool MovableOverlay::stepFontSize(AnnotationFontSize::Direction direction)
{
    // Read from the document: between the repeats of one press this overlay may not have caught up.
    const std::optional<AnnotationItem> current = document_.item(id_);
    if (!current)
        return false;
    const qreal next = AnnotationFontSize::stepped(current->fontSize, direction);
    if (next == current->fontSize)
        return false;
    document_.setFontSize(next, id_);
    return true;
}

QRectF MovableOverlay::contentRect() const
{
    const int m = chromeMargin();
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

void MovableOverlay::refresh()
{
    const std::optional<AnnotationItem> current = item();
    if (!current) {
        hide();
        dropBar();
        return;
    }
    refreshContent(*current);
    const QSizeF content = contentSize(*current);
    const int m = chromeMargin();
    const QSize size(std::max(1, int(std::ceil(content.width()))) + 2 * m,
                     std::max(1, int(std::ceil(content.height()))) + 2 * m);
    const QPointF centre = mapping_.toView(current->points.first());
    setGeometry(QRect(
        QPoint(int(std::round(centre.x() - size.width() / 2.0)), int(std::round(centre.y() - size.height() / 2.0))),
        size));
    show();
    update();

    // The bar shows while the item is selected, whatever the tool.
    if (!isSelected()) {
        dropBar();
        return;
    }
    if (!bar_ && parentWidget())
        bar_ = new AnnotationItemBar(barValues(*current), barActions(), barHost(), clock_);
    else if (bar_)
        bar_->setValues(barValues(*current));
    placeBar();
}

void MovableOverlay::dropBar()
{
    // Later: the bar may be running the very click that removed the item.
    if (AnnotationItemBar* bar = bar_.data()) {
        bar_ = nullptr;
        bar->hide();
        bar->deleteLater();
    }
}

void MovableOverlay::placeBar()
{
    if (!bar_)
        return;
    bar_->adjustSize();
    QWidget* host = bar_->parentWidget();
    const QRectF content = contentRect().translated(pos());
    QPoint at(int(std::round(content.center().x() - bar_->width() / 2.0)), int(std::round(content.top())) - barLift());
    if (host != parentWidget() && parentWidget())
        at = parentWidget()->mapTo(host, at);
    // Kept on the visible part: below the item when there is no room above it, and within the
    // sides.
    if (at.y() < 0)
        at.setY(at.y() + barLift() + int(std::round(content.height())) + std::max(4, barLift() - bar_->height()));
    at.setX(std::clamp(at.x(), 0, std::max(0, host->width() - bar_->width())));
    bar_->move(at);
    bar_->show();
    bar_->raise();
}

bool MovableOverlay::beginPress(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return false;
    }
    pressGlobal_ = event->globalPosition();
    dragging_ = false;
    event->accept();
    return true;
}

void MovableOverlay::mousePressEvent(QMouseEvent* event)
{
    beginPress(event);
}

void MovableOverlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!beginPress(event))
        return;
    // The release that ends a double click is no second click.
    doubleClickPress_ = true;
    doubleClicked();
}

void MovableOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressGlobal_ || !(event->buttons() & Qt::LeftButton))
        return;
    // Pointer distance on screen over the zoom: canvas units, whatever the zoom.
    const QPointF translation = (event->globalPosition() - *pressGlobal_) / mapping_.z();
    if (!dragging_ && std::hypot(translation.x(), translation.y()) < kMinimumDrag)
        return;
    dragging_ = true;
    if (!canDrag())
        return;
    state_.setSelectedID(id_);
    if (!moveBase_) {
        finishTextEditing();
        const std::optional<AnnotationItem> current = item();
        if (!current)
            return;
        moveBase_ = current->points.first();
        document_.beginContinuousEdit(dragEdit_);
    }
    document_.move(id_, *moveBase_ + translation);
}

void MovableOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressGlobal_) {
        event->ignore();
        return;
    }
    const bool wasDrag = dragging_;
    const bool wasDoubleClick = doubleClickPress_;
    pressGlobal_.reset();
    dragging_ = false;
    doubleClickPress_ = false;
    if (wasDrag)
        endDrag();
    else if (!wasDoubleClick)
        clicked();
}

void MovableOverlay::moveEvent(QMoveEvent* event)
{
    // The canvas may move the overlay itself (it centres its overlays on their items too).
    QWidget::moveEvent(event);
    placeBar();
}

void MovableOverlay::hideEvent(QHideEvent* event)
{
    // A drag cut short (the item went, the window closed) still closes its undo step.
    pressGlobal_.reset();
    dragging_ = false;
    endDrag();
    QWidget::hideEvent(event);
}

void MovableOverlay::endDrag()
{
    if (moveBase_) {
        moveBase_.reset();
        document_.endContinuousEdit(dragEdit_);
    }
}

} // namespace vantrel

#include "moc_MovableOverlay.cpp"
