#include "annotation/markup/AnnotationEditCanvas.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/MovableSticker.h"
#include "annotation/markup/MovableText.h"
#include "annotation/markup/TextEditingSession.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationFlattening.h"
#include "annotation/model/AnnotationItemDefaults.h"
#include "annotation/model/AnnotationRendering.h"
#include "annotation/model/ArrowHandleGesture.h"
#include "app/widgets/ReducedMotion.h"
#include "ui/theme/EditorTheme.h"

#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

constexpr qreal minimumZoom = 0.05;
constexpr qreal maximumZoom = 8;
constexpr qreal minimumCropSide = 8;
// The handles' hit reach and the bend's straightening zone at most, in screen points.
constexpr qreal handleSlopPoints = 11;
constexpr qreal bendZonePoints = 6;

qreal distance(QPointF a, QPointF b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

QRectF spanned(QPointF a, QPointF b)
{
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor white(qreal opacity)
{
    return withOpacity(Qt::white, opacity);
}

// A pen `width` canvas units wide dashed in canvas units.
QPen dashedPen(const QColor& color, qreal width, std::initializer_list<qreal> dashes)
{
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    QList<qreal> pattern;
    for (const qreal dash : dashes)
        pattern.append(dash / width);
    pen.setDashPattern(pattern);
    return pen;
}

QPen solidPen(const QColor& color, qreal width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Where a vector item can leave ink: its points' bounds grown past the widest stroke (a
// highlighter's 4 × width) and the arrow head's reach. A width that is not a number reaches 64.
QRectF inkBounds(const AnnotationItem& item)
{
    const qreal width = std::isfinite(item.lineWidth) ? std::max<qreal>(item.lineWidth, 0) : 64;
    const qreal reach = std::max({AnnotationDrawing::highlighterWidth(width), AnnotationDrawing::arrowHeadLength(width),
                                  width})
                        + 2;
    return item.boundingRect().adjusted(-reach, -reach, reach, reach);
}

// The bend diamond's half-diagonal: min(max(chord / 4, 1), b / z), b going from 7.5 at rest to
// 10.125 highlighted with the emphasis.
qreal bendHalfDiagonal(qreal chord, qreal emphasis, qreal z)
{
    return std::min(std::max(chord * 0.25, 1.0), (7.5 + 2.625 * emphasis) / z);
}

} // namespace

// The "Drag to bend" label: a child sized in screen pixels (its scale is 1 / z by construction),
// fading in and out, transparent to the pointer.
class AnnotationEditCanvas::BendLabel final : public QWidget {
public:
    explicit BendLabel(QWidget* parent) : QWidget(parent)
    {
        //: Arrow bend handle label
        text_ = AnnotationEditCanvas::tr("Drag to bend");
        setObjectName(QStringLiteral("bendHandleLabel"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        font_.setPixelSize(11);
        font_.setWeight(QFont::Medium);
        const QFontMetricsF metrics(font_);
        resize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 16)),
               static_cast<int>(std::ceil(metrics.height() + 8)));
        fade_.setEasingCurve(EditorTheme::fadeMotion().easingCurve());
        fade_.setDuration(static_cast<int>(EditorTheme::fadeMotion().duration * 1000));
        QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            opacity_ = value.toReal();
            update();
        });
        QObject::connect(&fade_, &QVariantAnimation::finished, this, [this] {
            if (!shown_)
                hide();
        });
        hide();
    }

    const QString& text() const { return text_; }
    bool isShown() const { return shown_; }

    void setShown(bool shown)
    {
        if (shown == shown_)
            return;
        shown_ = shown;
        fade_.stop();
        if (shown)
            show();
        if (ReducedMotion::isOn()) {
            opacity_ = shown ? 1 : 0;
            setVisible(shown);
            update();
            return;
        }
        fade_.setStartValue(opacity_);
        fade_.setEndValue(shown ? 1.0 : 0.0);
        fade_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity_);
        const QRectF box = QRectF(rect());
        const qreal radius = box.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(Qt::black, 0.82));
        painter.drawRoundedRect(box, radius, radius);
        const QRectF rim = box.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(white(0.16), 1));
        painter.drawRoundedRect(rim, rim.height() / 2, rim.height() / 2);
        painter.setFont(font_);
        painter.setPen(white(0.92));
        painter.drawText(box, Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QFont font_;
    bool shown_ = false;
    qreal opacity_ = 0;
    QVariantAnimation fade_;
};

