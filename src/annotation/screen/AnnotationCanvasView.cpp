/*
 * Draws the vector annotations of the store and the current draft through layer_, and keeps one
 * child view for each other item. Mouse events are reduced to onChanged() and onEnded(), which
 * both read drag_, so it must be set before they run and reset only after the drag has ended. Each
 * change first ends text editing, then may go to an arrow handle, and otherwise goes to the
 * current tool. Select and handle drags edit the store inside a gesture, while a drawn shape stays
 * a draft in the controller until the release adds it.
 */
#include "annotation/screen/AnnotationCanvasView.h"

#include "annotation/model/AnnotationItemDefaults.h"
#include "annotation/model/AnnotationRendering.h"
#include "annotation/model/ArrowHandleGesture.h"
#include "annotation/screen/AnnotationController.h"
#include "annotation/screen/MovableItemView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// The handles' reach: the canvas draws at one unit a pixel.
constexpr ArrowHandleReach kHandleReach{AnnotationCanvasView::kHandleSlopLimit, AnnotationCanvasView::kBendSnapLimit};

} // namespace

AnnotationCanvasView::AnnotationCanvasView(AnnotationController& controller, QWidget* parent, Clock& clock)
    : QWidget(parent), controller_(controller), clock_(clock)
{
    setObjectName(QStringLiteral("annotationCanvas"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // Hovering over handles needs move events with no button held, which Qt delivers only with
    // tracking on.
    setMouseTracking(true);
    // The canvas takes the keys when the panel is active and when a press lands on it; clicks
    // on the item views and the format bar leave the focus where it is, so an edit goes on.
    setFocusPolicy(Qt::TabFocus);
    if (parent) {
        setGeometry(parent->rect());
        // The canvas is not in a layout, so eventFilter() watches the parent to follow its size.
        parent->installEventFilter(this);
    }

    connect(&store(), &AnnotationStore::itemsChanged, this, &AnnotationCanvasView::storeChanged);
    connect(&controller_, &AnnotationController::draftChanged, this, &AnnotationCanvasView::draftChanged);
    connect(&controller_, &AnnotationController::shapedFormChanged, this, &AnnotationCanvasView::shapedFormChanged);
    connect(&controller_, &AnnotationController::toolChanged, this, &AnnotationCanvasView::releaseCursor);
    connect(&controller_, &AnnotationController::selectedItemIDChanged, this, &AnnotationCanvasView::releaseCursor);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            finishTextEditing();
    });
    // The signals report later changes only, so items and a draft that already exist are taken
    // over once here.
    storeChanged();
    draftChanged();
}

AnnotationCanvasView::~AnnotationCanvasView()
{
    // The calls below still change the store and the controller. With the connections in place,
    // their signals would run this canvas's slots in the middle of its teardown, and could make
    // new item views.
    disconnect(&store(), nullptr, this, nullptr);
    disconnect(&controller_, nullptr, this, nullptr);
    // Teardown ends the editing first, so a text left blank goes rather than coming back empty.
    finishTextEditing();
    // A drag cut short leaves nothing behind: its gestures end with their owners below.
    if (drag_) {
        finishHandleDrag();
        if (controller_.draft())
            controller_.setDraft(std::nullopt);
    }
    releaseCursor();
    // The views, those waiting for their deletion too, read this canvas's editing id until they go.
    const QList<MovableItemView*> views = findChildren<MovableItemView*>(QString(), Qt::FindDirectChildrenOnly);
    // The list comes from the child widgets because syncItemViews() has already dropped views
    // awaiting deletion from views_. Left to QWidget, the children would be deleted only after
    // this class's members, including the editing id they read, are gone.
    qDeleteAll(views);
}

AnnotationStore& AnnotationCanvasView::store() const
{
    return controller_.store();
}

// ---- Item views and text editing ----------------------------------------------------------

QList<MovableItemView*> AnnotationCanvasView::itemViews() const
{
    QList<MovableItemView*> result;
    for (const QUuid& id : viewOrder_)
        if (MovableItemView* view = views_.value(id))
            result.append(view);
    return result;
}

MovableItemView* AnnotationCanvasView::itemView(const QUuid& id) const
{
    return views_.value(id);
}

// The setter goes through setEditingTextID() so that every change of the id reaches the item
// views. Both functions capture this canvas and must not be called after it is gone.
TextEditingSession::IdBinding AnnotationCanvasView::editingBinding()
{
    return {[this] { return editingTextID_; }, [this](const std::optional<QUuid>& id) { setEditingTextID(id); }};
}

