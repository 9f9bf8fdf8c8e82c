/*
 * Shows an image with its annotations and turns mouse input into edits of a shared document. A
 * left press opens a drag; its changes and its end go, by the current tool, to an arrow handle, a
 * move or a draft. The signals of the document and the editing state then bring overlays, bend
 * label and painting up to date. Mouse positions are mapped to document coordinates on entry, so
 * hit tests and drags work there at any zoom. Moves and handle drags share one continuous edit,
 * opened at the first real movement and closed when the drag ends or is abandoned.
 */
#include "annotation/markup/AnnotationEditCanvas.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/BendHandleLabel.h"
#include "annotation/markup/MovableSticker.h"
#include "annotation/markup/MovableText.h"
#include "annotation/markup/TextEditingSession.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/ArrowHandleGesture.h"

#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// The handles' hit reach and the bend's straightening zone at most, in screen points.
constexpr qreal handleSlopPoints = 11;
constexpr qreal bendZonePoints = 6;

qreal pointDistance(QPointF a, QPointF b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// A MovableText or a MovableSticker, as the item's kind says.
QWidget* defaultOverlay(AnnotationEditCanvas& canvas, const QUuid& id)
{
    const auto item = canvas.document().item(id);
    if (item && item->kind == AnnotationKind::text)
        return new MovableText(canvas.document(), id, canvas.editingState(), &canvas);
    if (item && item->kind == AnnotationKind::sticker)
        return new MovableSticker(canvas.document(), id, canvas.editingState(), &canvas);
    // An id that is no longer in the document, or an item of another kind, gets no widget.
    return nullptr;
}

} // namespace

AnnotationEditCanvas::AnnotationEditCanvas(const QImage& image, QSizeF size, AnnotationDocument& document,
                                           AnnotationEditingState& state, QWidget* parent)
    : QWidget(parent),
      image_(image),
      size_(size),
      document_(document),
      state_(state),
      drafts_(document, state),
      overlays_(*this, document, [this](const QUuid& id) { return defaultOverlay(*this, id); })
{
    // Without tracking, Qt sends moves only while a button is held, and the handles would never
    // see a hover.
    setMouseTracking(true);
    // A click has to give the canvas the keyboard focus for keyPressEvent() to receive Escape.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    bendLabel_ = new BendHandleLabel(this);
    // The emphasis asks for the highlighted handle through this callback, so code that changes
    // handleDrag_ or hoveredHandle_ calls animate() afterwards.
    emphasis_ = new HandleEmphasis([this] { return highlightedHandle(); }, this);
    connect(emphasis_, &HandleEmphasis::changed, this, &AnnotationEditCanvas::updateHandles);
    // Remembered so that redactionsChanged rebuilds the pixelated preview only when the list
    // becomes empty or stops being empty, not at each step of a rectangle being moved.
    hadRedactions_ = !document_.redactions().isEmpty();

    connect(&document_, &AnnotationDocument::itemsChanged, this, [this] {
        painter_.retain([this](const QUuid& id) { return document_.item(id).has_value(); });
        syncOverlays();
        updateBendLabel();
        update();
    });
    connect(&document_, &AnnotationDocument::redactionsChanged, this, [this] {
        const bool has = !document_.redactions().isEmpty();
        if (has != hadRedactions_) {
            hadRedactions_ = has;
            refreshPixelatedPreview();
        }
        update();
    });
    connect(&document_, &AnnotationDocument::cropRectChanged, this, [this] {
        // The crop's top left is the origin of the mapping and its size sets the widget's size, so
        // a new crop both resizes the canvas and shifts the overlays.
        updateGeometryForZoom();
        placeOverlays();
        updateBendLabel();
        update();
    });
    connect(&state_, &AnnotationEditingState::toolChanged, this, [this] {
        // A tool letter, Escape or a right click with the button held ends the drag: a shape or
        // blur rectangle half drawn with the tool that was left is dropped (it would otherwise
        // stay on screen, and keep the arrow handles away, until the next drawing), and a move
        // already made keeps its step. The new tool does not take over the rest of the drag.
        abandonDrag();
        // abandonDrag() lets the cursor go only when a handle was held; a handle merely hovered
        // under the old tool is dropped here.
        releaseCursor();
        update();
    });
    // Undo during a held move first closes the move's step, so undo takes back the whole move
    // and the rest of the drag does not change the document without a step.
    connect(&document_, &AnnotationDocument::historyAboutToChange, this, [this] {
        // A shape or blur rectangle being drawn has opened no step, so an undo leaves that drag
        // going.
        if (gesture_.isOpen())
            abandonDrag();
    });
    connect(&state_, &AnnotationEditingState::selectedIDChanged, this, [this] {
        // The hover belonged to the arrow selected before; the next mouse move looks for the
        // handles of the new one.
        releaseCursor();
        update();
    });
    // These changes need a repaint and nothing else; qOverload<>() picks the update() without
    // arguments among its overloads.
    for (const auto signal : {&AnnotationEditingState::cropDraftChanged, &AnnotationEditingState::editingTextIDChanged,
                              &AnnotationEditingState::colorChanged})
        connect(&state_, signal, this, qOverload<>(&QWidget::update));

    // The document may already hold a crop or redactions, so size and preview are set up once
    // without waiting for a signal.
    updateGeometryForZoom();
    refreshPixelatedPreview();
}