AnnotationEditCanvas::AnnotationEditCanvas(const QImage& image, QSizeF size, AnnotationDocument& document,
                                           AnnotationEditingState& state, QWidget* parent)
    : QWidget(parent), image_(image), size_(size), document_(document), state_(state)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    bendLabel_ = new BendLabel(this);
    emphasisAnimation_ = new QVariantAnimation(this);
    emphasisAnimation_->setEasingCurve(EditorTheme::fadeMotion().easingCurve());
    emphasisAnimation_->setDuration(static_cast<int>(EditorTheme::fadeMotion().duration * 1000));
    emphasisAnimation_->setStartValue(0.0);
    emphasisAnimation_->setEndValue(1.0);
    connect(emphasisAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        const auto highlighted = highlightedHandle();
        for (const ArrowHandle handle : allArrowHandles) {
            const auto i = static_cast<std::size_t>(handle);
            emphasis_[i] = emphasisFrom_[i] + ((highlighted == handle ? 1.0 : 0.0) - emphasisFrom_[i]) * t;
        }
        updateHandles();
    });
    overlayFactory_ = [](AnnotationEditCanvas& canvas, const QUuid& id) -> QWidget* {
        const auto item = canvas.document().item(id);
        if (item && item->kind == AnnotationKind::text)
            return new MovableText(canvas.document(), id, canvas.editingState(), &canvas);
        if (item && item->kind == AnnotationKind::sticker)
            return new MovableSticker(canvas.document(), id, canvas.editingState(), &canvas);
        return nullptr;
    };
    hadRedactions_ = !document_.redactions().isEmpty();

    connect(&document_, &AnnotationDocument::itemsChanged, this, [this] {
        rasters_.retain([this](const QUuid& id) { return document_.item(id).has_value(); });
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
        releaseCursor();
        update();
    });
    // Undo during a held move first closes the move's step, so undo takes back the whole move
    // and the rest of the drag does not change the document without a step.
    connect(&document_, &AnnotationDocument::historyAboutToChange, this, [this] {
        if (gesture_.isOpen())
            abandonDrag();
    });
    connect(&state_, &AnnotationEditingState::selectedIDChanged, this, [this] {
        releaseCursor();
        update();
    });
    for (const auto signal : {&AnnotationEditingState::cropDraftChanged, &AnnotationEditingState::editingTextIDChanged,
                              &AnnotationEditingState::colorChanged})
        connect(&state_, signal, this, qOverload<>(&QWidget::update));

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
    if (image.cacheKey() == image_.cacheKey())
        return;
    image_ = image;
    refreshPixelatedPreview();
    update();
}

// MARK: Zoom and mapping

void AnnotationEditCanvas::setCanvasZoom(double zoom)
{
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
    if (!std::isfinite(canvasZoom_))
        return 1;
    return std::clamp<qreal>(canvasZoom_, minimumZoom, maximumZoom);
}

QRectF AnnotationEditCanvas::visibleRect() const
{
    if (const auto& crop = document_.cropRect())
        return *crop;
    return QRectF(QPointF(0, 0), size_);
}

QPointF AnnotationEditCanvas::mapFromDocument(QPointF point) const
{
    return (point - visibleRect().topLeft()) * zoom();
}

QPointF AnnotationEditCanvas::mapToDocument(QPointF widgetPoint) const
{
    return widgetPoint / zoom() + visibleRect().topLeft();
}

QSize AnnotationEditCanvas::sizeHint() const
{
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
    overlayFactory_ = std::move(factory);
    for (const QPointer<QWidget>& overlay : std::as_const(overlays_))
        dropOverlay(overlay);
    overlays_.clear();
    syncOverlays();
}