TextEditingSession::IdBinding AnnotationCanvasView::selectionBinding()
{
    AnnotationController& controller = controller_;
    return {[&controller] { return controller.selectedItemID(); },
            [&controller](const std::optional<QUuid>& id) { controller.setSelectedItemID(id); }};
}

void AnnotationCanvasView::setEditingTextID(const std::optional<QUuid>& id)
{
    // This check also ends the recursion when a view sets the same id again while being notified.
    if (editingTextID_ == id)
        return;
    // Stored before the views are told, so that a view reading the id through its binding sees the
    // new state.
    editingTextID_ = id;
    // A view may end editing again while it follows (its editor losing the focus).
    const QList<QPointer<MovableItemView>> views = views_.values();
    // The loop runs over a copy of guarded pointers, since a notified view may cause views_ to
    // change or views to be deleted.
    for (const QPointer<MovableItemView>& view : views)
        if (view)
            view->editingChanged();
}

void AnnotationCanvasView::finishTextEditing()
{
    TextEditingSession::finish(store(), editingBinding(), selectionBinding());
}

// Matches the child views to the store's items that are not of a drawn kind: views of departed
// items are retired, missing ones are made, and the stack is put in item order. Existing views are
// kept, so an edit in progress survives changes to other items.
void AnnotationCanvasView::syncItemViews()
{
    QList<QUuid> order;
    for (const AnnotationItem& item : store().items())
        if (!isDrawnKind(item.kind))
            order.append(item.id);
    const QSet<QUuid> present(order.begin(), order.end());
    for (auto it = views_.begin(); it != views_.end();) {
        // An entry whose view was deleted elsewhere counts as missing too. It is erased here and
        // gets a new view in the loop below.
        if (present.contains(it.key()) && it.value()) {
            ++it;
            continue;
        }
        // The item may have left during one of its view's own events. Should it come back
        // before the view goes, a new view shows it.
        if (MovableItemView* view = it.value()) {
            // The view lives on until the event loop deletes it, so it is cut off from signals
            // about an item that is no longer there.
            disconnect(&store(), nullptr, view, nullptr);
            disconnect(&controller_, nullptr, view, nullptr);
            if (QWidget* bar = view->formatBar())
                bar->hide();
            view->hide();
            view->deleteLater();
        }
        it = views_.erase(it);
    }
    for (const QUuid& id : order) {
        if (views_.contains(id))
            continue;
        auto* view = new MovableItemView(controller_, id, editingBinding(), this, clock_);
        view->setMapping({QPointF(0, 0)});
        connect(view, &MovableItemView::typefacePicked, this,
                [this](AnnotationFontFamily family, AnnotationFontWeight weight) {
                    controller_.setFontFamily(family);
                    controller_.setFontWeight(weight);
                });
        views_.insert(id, view);
    }
    // Moves and text edits leave the ids and their order as they were, and so cause no restacking.
    if (order == viewOrder_)
        return;
    viewOrder_ = order;
    // Raising the views one after another leaves the last on top: for the order A, B, C the view
    // of C ends in front, like the later item in the store.
    for (const QUuid& id : std::as_const(order))
        views_.value(id)->raise();
    // Format bars lie above every item.
    for (const QUuid& id : std::as_const(order))
        if (QWidget* bar = views_.value(id)->formatBar())
            bar->raise();
}

// ---- Drags --------------------------------------------------------------------------------

void AnnotationCanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    setFocus(Qt::MouseFocusReason);
    // A drag whose release never came ends before the next begins.
    if (drag_)
        onEnded(drag_->last);
    // The press is passed on as a first change without movement, so a plain click can already
    // select an item or start a draft.
    drag_ = Drag{event->position(), event->position()};
    onChanged(event->position(), event->modifiers());
}

void AnnotationCanvasView::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_ && !(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere: the drag ended where it was last seen.
        onEnded(drag_->last);
        drag_.reset();
    }
    if (!drag_) {
        if (event->buttons() == Qt::NoButton)
            hover(event->position());
        return;
    }
    // A repeated position would add a duplicate point to a pen stroke. It also means that pressing
    // or releasing Alt during a drag takes effect only at the next movement.
    if (event->position() == drag_->last)
        return;
    drag_->last = event->position();
    onChanged(event->position(), event->modifiers());
}

void AnnotationCanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !drag_)
        return;
    // A release away from the last position is the drag's last change.
    if (event->position() != drag_->last) {
        drag_->last = event->position();
        onChanged(event->position(), event->modifiers());
    }
    // onEnded() still reads the start of the drag, so drag_ is reset after it.
    onEnded(event->position());
    drag_.reset();
}