AnnotationEditCanvas::~AnnotationEditCanvas()
{
    // The document and the editing state may already be gone (their owner can make them before
    // the canvas, and so destroy them first): only the widget's own cursor is let go.
    if (cursorOwned_)
        unsetCursor();
}

void AnnotationEditCanvas::setImage(const QImage& image)
{
    // Copies of a QImage that share their pixels have the same cache key, so setting the same
    // image again does not rebuild the preview.
    if (image.cacheKey() == image_.cacheKey())
        return;
    image_ = image;
    refreshPixelatedPreview();
    update();
}

// MARK: Zoom and mapping

void AnnotationEditCanvas::setCanvasZoom(double zoom)
{
    // NaN is unequal to itself: without the second test, setting NaN twice would count as a change
    // each time and emit canvasZoomChanged() again.
    if (zoom == canvasZoom_ || (std::isnan(zoom) && std::isnan(canvasZoom_)))
        return;
    canvasZoom_ = zoom;
    updateGeometryForZoom();
    placeOverlays();
    updateBendLabel();
    update();
    emit canvasZoomChanged();
}

qreal AnnotationEditCanvas::zoom() const
{
    // canvasZoom_ keeps the value as it was given; it is clamped at each reading, so geometry,
    // handle reach and painting all use the clamped zoom.
    return CanvasMapping::clampedZoom(canvasZoom_);
}

CanvasMapping AnnotationEditCanvas::mapping() const
{
    // The origin is the top left of what is visible, so the mapping has to be made anew after a
    // change of crop as well as of zoom.
    return {zoom(), visibleRect().topLeft()};
}

QRectF AnnotationEditCanvas::visibleRect() const
{
    if (const auto& crop = document_.cropRect())
        return *crop;
    return QRectF(QPointF(0, 0), size_);
}

QPointF AnnotationEditCanvas::mapFromDocument(QPointF point) const
{
    return mapping().toView(point);
}

QPointF AnnotationEditCanvas::mapToDocument(QPointF widgetPoint) const
{
    return mapping().toCanvas(widgetPoint);
}

QSize AnnotationEditCanvas::sizeHint() const
{
    // The small allowance absorbs floating-point excess: a scaled width of 100.0000001 gives 100
    // rather than 101, while 100.2 still rounds up to 101. An empty rectangle gives 1 by 1.
    const QSizeF scaled = visibleRect().size() * zoom();
    return QSize(std::max(1, static_cast<int>(std::ceil(scaled.width() - 1e-6))),
                 std::max(1, static_cast<int>(std::ceil(scaled.height() - 1e-6))));
}

void AnnotationEditCanvas::updateGeometryForZoom()
{
    // A zoomable container lays its content out itself, at the same size (give or take the
    // rounding); alone, the canvas sizes itself.
    updateGeometry();
    resize(sizeHint());
}

// MARK: Overlays

void AnnotationEditCanvas::setOverlayFactory(OverlayFactory factory)
{
    // An empty factory is passed on as empty. Wrapped in the lambda it would look like one that is
    // set, and would fail only when called.
    if (factory)
        overlays_.setFactory([this, factory = std::move(factory)](const QUuid& id) { return factory(*this, id); });
    else
        overlays_.setFactory({});
    syncOverlays();
}

QWidget* AnnotationEditCanvas::overlay(const QUuid& itemID) const
{
    return overlays_.overlay(itemID);
}