QWidget* AnnotationEditCanvas::overlay(const QUuid& itemID) const
{
    return overlays_.value(itemID).data();
}

QWidget* AnnotationEditCanvas::bendHandleLabel() const
{
    return bendLabel_;
}

void AnnotationEditCanvas::syncOverlays()
{
    if (!overlayFactory_)
        return;
    QHash<QUuid, QPointer<QWidget>> kept;
    QList<QWidget*> order;
    for (const AnnotationItem& item : document_.items()) {
        if (item.kind != AnnotationKind::text && item.kind != AnnotationKind::sticker)
            continue;
        QPointer<QWidget> overlay = overlays_.take(item.id);
        if (!overlay) {
            overlay = overlayFactory_(*this, item.id);
            if (!overlay)
                continue;
            overlay->setParent(this);
            overlay->installEventFilter(this);
            overlay->show();
        }
        kept.insert(item.id, overlay);
        order.append(overlay);
    }
    for (const QPointer<QWidget>& gone : std::as_const(overlays_))
        dropOverlay(gone);
    overlays_ = std::move(kept);
    for (QWidget* overlay : std::as_const(order))
        overlay->raise();
    bendLabel_->raise();
    placeOverlays();
}

void AnnotationEditCanvas::dropOverlay(QWidget* overlay)
{
    // Later: the item may have left during one of the overlay's own events.
    if (!overlay)
        return;
    overlay->hide();
    overlay->deleteLater();
}

void AnnotationEditCanvas::placeOverlays()
{
    const CanvasMapping mapping{zoom(), visibleRect().topLeft()};
    for (auto it = overlays_.cbegin(); it != overlays_.cend(); ++it) {
        QWidget* overlay = it.value();
        // The text and sticker overlays size and centre themselves from the mapping.
        if (auto* movable = qobject_cast<MovableOverlay*>(overlay)) {
            movable->setMapping(mapping);
            continue;
        }
        const auto item = document_.item(it.key());
        if (!overlay || !item || item->points.isEmpty())
            continue;
        const QPointF centre = mapFromDocument(item->points.constFirst());
        const QPoint topLeft = (centre - QPointF(overlay->width(), overlay->height()) / 2).toPoint();
        if (overlay->pos() != topLeft)
            overlay->move(topLeft);
    }
}

bool AnnotationEditCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched->parent() == this)
        placeOverlays();
    // The pointer moving from a handle onto a text or sticker leaves no leave event here: the
    // hover, its label and the hand cursor (which the overlay would inherit) go now.
    if (event->type() == QEvent::Enter && watched->parent() == this && !handleDrag_)
        releaseCursor();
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
    state_.setTool(AnnotationEditTool::select);
}

// MARK: Events

bool AnnotationEditCanvas::event(QEvent* event)
{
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
    dragAbandoned_ = false;
    const QPointF location = mapToDocument(event->position());
    drag_ = Drag{location, location, event->modifiers()};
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
    drag_.reset();
    onEnded(ended);
    event->accept();
}

void AnnotationEditCanvas::leaveEvent(QEvent* event)
{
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
    case AnnotationEditTool::text:
    case AnnotationEditTool::badge:
    case AnnotationEditTool::emoji:
        return;
    case AnnotationEditTool::pen:
        if (!draft_)
            draft_ = AnnotationItemDefaults::drawn(AnnotationKind::pen, {drag.start}, itemStyle());
        draft_->points.append(drag.current);
        update();
        return;
    case AnnotationEditTool::blur:
        if (!pixelatedPreview_)
            refreshPixelatedPreview();
        redactionDraft_ = spanned(drag.start, drag.current);
        update();
        return;
    case AnnotationEditTool::crop: {
        // A click, a purely horizontal or vertical drag, or one outside the visible part spans
        // nothing, and nothing is no crop.
        const QRectF crop = spanned(drag.start, drag.current).intersected(visibleRect());
        state_.setCropDraft(crop.isEmpty() ? std::nullopt : std::optional(crop));
        return;
    }
    case AnnotationEditTool::arrow:
    case AnnotationEditTool::rectangle:
    case AnnotationEditTool::ellipse:
    case AnnotationEditTool::highlighter: {
        if (handleArrowHandleDrag(drag))
            return;
        const AnnotationKind kind = *AnnotationEditTools::drawnKind(tool);
        const QList<QPointF> points = AnnotationItemDefaults::draftPoints(kind, drag.start, drag.current,
                                                                          drag.modifiers.testFlag(Qt::AltModifier));
        if (!draft_)
            draft_ = AnnotationItemDefaults::drawn(kind, points, itemStyle());
        else
            draft_->points = points;
        update();
        return;
    }
    }
}