void AnnotationCanvasView::onChanged(QPointF location, Qt::KeyboardModifiers modifiers)
{
    // Any drag commits or drops the text being typed.
    finishTextEditing();
    const AnnotationTool tool = controller_.tool();
    if (tool == AnnotationTool::passThrough)
        return;
    // Drags that begin on or near the toolbar never draw.
    if (controller_.toolbarDeadZone().contains(drag_->start))
        return;
    // A handle goes before the tool, so a press on a handle with the arrow tool adjusts the
    // selected arrow instead of drawing a new one.
    if (dragArrowHandle(location, modifiers))
        return;
    switch (tool) {
    case AnnotationTool::select:
        handleSelectDrag(location);
        return;
    case AnnotationTool::pen: {
        std::optional<AnnotationItem> draft = controller_.draft();
        if (!draft)
            draft = AnnotationItemDefaults::drawn(AnnotationKind::pen, {drag_->start}, itemStyle());
        // The pen accumulates points, whereas the shapes below are worked out anew from the press
        // and the current position at each change.
        draft->points.append(location);
        controller_.setDraft(draft);
        return;
    }
    case AnnotationTool::arrow:
    case AnnotationTool::rectangle:
    case AnnotationTool::ellipse:
    case AnnotationTool::highlighter: {
        // The dereference requires that each of the four tools listed here maps to a kind. A tool
        // added to this group needs such a mapping.
        const AnnotationKind kind = *vantrel::kind(tool);
        const QList<QPointF> points = AnnotationItemDefaults::draftPoints(kind, drag_->start, location,
                                                                          modifiers & Qt::AltModifier);
        std::optional<AnnotationItem> draft = controller_.draft();
        if (draft) {
            // Only the points are replaced, so the draft keeps its id and the style it was given
            // at the first change, even if the controller's style changes during the drag.
            draft->points = points;
        } else {
            draft = AnnotationItemDefaults::drawn(kind, points, itemStyle());
        }
        controller_.setDraft(draft);
        return;
    }
    // Texts, badges and stickers are placed by onEnded() at the release, so a drag with these
    // tools shows nothing meanwhile.
    case AnnotationTool::passThrough:
    case AnnotationTool::text:
    case AnnotationTool::badge:
    case AnnotationTool::sticker:
        return;
    }
}

// Closes both gestures first, then commits according to the tool that is current now, which need
// not be the one the drag began with. Each path clears the draft.
void AnnotationCanvasView::onEnded(QPointF location)
{
    finishHandleDrag();
    // No gesture outlives its drag, whatever the tool became meanwhile.
    moveGesture_.end();
    moveBaseOrigin_.reset();
    // The start of the drag decides, not its end: a stroke begun on the canvas and released over
    // the toolbar is still added.
    if (controller_.toolbarDeadZone().contains(drag_->start)) {
        controller_.setDraft(std::nullopt);
        return;
    }
    const AnnotationTool tool = controller_.tool();
    switch (tool) {
    case AnnotationTool::passThrough:
    case AnnotationTool::select:
        break;
    case AnnotationTool::arrow:
    case AnnotationTool::pen:
    case AnnotationTool::rectangle:
    case AnnotationTool::ellipse:
    case AnnotationTool::highlighter:
        // After a handle drag under the arrow tool there is no draft, so nothing is added.
        if (const std::optional<AnnotationItem> draft = controller_.draft(); draft && draft->isMeaningful()) {
            store().add(*draft);
            // A new arrow shows its handles at once.
            if (draft->kind == AnnotationKind::arrow)
                controller_.setSelectedItemID(draft->id);
        }
        break;
    case AnnotationTool::text:
    case AnnotationTool::badge:
    case AnnotationTool::sticker:
        placeItem(location);
        break;
    }
    // This also discards a draft left over when the tool became select or pass-through during the
    // drag.
    controller_.setDraft(std::nullopt);
}

AnnotationItemStyle AnnotationCanvasView::itemStyle() const
{
    return {controller_.color(), controller_.strokeWidth(), controller_.lineStyle(), controller_.fontFamily(),
            controller_.fontWeight()};
}

void AnnotationCanvasView::placeItem(QPointF location)
{
    const AnnotationTool tool = controller_.tool();
    const AnnotationItem item = tool == AnnotationTool::text ? AnnotationItemDefaults::text(location, itemStyle())
                                : tool == AnnotationTool::badge
                                    ? AnnotationItemDefaults::badge(location, store().nextBadgeNumber(), itemStyle())
                                    : AnnotationItemDefaults::emoji(location, controller_.selectedEmoji(), itemStyle());
    // The item has to be in the store before it is selected and edited: its view is made in
    // response to the store's change, and setEditingTextID() notifies only views that exist.
    store().add(item);
    controller_.setSelectedItemID(item.id);
    // Badges and stickers keep their tool, so several can be placed in a row.
    if (tool != AnnotationTool::text)
        return;
    setEditingTextID(item.id);
    // Typing must reach the canvas panel.
    controller_.focusCanvas();
    // Without this, the next click would place another text box instead of working with the
    // existing one.
    controller_.setTool(AnnotationTool::select);
}