QWidget* AnnotationEditCanvas::bendHandleLabel() const
{
    return bendLabel_;
}

void AnnotationEditCanvas::syncOverlays()
{
    if (!overlays_.sync())
        return;
    // Qt stacks a newly made child above its older siblings, so the label is raised again to stay
    // over new overlays.
    bendLabel_->raise();
    placeOverlays();
}

void AnnotationEditCanvas::placeOverlays()
{
    overlays_.place(mapping());
}

bool AnnotationEditCanvas::eventFilter(QObject* watched, QEvent* event)
{
    // Overlays are placed by the canvas, so one that changes its size is placed again. The parent
    // test leaves out widgets nested inside an overlay.
    if (event->type() == QEvent::Resize && watched->parent() == this)
        placeOverlays();
    // The pointer moving from a handle onto a text or sticker leaves no leave event here: the
    // hover, its label and the hand cursor (which the overlay would inherit) go now.
    if (event->type() == QEvent::Enter && watched->parent() == this && !handleDrag_)
        releaseCursor();
    // The base class returns false, so the filter only watches and the overlay still receives its
    // events.
    return QWidget::eventFilter(watched, event);
}

// MARK: Text editing and tool

void AnnotationEditCanvas::endTextEditing()
{
    TextEditingSession::finish(document_, state_);
}

void AnnotationEditCanvas::returnToSelectTool()
{
    endTextEditing();
    // A drag in progress is not ended here but by the toolChanged handler.
    state_.setTool(AnnotationEditTool::select);
}

// MARK: Events

bool AnnotationEditCanvas::event(QEvent* event)
{
    // Qt hands this event down from the window to its visible children, so editing ends even when
    // an overlay, not the canvas, has the focus. The base class passes it further down.
    if (event->type() == QEvent::WindowDeactivate)
        endTextEditing();
    return QWidget::event(event);
}

void AnnotationEditCanvas::hideEvent(QHideEvent* event)
{
    // A hidden canvas gets no release: the drag ends here.
    abandonDrag();
    releaseCursor();
    QWidget::hideEvent(event);
}

void AnnotationEditCanvas::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        returnToSelectTool();
        event->accept();
        return;
    }
    // The base class ignores keys it has no use for, so they travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

void AnnotationEditCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        returnToSelectTool();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A left press while a drag is still open means its release was lost: that drag ends first.
    abandonDrag();
    // Cleared after abandonDrag(), which sets it when an old drag was still open; otherwise the
    // moves of the new drag would be swallowed.
    dragAbandoned_ = false;
    const QPointF location = mapToDocument(event->position());
    drag_ = Drag{location, location, event->modifiers()};
    // The press itself is the first change, with start and current equal, so a handle is grabbed
    // or an item selected before the pointer moves.
    onChanged(*drag_);
    event->accept();
}

void AnnotationEditCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        // The button is up although no release came (it went to another window, or was lost):
        // the drag ends rather than go on with the plain hover.
        abandonDrag();
        dragAbandoned_ = false;
    } else if (dragAbandoned_) {
        // The button is still down after the drag was abandoned: its moves neither draw nor hover
        // until it is released.
        event->accept();
        return;
    }
    const QPointF location = mapToDocument(event->position());
    if (drag_) {
        drag_->current = location;
        drag_->modifiers = event->modifiers();
        onChanged(*drag_);
        event->accept();
        return;
    }
    if (handleDrag_)
        return;
    const auto hit = arrowHandleHit(location);
    setHovered(hit ? std::optional(hit->handle) : std::nullopt);
}

void AnnotationEditCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // This release belongs to a drag that has already ended, so it only clears the flag and
    // onEnded() does not run.
    if (event->button() == Qt::LeftButton && dragAbandoned_) {
        dragAbandoned_ = false;
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton || !drag_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A release away from the last move is one more change first, so the end acts where the
    // pointer let go.
    const QPointF location = mapToDocument(event->position());
    if (location != drag_->current) {
        drag_->current = location;
        drag_->modifiers = event->modifiers();
        onChanged(*drag_);
    }
    const Drag ended = *drag_;
    // Emptied before onEnded(), which works on the copy: should a handler it sets off call
    // abandonDrag(), no finished drag is marked as abandoned.
    drag_.reset();
    onEnded(ended);
    event->accept();
}