AnnotationItemStyle AnnotationEditCanvas::itemStyle() const
{
    return {state_.color(), state_.lineWidth(), state_.lineStyle(), state_.fontFamily(), state_.fontWeight()};
}

void AnnotationEditCanvas::onEnded(const Drag& drag)
{
    if (handleDrag_) {
        finishHandleDrag(drag.current);
        return;
    }
    const QPointF location = drag.current;
    switch (state_.tool()) {
    case AnnotationEditTool::select:
        closeGesture();
        moveBase_.reset();
        return;
    case AnnotationEditTool::text: {
        const AnnotationItem item = AnnotationItemDefaults::text(location, itemStyle());
        document_.add(item);
        state_.setSelectedID(item.id);
        state_.setEditingTextID(item.id);
        state_.setTool(AnnotationEditTool::select);
        return;
    }
    case AnnotationEditTool::badge: {
        const AnnotationItem item = AnnotationItemDefaults::badge(location, document_.nextBadgeNumber(), itemStyle());
        document_.add(item);
        state_.setSelectedID(item.id);
        return;
    }
    case AnnotationEditTool::emoji: {
        if (state_.emoji().isEmpty())
            return;
        const AnnotationItem item = AnnotationItemDefaults::emoji(location, state_.emoji(), itemStyle());
        document_.add(item);
        state_.setSelectedID(item.id);
        return;
    }
    case AnnotationEditTool::blur:
        if (redactionDraft_) {
            const QRectF rect = *redactionDraft_;
            redactionDraft_.reset();
            document_.addRedaction(rect);
        }
        update();
        return;
    case AnnotationEditTool::crop:
        if (const auto& crop = state_.cropDraft();
            crop && (crop->width() < minimumCropSide || crop->height() < minimumCropSide))
            state_.setCropDraft(std::nullopt);
        return;
    case AnnotationEditTool::arrow:
    case AnnotationEditTool::rectangle:
    case AnnotationEditTool::ellipse:
    case AnnotationEditTool::pen:
    case AnnotationEditTool::highlighter: {
        std::optional<AnnotationItem> draft = std::move(draft_);
        draft_.reset();
        if (draft && draft->isMeaningful()) {
            document_.add(*draft);
            if (draft->kind == AnnotationKind::arrow) {
                state_.setSelectedID(draft->id);
                recordBendIfCurved(draft->id);
            }
        }
        update();
        return;
    }
    }
}

void AnnotationEditCanvas::abandonDrag()
{
    if (!drag_ && !gesture_.isOpen() && !handleDrag_ && !moveBase_ && !draft_ && !redactionDraft_)
        return;
    if (drag_)
        dragAbandoned_ = true;
    drag_.reset();
    const bool opened = gesture_.isOpen();
    const std::optional<ArrowHandleDrag> handleDrag = handleDrag_;
    handleDrag_.reset();
    moveBase_.reset();
    draft_.reset();
    redactionDraft_.reset();
    closeGesture();
    if (handleDrag) {
        animateEmphasis();
        if (opened && handleDrag->handle == ArrowHandle::bend)
            recordBendIfCurved(handleDrag->id);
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
        const auto hit = hitTest(drag.start);
        if (!hit) {
            state_.setSelectedID(std::nullopt);
            return;
        }
        state_.setSelectedID(hit->first);
        moveBase_ = hit->second;
    }
    if (drag.isStill())
        return;
    openGesture();
    if (const auto& selected = state_.selectedID())
        document_.move(*selected, *moveBase_ + drag.translation());
}