void AnnotationCanvasView::handleSelectDrag(QPointF location)
{
    // An empty origin means that nothing has been picked in this drag. After a press on empty
    // canvas it stays empty, so later changes repeat the test at the same press point.
    if (!moveBaseOrigin_) {
        // The first change picks the topmost vector item under the press; texts and stickers
        // take their own clicks.
        const AnnotationItem* hit = topmostDrawnItemAt(store().items(), drag_->start);
        if (!hit) {
            controller_.setSelectedItemID(std::nullopt);
            return;
        }
        const QUuid id = hit->id;
        // The first point and the id are copied before the selection changes, because hit refers
        // to an item held elsewhere and the signal may run other code.
        moveBaseOrigin_ = hit->points.constFirst();
        controller_.setSelectedItemID(id);
    }
    const std::optional<QUuid> selected = controller_.selectedItemID();
    if (!selected)
        return;
    const QPointF translation = location - drag_->start;
    // A press that does not move records nothing.
    if (!moveGesture_.isOpen() && translation.isNull())
        return;
    // A zero translation gets here only once the gesture is open, and then it must: dragging back
    // to the press point has to return the item to where it was.
    store().beginGesture(moveGesture_);
    // The target is absolute, so changes do not add up. With an origin of (10, 10), a press at
    // (50, 50) and the pointer at (53, 54), the item's origin goes to (13, 14) however many events
    // came between.
    store().move(*selected, *moveBaseOrigin_ + translation);
}

// ---- Arrow handles ------------------------------------------------------------------------

bool AnnotationCanvasView::dragArrowHandle(QPointF location, Qt::KeyboardModifiers modifiers)
{
    const QPointF translation = location - drag_->start;
    // A running drag keeps its handle, even when the pointer passes nearer to another one.
    if (const std::optional<ArrowHandleDrag> running = controller_.handleDrag()) {
        applyHandleDrag(*running, translation);
        return true;
    }
    const std::optional<AnnotationItem> arrow = controller_.handledArrow(store());
    if (!arrow)
        return false;
    const AnnotationTool tool = controller_.tool();
    const bool handlesArrows = tool == AnnotationTool::select || tool == AnnotationTool::arrow;
    const bool arrowToolWithAlt = tool == AnnotationTool::arrow && (modifiers & Qt::AltModifier);
    // An origin already picked means that an item is being moved. Without that condition, a press
    // that first selects an arrow near one of its handles would turn from a move into a handle
    // drag at the next change.
    if (!ArrowHandleGesture::mayStart(handlesArrows, controller_.draft().has_value(), moveBaseOrigin_.has_value(),
                                      arrowToolWithAlt))
        return false;
    // The press point is tested rather than the current location, so moving onto a handle with the
    // button held does not grab it.
    const std::optional<ArrowHandleDrag> drag = ArrowHandleGesture::hit(*arrow, drag_->start, kHandleReach);
    if (!drag)
        return false;
    controller_.setHandleDrag(*drag);
    applyHandleDrag(*drag, translation);
    return true;
}

void AnnotationCanvasView::applyHandleDrag(const ArrowHandleDrag& drag, QPointF translation)
{
    // A handle that is only pressed records nothing: the store hears of the drag at its first
    // movement.
    if (!handleGesture_.isOpen()) {
        if (translation.isNull())
            return;
        store().beginGesture(handleGesture_);
    }
    // Looked up again at each change, because the edit needs the current points and the arrow may
    // have been removed while the drag runs.
    const std::optional<AnnotationItem> arrow = store().item(drag.id);
    if (!arrow)
        return;
    if (const auto edit = ArrowHandleGesture::edit(drag, arrow->points, translation, kHandleReach.bendZone))
        ArrowHandleGesture::apply(store(), drag.id, *edit);
}

void AnnotationCanvasView::finishHandleDrag()
{
    // The two can differ: a handle that was pressed but not moved has a drag in the controller and
    // no open gesture.
    if (!controller_.handleDrag() && !handleGesture_.isOpen())
        return;
    handleGesture_.end();
    controller_.setHandleDrag(std::nullopt);
}

// ---- Hover and cursor ---------------------------------------------------------------------