void AnnotationEditCanvas::leaveEvent(QEvent* event)
{
    // A held handle keeps its closed hand while the pointer is outside the canvas.
    if (!handleDrag_)
        releaseCursor();
    QWidget::leaveEvent(event);
}

// MARK: Drags

void AnnotationEditCanvas::onChanged(const Drag& drag)
{
    endTextEditing();
    const AnnotationEditTool tool = state_.tool();
    switch (tool) {
    case AnnotationEditTool::select:
        handleSelectDrag(drag);
        return;
    case AnnotationEditTool::blur:
        // Choosing the blur tool builds no preview by itself. With no redactions yet, the first
        // blur drag does so here.
        if (!painter_.hasPixelatedPreview())
            refreshPixelatedPreview();
        break;
    case AnnotationEditTool::arrow:
    case AnnotationEditTool::rectangle:
    case AnnotationEditTool::ellipse:
    case AnnotationEditTool::highlighter:
        // A handle of the selected arrow wins over a new shape: once it is grabbed, the whole drag
        // edits that arrow and no draft is begun.
        if (handleArrowHandleDrag(drag))
            return;
        break;
    default:
        break;
    }
    if (drafts_.change(tool, drag.start, drag.current, drag.modifiers.testFlag(Qt::AltModifier), visibleRect()))
        update();
}

void AnnotationEditCanvas::onEnded(const Drag& drag)
{
    // Tested before the tool, because a handle can be held under the arrow tool as well as under
    // select.
    if (handleDrag_) {
        finishHandleDrag(drag.current);
        return;
    }
    if (state_.tool() == AnnotationEditTool::select) {
        closeGesture();
        moveBase_.reset();
        return;
    }
    if (drafts_.end(state_.tool(), drag.current))
        update();
}

// Ends whatever is in progress without its finishing step: a draft is dropped, while changes
// already made to the document stay, closed as one step. With nothing in progress it returns at
// once, so callers need not check first.
void AnnotationEditCanvas::abandonDrag()
{
    if (!drag_ && !gesture_.isOpen() && !handleDrag_ && !moveBase_ && drafts_.isEmpty())
        return;
    // Set only if a mouse drag was open, since only then are there moves and a release left to
    // swallow.
    if (drag_)
        dragAbandoned_ = true;
    drag_.reset();
    // The step's state and the held handle are copied first, because the code below clears both
    // and still needs them to decide on the bend.
    const bool opened = gesture_.isOpen();
    const std::optional<ArrowHandleDrag> handleDrag = handleDrag_;
    handleDrag_.reset();
    moveBase_.reset();
    drafts_.clear();
    closeGesture();
    if (handleDrag) {
        emphasis_->animate();
        // A handle pressed but never moved has opened no step, so no bend is recorded for it.
        if (opened && handleDrag->handle == ArrowHandle::bend)
            drafts_.recordBendIfCurved(handleDrag->id);
        releaseCursor();
        updateBendLabel();
    }
    update();
}

void AnnotationEditCanvas::handleSelectDrag(const Drag& drag)
{
    if (handleArrowHandleDrag(drag))
        return;
    if (!moveBase_) {
        // Tests the point of the press, not the current one, so a drag begun on empty ground does
        // not pick up items it passes over.
        const auto hit = hitTest(drag.start);
        if (!hit) {
            state_.setSelectedID(std::nullopt);
            return;
        }
        state_.setSelectedID(hit->first);
        // Kept for the whole drag; while it is set, later changes skip the hit test and move the
        // same item.
        moveBase_ = hit->second;
    }
    // A click without movement selects but opens no step, so it adds nothing to undo.
    if (drag.isStill())
        return;
    openGesture();
    // The whole translation is added to the base each time, so rounding does not build up over
    // many moves: a base of (10, 10) and a translation of (8, 3) give (18, 13), however many moves
    // it took.
    if (const auto& selected = state_.selectedID())
        document_.move(*selected, *moveBase_ + drag.translation());
}

void AnnotationEditCanvas::openGesture()
{
    // Runs at each moving change, so the gesture passed in may already be open.
    document_.beginContinuousEdit(gesture_);
}

void AnnotationEditCanvas::closeGesture()
{
    // A plain click gets here without an open step, and then nothing is closed.
    if (gesture_.isOpen())
        document_.endContinuousEdit(gesture_);
}

// MARK: Arrow handles