void AnnotationEditCanvas::openGesture()
{
    document_.beginContinuousEdit(gesture_);
}

void AnnotationEditCanvas::closeGesture()
{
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
    const auto& selected = state_.selectedID();
    return ArrowHandleGesture::handledArrow(handlesArrows(), draft_.has_value(),
                                            selected ? document_.item(*selected) : std::nullopt);
}

ArrowHandleReach AnnotationEditCanvas::handleReach() const
{
    return {handleSlopPoints / zoom(), bendZonePoints / zoom()};
}

std::optional<ArrowHandle> AnnotationEditCanvas::highlightedHandle() const
{
    if (handleDrag_)
        return handleDrag_->handle;
    return hoveredHandle_;
}

qreal AnnotationEditCanvas::chord(const AnnotationItem& item)
{
    if (item.points.size() < 2)
        return 0;
    return distance(item.points.at(0), item.points.at(1));
}

qreal AnnotationEditCanvas::handleRadius(qreal chord, qreal n) const
{
    return std::min(std::max(chord / 4, 1.0), n / zoom());
}

std::optional<ArrowHandleDrag> AnnotationEditCanvas::arrowHandleHit(QPointF point) const
{
    const auto arrow = handledArrow();
    if (!arrow)
        return std::nullopt;
    return ArrowHandleGesture::hit(*arrow, point, handleReach());
}

bool AnnotationEditCanvas::handleArrowHandleDrag(const Drag& drag)
{
    if (!handleDrag_) {
        const bool arrowToolWithAlt = state_.tool() == AnnotationEditTool::arrow
                                      && drag.modifiers.testFlag(Qt::AltModifier);
        if (!ArrowHandleGesture::mayStart(handlesArrows(), draft_.has_value(), moveBase_.has_value(), arrowToolWithAlt))
            return false;
        const auto hit = arrowHandleHit(drag.start);
        if (!hit)
            return false;
        handleDrag_ = hit;
        setCursor(Qt::ClosedHandCursor);
        cursorOwned_ = true;
        updateBendLabel();
        animateEmphasis();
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
    const auto arrow = document_.item(handleDrag.id);
    if (!arrow)
        return;
    if (const auto edit = ArrowHandleGesture::edit(handleDrag, arrow->points, translation, handleReach().bendZone))
        ArrowHandleGesture::apply(document_, arrow->id, *edit);
}

void AnnotationEditCanvas::finishHandleDrag(QPointF location)
{
    const bool opened = gesture_.isOpen();
    const std::optional<ArrowHandleDrag> ended = handleDrag_;
    closeGesture();
    handleDrag_.reset();
    animateEmphasis();
    if (opened && ended && ended->handle == ArrowHandle::bend)
        recordBendIfCurved(ended->id);
    const auto hit = arrowHandleHit(location);
    setHovered(hit ? std::optional(hit->handle) : std::nullopt);
    updateBendLabel();
    update();
}

void AnnotationEditCanvas::recordBendIfCurved(const QUuid& id)
{
    const auto item = document_.item(id);
    if (!item || !AnnotationCurve::controlPoint(item->points))
        return;
    state_.setArrowBendCount(std::min(state_.arrowBendCount() + 1, AnnotationEditingState::maxArrowBendCount));
}

void AnnotationEditCanvas::setHovered(std::optional<ArrowHandle> handle)
{
    if (!handle) {
        releaseCursor();
        return;
    }
    if (hoveredHandle_ != handle) {
        hoveredHandle_ = handle;
        updateBendLabel();
        animateEmphasis();
    }
    if (!handleDrag_)
        setCursor(Qt::OpenHandCursor);
    cursorOwned_ = true;
}

void AnnotationEditCanvas::releaseCursor()
{
    if (hoveredHandle_) {
        hoveredHandle_.reset();
        updateBendLabel();
        animateEmphasis();
    }
    if (cursorOwned_) {
        unsetCursor();
        cursorOwned_ = false;
    }
}

std::optional<std::pair<QUuid, QPointF>> AnnotationEditCanvas::hitTest(QPointF point) const
{
    const QList<AnnotationItem>& items = document_.items();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (it->kind == AnnotationKind::text || it->kind == AnnotationKind::sticker || it->points.isEmpty())
            continue;
        if (it->boundingRect().contains(point))
            return std::pair(it->id, it->points.constFirst());
    }
    const QList<RedactionRect>& redactions = document_.redactions();
    for (auto it = redactions.crbegin(); it != redactions.crend(); ++it) {
        if (it->rect.contains(point))
            return std::pair(it->id, it->rect.topLeft());
    }
    return std::nullopt;
}