void AnnotationCanvasView::hover(QPointF location)
{
    if (controller_.handleDrag())
        return;
    std::optional<ArrowHandle> handle;
    if (const std::optional<AnnotationItem> arrow = controller_.handledArrow(store()))
        if (const std::optional<ArrowHandleDrag> hit = ArrowHandleGesture::hit(*arrow, location, kHandleReach))
            handle = hit->handle;
    setHovered(handle);
}

// An empty handle gives the cursor back, so hover() can pass on its result whether or not it found
// one.
void AnnotationCanvasView::setHovered(const std::optional<ArrowHandle>& handle)
{
    controller_.setHoveredHandle(handle);
    if (!handle) {
        releaseCursor();
        return;
    }
    setCursor(Qt::OpenHandCursor);
    // Remembers that the open hand was set here, so that releaseCursor() resets the cursor only
    // when there is something to undo.
    cursorOwned_ = true;
}

// Serves leaving, hiding, teardown and any change of tool or selection, since each can make the
// hovered handle out of date. The hovered handle is cleared even when the cursor was not changed.
void AnnotationCanvasView::releaseCursor()
{
    controller_.setHoveredHandle(std::nullopt);
    if (!cursorOwned_)
        return;
    cursorOwned_ = false;
    setCursor(Qt::ArrowCursor);
}

void AnnotationCanvasView::leaveEvent(QEvent* event)
{
    releaseCursor();
    QWidget::leaveEvent(event);
}

void AnnotationCanvasView::hideEvent(QHideEvent* event)
{
    releaseCursor();
    QWidget::hideEvent(event);
}

// ---- Keys ---------------------------------------------------------------------------------

void AnnotationCanvasView::deleteSelected()
{
    const std::optional<QUuid> selected = controller_.selectedItemID();
    if (!selected)
        return;
    // The id is cleared directly instead of through finishTextEditing(), as the text goes away
    // with its item. Doing so before the removal lets the item's view leave editing while the item
    // still exists.
    if (editingTextID_ == selected)
        setEditingTextID(std::nullopt);
    store().remove(*selected);
    controller_.setSelectedItemID(std::nullopt);
}

void AnnotationCanvasView::keyPressEvent(QKeyEvent* event)
{
    // The Delete key of the numeric keypad carries this modifier and would otherwise fail the test
    // for no modifiers.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        finishTextEditing();
        controller_.setSelectedItemID(std::nullopt);
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
        // An editor's keys are its own, even when they reach the canvas.
        const QWidget* focus = QApplication::focusWidget();
        // An input-method widget other than the canvas is taken for a text editor. The key then
        // goes on to QWidget instead of deleting the whole item.
        if (modifiers != Qt::NoModifier || (focus && focus != this && focus->testAttribute(Qt::WA_InputMethodEnabled)))
            break;
        deleteSelected();
        return;
    }
    case Qt::Key_Z:
        // The modifiers must match exactly, so Ctrl+Alt+Z is neither undo nor redo and is passed
        // on.
        if (modifiers == Qt::ControlModifier) {
            store().undo();
            return;
        }
        if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            store().redo();
            return;
        }
        break;
    default:
        break;
    }
    // QWidget ignores keys it does not use, which lets them travel on to the parent.
    QWidget::keyPressEvent(event);
}

// ---- Drawing ------------------------------------------------------------------------------

bool AnnotationCanvasView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is only observed, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void AnnotationCanvasView::storeChanged()
{
    // The layer answers with the area that needs repainting, and an empty one asks for no paint at
    // all. The views are matched in either case, since a change to a text or sticker may leave the
    // drawn area untouched.
    if (const QRect area = layer_.setItems(store().items(), rect()); !area.isEmpty())
        update(area);
    syncItemViews();
}

void AnnotationCanvasView::draftChanged()
{
    if (const QRect area = layer_.setDraft(controller_.draft(), rect()); !area.isEmpty())
        update(area);
}

void AnnotationCanvasView::shapedFormChanged()
{
    // The form reaches the layer only as an argument of paint(), so a change of it has to be
    // followed by a reset and a full repaint.
    layer_.reset();
    update();
}

void AnnotationCanvasView::resizeEvent(QResizeEvent* event)
{
    // No update is requested, since Qt repaints a resized widget itself unless it is marked as
    // having static contents.
    layer_.reset();
    QWidget::resizeEvent(event);
}

void AnnotationCanvasView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The pixel ratio is read at each paint, so a move to a screen with another scale is taken
    // into account.
    layer_.paint(painter, event->region(), size(), devicePixelRatioF(), controller_.isShapedForm());
}

} // namespace vantrel

#include "moc_AnnotationCanvasView.cpp"