bool AnnotationEditCanvas::handlesArrows() const
{
    const AnnotationEditTool tool = state_.tool();
    return tool == AnnotationEditTool::select || tool == AnnotationEditTool::arrow;
}

std::optional<AnnotationItem> AnnotationEditCanvas::handledArrow() const
{
    // Painting, hit tests and the bend label all take the arrow from here, so they agree on
    // whether there are handles at all.
    const auto& selected = state_.selectedID();
    return ArrowHandleGesture::handledArrow(handlesArrows(), drafts_.draft().has_value(),
                                            selected ? document_.item(*selected) : std::nullopt);
}

ArrowHandleReach AnnotationEditCanvas::handleReach() const
{
    // Divided by the zoom so that the reach stays the same on screen: at zoom 2 it is 5.5 document
    // units and the bend zone 3, at zoom 0.5 they are 22 and 12.
    return {handleSlopPoints / zoom(), bendZonePoints / zoom()};
}

std::optional<ArrowHandle> AnnotationEditCanvas::highlightedHandle() const
{
    // The held handle comes first, since the hover is not updated during a drag and may be out of
    // date.
    if (handleDrag_)
        return handleDrag_->handle;
    return hoveredHandle_;
}

qreal AnnotationEditCanvas::chord(const AnnotationItem& item)
{
    // An item with fewer than two points has no chord; the test also keeps the at() calls below
    // within range.
    if (item.points.size() < 2)
        return 0;
    return pointDistance(item.points.at(0), item.points.at(1));
}

std::optional<ArrowHandleDrag> AnnotationEditCanvas::arrowHandleHit(QPointF point) const
{
    const auto arrow = handledArrow();
    if (!arrow)
        return std::nullopt;
    return ArrowHandleGesture::hit(*arrow, point, handleReach());
}

// Returns true when the drag belongs to a handle, and the caller then does nothing more with it.
// The first call only grabs the handle; later ones apply the whole translation since the press.
bool AnnotationEditCanvas::handleArrowHandleDrag(const Drag& drag)
{
    if (!handleDrag_) {
        const bool arrowToolWithAlt = state_.tool() == AnnotationEditTool::arrow
                                      && drag.modifiers.testFlag(Qt::AltModifier);
        if (!ArrowHandleGesture::mayStart(handlesArrows(), drafts_.draft().has_value(), moveBase_.has_value(),
                                          arrowToolWithAlt))
            return false;
        // The start of the drag is tested, so a handle the pointer merely passes over later is not
        // grabbed.
        const auto hit = arrowHandleHit(drag.start);
        if (!hit)
            return false;
        handleDrag_ = hit;
        setCursor(Qt::ClosedHandCursor);
        // releaseCursor() and the destructor unset the cursor only when this is set, so a cursor
        // the canvas did not set itself is left alone.
        cursorOwned_ = true;
        updateBendLabel();
        emphasis_->animate();
        update();
        return true;
    }
    if (!drag.isStill()) {
        openGesture();
        applyHandleDrag(*handleDrag_, drag.translation());
    }
    return true;
}

void AnnotationEditCanvas::applyHandleDrag(const ArrowHandleDrag& handleDrag, QPointF translation)
{
    // Looked up afresh at each change; if the arrow has left the document during the drag, nothing
    // is edited.
    const auto arrow = document_.item(handleDrag.id);
    if (!arrow)
        return;
    if (const auto edit = ArrowHandleGesture::edit(handleDrag, arrow->points, translation, handleReach().bendZone))
        ArrowHandleGesture::apply(document_, arrow->id, *edit);
}

void AnnotationEditCanvas::finishHandleDrag(QPointF location)
{
    // Read before closeGesture(), after which the step no longer counts as open and a bend just
    // made would go unrecorded.
    const bool opened = gesture_.isOpen();
    const std::optional<ArrowHandleDrag> ended = handleDrag_;
    closeGesture();
    // Cleared before the hover is worked out: setHovered() does not touch the cursor while a
    // handle is held, and the closed hand would stay.
    handleDrag_.reset();
    emphasis_->animate();
    if (opened && ended && ended->handle == ArrowHandle::bend)
        drafts_.recordBendIfCurved(ended->id);
    // No mouse move need follow the release, so the hover is found from the release point: an open
    // hand over a handle, otherwise the cursor is let go.
    const auto hit = arrowHandleHit(location);
    setHovered(hit ? std::optional(hit->handle) : std::nullopt);
    updateBendLabel();
    update();
}