void AnnotationEditCanvas::refreshPixelatedPreview()
{
    const bool wanted = !document_.redactions().isEmpty() || state_.tool() == AnnotationEditTool::blur;
    if (!image_.isNull() && size_.width() > 0 && wanted)
        pixelatedPreview_ = AnnotationBaker::pixelatedPreview(image_, size_);
    else
        pixelatedPreview_.reset();
}

// MARK: Bend label

void AnnotationEditCanvas::updateBendLabel()
{
    const auto arrow = handledArrow();
    const auto position = arrow ? AnnotationCurve::position(ArrowHandle::bend, arrow->points) : std::nullopt;
    const bool shown = hoveredHandle_ == ArrowHandle::bend && !handleDrag_ && position;
    if (shown) {
        const QPointF q = position.value_or(QPointF());
        // Above the handle, or below it when there is no room above, centred on it as far as the
        // visible rectangle allows, 6 screen points from its sides.
        const qreal z = zoom();
        const QRectF v = visibleRect();
        const qreal h = bendHalfDiagonal(chord(*arrow), 1, z);
        const QSizeF label = QSizeF(bendLabel_->size()) / z;
        const qreal margin = 6 / z;
        const qreal gap = 6 / z;
        const qreal low = v.left() + margin + label.width() / 2;
        const qreal high = v.right() - margin - label.width() / 2;
        const qreal centreX = low <= high ? std::clamp(q.x(), low, high) : v.center().x();
        qreal top = q.y() - h - gap - label.height();
        if (top < v.top() + margin)
            top = q.y() + h + gap;
        const QPointF topLeft = mapFromDocument(QPointF(centreX - label.width() / 2, top));
        bendLabel_->move(topLeft.toPoint());
        bendLabel_->raise();
    }
    bendLabel_->setShown(shown);
}

// MARK: Drawing

void AnnotationEditCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal z = zoom();
    const QRectF v = visibleRect();
    painter.scale(z, z);
    painter.translate(-v.topLeft());
    // The exposed part, in document units: the one part worth drawing.
    const QRectF exposed = painter.transform().inverted().mapRect(QRectF(event->rect())).intersected(v);
    painter.setClipRect(exposed);

    if (!image_.isNull() && !size_.isEmpty()) {
        // Only the exposed part of the image, so a high zoom resamples a small source.
        const qreal sx = image_.width() / size_.width();
        const qreal sy = image_.height() / size_.height();
        const QRectF target = exposed.intersected(QRectF(QPointF(0, 0), size_));
        if (!target.isEmpty()) {
            const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, image_, source);
            painter.restore();
        }
    }
    drawRedactions(painter);
    for (const AnnotationItem& item : document_.items()) {
        if (item.kind != AnnotationKind::text && item.kind != AnnotationKind::sticker)
            drawItem(painter, item, exposed);
    }
    if (draft_)
        drawAnnotationVector(painter, *draft_);
    drawSelection(painter);
    drawDrafts(painter);
    drawTextsAndStickers(painter, exposed);
}

