/*
 * Draws the handles of the arrow the controller is handling: a dot at each end, a diamond at the
 * bend and, when called for, halos, a dashed chord and a floating label. Signals of the controller
 * and its store lead to one refresh, which turns the arrow into a snapshot of geometry and look
 * and repaints only when that snapshot differs or the caller forces it. Painting works from the
 * snapshot, not from the arrow, so the pixels match the bounds that were invalidated. Those bounds
 * are kept so that the next change can erase the old drawing. The view takes no mouse input or
 * focus.
 */
#include "annotation/screen/AnnotationChromeView.h"

#include "annotation/model/AnnotationItem.h"
#include "annotation/model/AnnotationRendering.h"
#include "annotation/screen/AnnotationController.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/ShapedPainting.h"
#include "core/Finite.h"
#include "ui/theme/EditorTheme.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vantrel {

namespace {

using ShapedPainting::Fill;

// Caps of the dots' radius and the diamond's half-diagonal, at rest and emphasised.
constexpr qreal kDotRadius = 5;
// Both emphasised caps are 1.35 times the resting ones: 5 gives 6.75 and 7.5 gives 10.125.
constexpr qreal kEmphasisedDotRadius = 6.75;
constexpr qreal kDiamondHalf = 7.5;
constexpr qreal kEmphasisedDiamondHalf = 10.125;
// How far a halo lies outside its handle.
constexpr qreal kHaloGap = 3;
constexpr qreal kHaloWidth = 2;
constexpr qreal kHaloOpacity = 0.32;
constexpr qreal kGuideOpacity = 0.35;
// For the diamond of an arrow without a control point, as long as the diamond is not emphasised.
constexpr qreal kDimmedOpacity = 0.55;
// The smallest diamond that carries the bend glyph.
constexpr qreal kGlyphMinimumHalf = 6.5;
// The label floats this far above the diamond's top corner.
constexpr qreal kLabelLift = 16;
constexpr qreal kLabelInsetX = 8;
constexpr qreal kLabelInsetY = 4;
constexpr qreal kLabelFontSize = 11;
// Room past a shape's outline for its stroke's miter and the antialiasing.
constexpr qreal kStrokeReach = 2;

// A handle's size: 1 for a chord quarter below 1, else the quarter up to `cap`.
qreal handleSize(qreal quarter, qreal cap)
{
    // For a chord of 40 the quarter is 10: a resting dot gets 5, a resting diamond 7.5 and an
    // emphasised diamond 10, just under its cap. For a chord of 16 all sizes are 4, so emphasis
    // shows only in the halo, the stroke and the opacity.
    return quarter < 1 ? 1 : std::min(quarter, cap);
}

QPen handlePen(const QColor& color, qreal width, Qt::PenCapStyle cap = Qt::FlatCap)
{
    // The miter join keeps the diamond's corners pointed; Qt's default bevel join would cut them
    // off.
    QPen pen(color, width, Qt::SolidLine, cap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

QColor white(qreal opacity)
{
    return PanelStyle::withAlpha(Qt::white, opacity);
}

QRectF around(QPointF centre, qreal reach)
{
    return {centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach};
}

} // namespace

AnnotationChromeView::AnnotationChromeView(AnnotationController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), labelText_(bendLabelText())
{
    setObjectName(QStringLiteral("annotationChromeView"));
    // Presses and hovers pass through to the widget below, although this view is drawn over it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Measured once with the antialiased font; the same box serves the shaped form. Rounding up
    // keeps the text from being cramped by a fraction of a pixel.
    const QFontMetricsF metrics(labelFont(false));
    labelSize_ = QSizeF(std::ceil(metrics.horizontalAdvance(labelText_) + 2 * kLabelInsetX),
                        std::ceil(metrics.height() + 2 * kLabelInsetY));

    const auto changed = [this] { refresh(); };
    connect(&controller_, &AnnotationController::toolChanged, this, changed);
    connect(&controller_, &AnnotationController::selectedItemIDChanged, this, changed);
    connect(&controller_, &AnnotationController::draftChanged, this, changed);
    connect(&controller_, &AnnotationController::handlesChanged, this, changed);
    // The form is not part of the snapshot, so an unforced refresh would see no difference and
    // leave the old look on screen.
    connect(&controller_, &AnnotationController::shapedFormChanged, this, [this] { refresh(true); });
    connect(&controller_.store(), &AnnotationStore::itemsChanged, this, changed);
    refresh(true);
}

AnnotationChromeView::~AnnotationChromeView() = default;

QString AnnotationChromeView::bendLabelText()
{
    //: Arrow bend handle label
    return tr("Drag to bend");
}

QFont AnnotationChromeView::labelFont(bool shaped)
{
    QFont font = PanelStyle::font(kLabelFontSize, QFont::Medium);
    if (shaped)
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Builds the snapshot from the controller's present state, or nothing when there is no arrow to
// handle. Whatever changes the look must end up in it, because refresh compares snapshots to
// decide on a repaint.
std::optional<AnnotationChromeView::Handles> AnnotationChromeView::handlesNow() const
{
    const std::optional<AnnotationItem> arrow = controller_.handledArrow(controller_.store());
    if (!arrow)
        return std::nullopt;
    Handles h;
    h.start = arrow->points.at(0);
    h.end = arrow->points.at(1);
    // An end that is not a number has no place to draw a handle at.
    if (!isFinite(h.start) || !isFinite(h.end))
        return std::nullopt;
    const std::optional<QPointF> control = AnnotationCurve::controlPoint(arrow->points);
    h.bend = *AnnotationCurve::position(ArrowHandle::bend, arrow->points);
    const QLineF chord(h.start, h.end);
    const qreal quarter = 0.25 * chord.length();

    const std::optional<ArrowHandleDrag>& drag = controller_.handleDrag();
    const std::optional<ArrowHandle> active = controller_.highlightedHandle();
    // The chord guide belongs to a drag of the bend; dragging an end does not show it.
    h.guide = drag && drag->handle == ArrowHandle::bend;
    h.guideRadius = std::clamp(quarter, 1.0, 6.0);
    h.startEmphasised = active == ArrowHandle::start;
    h.endEmphasised = active == ArrowHandle::end;
    h.startRadius = handleSize(quarter, h.startEmphasised ? kEmphasisedDotRadius : kDotRadius);
    h.endRadius = handleSize(quarter, h.endEmphasised ? kEmphasisedDotRadius : kDotRadius);
    h.diamondEmphasised = active == ArrowHandle::bend;
    h.diamondHalf = handleSize(quarter, h.diamondEmphasised ? kEmphasisedDiamondHalf : kDiamondHalf);
    h.diamondOpacity = control || h.diamondEmphasised ? 1.0 : kDimmedOpacity;
    // Reached from a chord of 26 on, whose quarter is 6.5.
    h.glyph = h.diamondHalf >= kGlyphMinimumHalf;
    if (controller_.hoveredHandle() == ArrowHandle::bend && !drag) {
        // The emphasised cap is used for the lift, so the label clears the diamond at its largest.
        // With a quarter of 10 its centre lies 26 above the bend.
        const qreal lift = handleSize(quarter, kEmphasisedDiamondHalf) + kLabelLift;
        h.labelCentre = QPointF(h.bend.x(), h.bend.y() - lift);
    }
    return h;
}

// Must cover everything paintEvent draws for the same snapshot, or a later refresh leaves remains
// behind. A change to a size or a part there needs the same change here.
QRect AnnotationChromeView::boundsOf(const std::optional<Handles>& handles) const
{
    if (!handles)
        return {};
    const Handles& h = *handles;
    QRectF bounds;
    if (h.guide) {
        bounds |= QRectF(h.start, h.end).normalized();
        bounds |= around((h.start + h.end) / 2, h.guideRadius);
    }
    const auto dotReach = [](qreal radius, bool emphasised) {
        // The halo's centre line lies 3 outside the handle and half its width adds 1. An
        // emphasised dot of 6.75 thus reaches 10.75, and 12.75 with the stroke reach added below.
        return radius + (emphasised ? kHaloGap + kHaloWidth / 2 : 0);
    };
    bounds |= around(h.start, dotReach(h.startRadius, h.startEmphasised));
    bounds |= around(h.end, dotReach(h.endRadius, h.endEmphasised));
    bounds |= around(h.bend, h.diamondHalf + (h.diamondEmphasised ? kHaloGap + kHaloWidth / 2 : 0));
    bounds.adjust(-kStrokeReach, -kStrokeReach, kStrokeReach, kStrokeReach);
    if (h.labelCentre)
        bounds |= labelBox(*h.labelCentre).adjusted(-1, -1, 1, 1);
    // Far-off points are clipped to the view first, so the rectangle stays within integers.
    return bounds.intersected(QRectF(rect())).toAlignedRect();
}

QRectF AnnotationChromeView::labelBox(QPointF centre) const
{
    return {centre - QPointF(labelSize_.width(), labelSize_.height()) / 2, labelSize_};
}

void AnnotationChromeView::refresh(bool force)
{
    std::optional<Handles> now = handlesNow();
    if (!force && now == handles_)
        return;
    handles_ = std::move(now);
    // The old area is taken before it is overwritten: it has to be repainted too, to erase handles
    // that moved or vanished.
    const QRect before = drawnBounds_;
    drawnBounds_ = boundsOf(handles_);
    const QRegion dirty = QRegion(before) | QRegion(drawnBounds_);
    if (!dirty.isEmpty())
        update(dirty);
}

void AnnotationChromeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The bounds are clipped to the view, so they are taken again for the new size. Otherwise
    // handles uncovered by growing would lie outside the area erased at the next change.
    drawnBounds_ = boundsOf(handles_);
}

void AnnotationChromeView::paintEvent(QPaintEvent* event)
{
    if (!handles_)
        return;
    const Handles& h = *handles_;
    const bool shaped = controller_.isShapedForm();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, !shaped);
    painter.setRenderHint(QPainter::TextAntialiasing, !shaped);

    // One part of the drawing, in order. In the shaped form each part is flattened on its own
    // layer, so a halo's stipple never reaches the opaque handle drawn over it.
    const auto part = [&](const QRectF& area, Fill fill, const std::function<void(QPainter&)>& draw) {
        if (!shaped) {
            draw(painter);
            return;
        }
        // Widened for strokes, then limited to the view and to the area being repainted, so no
        // layer is larger than this event needs.
        const QRect layer = area.adjusted(-kStrokeReach, -kStrokeReach, kStrokeReach, kStrokeReach)
                                .intersected(QRectF(rect()))
                                .toAlignedRect()
                                .intersected(event->rect());
        ShapedPainting::paintFlattened(painter, layer, fill, draw);
    };

    if (h.guide) {
        const QPointF middle = (h.start + h.end) / 2;
        part(QRectF(h.start, h.end).normalized() | around(middle, h.guideRadius), Fill::opaque, [&](QPainter& p) {
            QPen dashed = handlePen(white(kGuideOpacity), 1);
            // Dash lengths count in pen widths: at width 1, 4 pixels drawn and 3 left out. The
            // circle gets a fresh pen below to stay solid.
            dashed.setDashPattern({4, 3});
            dashed.setDashOffset(0);
            p.setPen(dashed);
            p.setBrush(Qt::NoBrush);
            p.drawLine(h.start, h.end);
            p.setPen(handlePen(white(kGuideOpacity), 1));
            p.drawEllipse(middle, h.guideRadius, h.guideRadius);
        });
    }

    const auto halo = [&](const QRectF& area, const QPainterPath& ring) {
        part(area, Fill::stipple, [&](QPainter& p) {
            p.setPen(handlePen(white(kHaloOpacity), kHaloWidth));
            p.setBrush(Qt::NoBrush);
            p.drawPath(ring);
        });
    };

    const auto dot = [&](QPointF centre, qreal radius, bool emphasised) {
        if (emphasised) {
            QPainterPath ring;
            // The ring is 2 wide and centred 3 outside the dot, so it covers 2 to 4 beyond the
            // radius. The dot's own stroke ends at 1, which leaves a gap of 1 between them.
            ring.addEllipse(centre, radius + kHaloGap, radius + kHaloGap);
            halo(around(centre, radius + kHaloGap), ring);
        }
        part(around(centre, radius), Fill::opaque, [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(centre, radius, radius);
            // Stroked after the fill, so the inner half of the outline is not covered by the
            // white.
            p.setPen(handlePen(EditorTheme::playhead(), emphasised ? 2 : 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(centre, radius, radius);
        });
    };
    dot(h.start, h.startRadius, h.startEmphasised);
    dot(h.end, h.endRadius, h.endEmphasised);

    const qreal d = h.diamondHalf;
    if (h.diamondEmphasised)
        halo(around(h.bend, d + kHaloGap), arrowBendDiamond(h.bend, d + kHaloGap));
    // The shaped form has no dimmed look: its pixels are opaque or absent.
    const qreal opacity = shaped ? 1.0 : h.diamondOpacity;
    part(around(h.bend, d), Fill::opaque, [&](QPainter& p) {
        const QPainterPath diamond = arrowBendDiamond(h.bend, d);
        p.fillPath(diamond, PanelStyle::withAlpha(EditorTheme::playhead(), opacity));
        p.strokePath(diamond, handlePen(white(opacity), h.diamondEmphasised ? 2 : 1.5));
        // Leaves only this part; the label below is still drawn.
        if (!h.glyph)
            return;
        // The stroke thins with the diamond: 1.04 at a half of 6.5, and the full 1.2 from 7.5 on.
        p.strokePath(arrowBendGlyph(h.bend, d), handlePen(white(opacity), std::min(0.16 * d, 1.2), Qt::RoundCap));
    });

    if (h.labelCentre) {
        const QRectF box = labelBox(*h.labelCentre);
        part(box, Fill::opaque, [&](QPainter& p) {
            const qreal radius = box.height() / 2;
            p.setPen(Qt::NoPen);
            p.setBrush(PanelStyle::withAlpha(Qt::black, 0.82));
            p.drawRoundedRect(box, radius, radius);
            // Inset by half the pen's width, so the rim stays wholly inside the box.
            const QRectF rim = box.adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(QPen(white(0.16), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(rim, rim.height() / 2, rim.height() / 2);
            p.setFont(labelFont(shaped));
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, labelText_);
        });
    }
}

} // namespace vantrel

#include "moc_AnnotationChromeView.cpp"