void AnnotationEditCanvas::setHovered(std::optional<ArrowHandle> handle)
{
    if (!handle) {
        releaseCursor();
        return;
    }
    // Mouse moves within the same handle come through here again and again; only a change of
    // handle updates the label and starts the animation.
    if (hoveredHandle_ != handle) {
        hoveredHandle_ = handle;
        updateBendLabel();
        emphasis_->animate();
    }
    if (!handleDrag_)
        setCursor(Qt::OpenHandCursor);
    cursorOwned_ = true;
}

void AnnotationEditCanvas::releaseCursor()
{
    // Ends the hover along with the cursor. It is reset before updateBendLabel(), which would
    // otherwise still find the bend handle hovered.
    if (hoveredHandle_) {
        hoveredHandle_.reset();
        updateBendLabel();
        emphasis_->animate();
    }
    if (cursorOwned_) {
        unsetCursor();
        cursorOwned_ = false;
    }
}

// Gives the id and the point a move starts from: an item's first point or a redaction's top left.
// Items come before redactions, and redactions are walked from the last to the first, so of two
// that overlap the later one is hit. A hit item must have at least one point.
std::optional<std::pair<QUuid, QPointF>> AnnotationEditCanvas::hitTest(QPointF point) const
{
    if (const AnnotationItem* item = topmostDrawnItemAt(document_.items(), point))
        return std::pair(item->id, item->points.constFirst());
    const QList<RedactionRect>& redactions = document_.redactions();
    for (auto it = redactions.crbegin(); it != redactions.crend(); ++it) {
        if (it->rect.contains(point))
            return std::pair(it->id, it->rect.topLeft());
    }
    return std::nullopt;
}

void AnnotationEditCanvas::refreshPixelatedPreview()
{
    // The blur tool counts too, so that the first rectangle has a preview while it is still a
    // draft and the document's list is empty.
    const bool wanted = !document_.redactions().isEmpty() || state_.tool() == AnnotationEditTool::blur;
    painter_.refreshPixelatedPreview(image_, size_, wanted);
}

// MARK: Bend label

void AnnotationEditCanvas::updateBendLabel()
{
    const auto arrow = handledArrow();
    const auto position = arrow ? AnnotationCurve::position(ArrowHandle::bend, arrow->points) : std::nullopt;
    // A position exists only when there is an arrow, so both may be dereferenced once this is
    // true. While a handle is held the label stays hidden.
    const bool shown = hoveredHandle_ == ArrowHandle::bend && !handleDrag_ && position;
    if (shown)
        bendLabel_->placeBy(*position, EditCanvasPainter::bendHalfDiagonal(chord(*arrow), 1, zoom()), mapping(),
                            visibleRect());
    bendLabel_->setShown(shown);
}

void AnnotationEditCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const EditCanvasScene scene{document_,
                                state_,
                                image_,
                                size_,
                                zoom(),
                                visibleRect(),
                                drafts_.draft(),
                                drafts_.redactionDraft(),
                                handledArrow(),
                                handleDrag_ ? std::optional(handleDrag_->handle) : std::nullopt,
                                emphasis_->values()};
    // event->rect() is the bounding box of the region to repaint, so after updateHandles() the
    // painter is given one box around all the handle squares.
    painter_.paint(painter, event->rect(), scene);
}

void AnnotationEditCanvas::updateHandles()
{
    const auto arrow = handledArrow();
    // Without an arrow there are no positions to go by, yet handles drawn earlier may have to
    // disappear, so the whole canvas is repainted.
    if (!arrow) {
        update();
        return;
    }
    // The largest handle with its halo and rim, in screen pixels, plus antialiasing.
    constexpr int reach = 18;
    // Repaints a square around each handle instead of the whole canvas at each change of the
    // emphasis: a handle at (100, 60) in the widget gives the square from (82, 42), 36 pixels a
    // side.
    QRegion region;
    for (const ArrowHandle handle : allArrowHandles) {
        if (const auto position = AnnotationCurve::position(handle, arrow->points))
            region += QRect(mapFromDocument(*position).toPoint() - QPoint(reach, reach), QSize(2 * reach, 2 * reach));
    }
    update(region);
}

} // namespace vantrel

#include "moc_AnnotationEditCanvas.cpp"