void AnnotationEditCanvas::drawRedactions(QPainter& painter) const
{
    QList<QRectF> rects;
    for (const RedactionRect& redaction : document_.redactions())
        rects.append(redaction.rect);
    if (redactionDraft_)
        rects.append(*redactionDraft_);
    const QRectF canvas(QPointF(0, 0), size_);
    for (const QRectF& rect : std::as_const(rects)) {
        painter.save();
        painter.setClipRect(rect.normalized(), Qt::IntersectClip);
        if (pixelatedPreview_) {
            // Only the part of the preview under the rectangle is resampled.
            const QRectF target = rect.normalized().intersected(canvas);
            const qreal sx = pixelatedPreview_->width() / size_.width();
            const qreal sy = pixelatedPreview_->height() / size_.height();
            painter.drawImage(target, *pixelatedPreview_,
                              QRectF(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy));
        } else {
            painter.fillRect(rect, AnnotationDrawing::blurPlaceholderColor());
        }
        painter.restore();
    }
}

void AnnotationEditCanvas::drawSelection(QPainter& painter) const
{
    const auto& selected = state_.selectedID();
    if (!selected)
        return;
    std::optional<QRectF> outline;
    const auto item = document_.item(*selected);
    if (item && item->kind != AnnotationKind::text && item->kind != AnnotationKind::sticker) {
        outline = item->boundingRect();
    } else if (!item) {
        for (const RedactionRect& redaction : document_.redactions()) {
            if (redaction.id == *selected) {
                outline = redaction.rect.adjusted(-3, -3, 3, 3);
                break;
            }
        }
    }
    if (!outline)
        return;
    const qreal z = zoom();
    painter.save();
    painter.setBrush(Qt::NoBrush);
    const QPainterPath path = continuousRoundedRect(*outline, 3);
    // Two-tone dashes: dark ones in the gaps of the white ones, so that the outline also
    // shows on white.
    QPen gaps = dashedPen(withOpacity(Qt::black, 0.85), 1 / z, {3, 5});
    gaps.setDashOffset(3 * z); // in pen widths: the dark dashes start where the white ones end
    painter.setPen(gaps);
    painter.drawPath(path);
    painter.setPen(dashedPen(white(0.85), 1 / z, {5, 3}));
    painter.drawPath(path);
    painter.restore();
    if (const auto arrow = handledArrow(); arrow && arrow->id == *selected)
        drawArrowHandles(painter, *arrow);
}

void AnnotationEditCanvas::drawArrowHandles(QPainter& painter, const AnnotationItem& arrow) const
{
    const qreal z = zoom();
    const QPointF p0 = arrow.points.at(0);
    const QPointF p1 = arrow.points.at(1);
    const qreal length = distance(p0, p1);
    const QPointF middle = (p0 + p1) / 2;
    const auto control = AnnotationCurve::controlPoint(arrow.points);
    const QPointF q = control ? 0.25 * p0 + 0.5 * *control + 0.25 * p1 : middle;
    const QColor& accent = EditorTheme::playhead();

    painter.save();
    painter.setBrush(Qt::NoBrush);
    if (handleDrag_ && handleDrag_->handle == ArrowHandle::bend) {
        painter.setPen(dashedPen(white(0.35), 1.5 / z, {3 / z, 3 / z}));
        painter.drawLine(p0, p1);
        const qreal r = handleRadius(length, 6);
        painter.setPen(solidPen(white(0.5), 1.5 / z));
        painter.drawEllipse(middle, r, r);
    }

    // A highlighted handle (emphasis 1) is larger, haloed and rimmed wider; the emphasis eases
    // between the two looks.
    for (const auto& [handle, point] : {std::pair(ArrowHandle::start, p0), std::pair(ArrowHandle::end, p1)}) {
        const qreal e = handleEmphasis(handle);
        const qreal r = handleRadius(length, 5 + 1.75 * e);
        if (e > 0) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(solidPen(white(0.32 * e), 2 / z));
            painter.drawEllipse(point, r + 3 / z, r + 3 / z);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(point, r, r);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(solidPen(accent, (1.5 + 0.5 * e) / z));
        painter.drawEllipse(point, r, r);
    }

    const qreal e = handleEmphasis(ArrowHandle::bend);
    const qreal h = bendHalfDiagonal(length, e, z);
    const qreal resting = control ? 1 : 0.55;
    const qreal opacity = resting + (1 - resting) * e;
    const qreal rim = 1.5 + 0.5 * e;
    if (e > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(solidPen(white(0.32 * e), 2 / z));
        painter.drawPath(arrowBendDiamond(q, h + 3 / z));
    }
    painter.setBrush(withOpacity(accent, opacity));
    painter.setPen(solidPen(white(opacity), rim / z));
    painter.drawPath(arrowBendDiamond(q, h));
    if (z * h >= 6.5) {
        QPen pen(white(opacity), std::min(0.16 * h, 1.2 / std::max(z, 0.0001)), Qt::SolidLine, Qt::RoundCap,
                 Qt::MiterJoin);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen);
        painter.drawPath(arrowBendGlyph(q, h));
    }
    painter.restore();
}

void AnnotationEditCanvas::drawDrafts(QPainter& painter) const
{
    const auto& crop = state_.cropDraft();
    if (state_.tool() != AnnotationEditTool::crop || !crop)
        return;
    painter.save();
    QPainterPath dimmed;
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(QRectF(QPointF(0, 0), size_));
    dimmed.addRect(*crop);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Qt::black, 0.45));
    painter.drawPath(dimmed);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(dashedPen(Qt::white, 1.5, {6, 3}));
    painter.drawRect(*crop);
    painter.restore();
}

void AnnotationEditCanvas::drawTextsAndStickers(QPainter& painter, const QRectF& exposed) const
{
    const auto& editing = state_.editingTextID();
    for (const AnnotationItem& item : document_.items()) {
        if (item.kind == AnnotationKind::sticker)
            drawItem(painter, item, exposed);
        // The edited text is its field's to show, and an empty one shows nothing here: its
        // overlay shows the placeholder.
        else if (item.kind == AnnotationKind::text && item.id != editing && !item.text.isEmpty())
            drawItem(painter, item, exposed);
    }
}

void AnnotationEditCanvas::drawItem(QPainter& painter, const AnnotationItem& item, const QRectF& exposed) const
{
    const bool overlay = item.kind == AnnotationKind::text || item.kind == AnnotationKind::sticker;
    const auto paint = [&](QPainter& target) {
        if (overlay)
            drawAnnotationOverlay(target, item, size_.width());
        else
            drawAnnotationVector(target, item);
    };
    const auto bounds = [&] {
        if (!overlay)
            return inkBounds(item);
        // The view's box grown by a margin for glyph overhangs.
        const QSizeF box = item.kind == AnnotationKind::sticker
                               ? annotationStickerView(item).size(*painter.device())
                               : annotationTextLayout(item, *painter.device(), size_.width()).size();
        const qreal pad = 0.3 * (std::isfinite(item.fontSize) ? std::abs(item.fontSize) : 0) + 4;
        return QRectF(item.points[0] - QPointF(box.width(), box.height()) / 2, box).adjusted(-pad, -pad, pad, pad);
    };
    rasters_.draw(painter, item, exposed, zoom(), visibleRect().topLeft(), bounds, paint);
}

void AnnotationEditCanvas::animateEmphasis()
{
    emphasisAnimation_->stop();
    if (ReducedMotion::isOn()) {
        const auto highlighted = highlightedHandle();
        for (const ArrowHandle handle : allArrowHandles)
            emphasis_[static_cast<std::size_t>(handle)] = highlighted == handle ? 1 : 0;
        updateHandles();
        return;
    }
    emphasisFrom_ = emphasis_;
    emphasisAnimation_->start();
}

void AnnotationEditCanvas::updateHandles()
{
    const auto arrow = handledArrow();
    if (!arrow) {
        update();
        return;
    }
    // The largest handle with its halo and rim, in screen pixels, plus antialiasing.
    constexpr int reach = 18;
    QRegion region;
    for (const ArrowHandle handle : allArrowHandles) {
        if (const auto position = AnnotationCurve::position(handle, arrow->points))
            region += QRect(mapFromDocument(*position).toPoint() - QPoint(reach, reach), QSize(2 * reach, 2 * reach));
    }
    update(region);
}

} // namespace vantrel
