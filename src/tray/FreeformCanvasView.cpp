/*
 * Draws the freeform canvas of the shot tray and turns mouse input into selection, moves and
 * resizes on the model. A frame passes through three spaces: layout units in the model, canvas
 * units (times scale(), plus the padding) and widget units (times zoom()). Hit tests work in
 * canvas units, painting and repaint regions in widget units. The model's signals lead back to the
 * slots here, which compare its frames with drawnFrames_ and drawnScale_ to repaint as little as
 * they can. Scaled images and blurred shadows are kept per shot in cache_, in device pixels.
 */
#include "tray/FreeformCanvasView.h"

#include "annotation/model/AnnotationRendering.h"
#include "app/widgets/ReducedMotion.h"
#include "core/BackgroundWork.h"
#include "editor/inspectors/TransparencyCheckerboard.h"
#include "ui/theme/EditorTheme.h"
#include "tray/ShotTrayModel.h"
#include "ui/canvas/CanvasZoom.h"
#include "tray/engine/GaussianShadow.h"
#include "tray/engine/StitchComposer.h"
#include "tray/engine/StitchLayout.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// How far the lift's spring may overshoot its scale, as a share of the shot's size per side.
constexpr double kLiftReach = 0.025;

// The image, its shadow and the selection outline all take their shape from here, so their corners
// agree.
QPainterPath roundedOutline(const QRectF& rect, double radius)
{
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(rect, radius, radius);
    else
        path.addRect(rect);
    return path;
}

} // namespace

FreeformCanvasView::FreeformCanvasView(ShotTrayModel& model, std::function<void()> onSelectShot, QWidget* parent)
    : QWidget(parent),
      model_(model),
      onSelectShot_(std::move(onSelectShot)),
      shownSelection_(model.selection()),
      fadeAnimation_(new QVariantAnimation(this)),
      liftAnimation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("freeformCanvas"));
    // Qt does not clear the widget before a paint with this set, so paintEvent has to cover the
    // whole dirty area itself, the strip outside the canvas included.
    setAttribute(Qt::WA_OpaquePaintEvent);

    fadeAnimation_->setDuration(EditorTheme::fadeMotion().durationMs());
    fadeAnimation_->setEasingCurve(EditorTheme::fadeMotion().easingCurve());
    // A fade step repaints the shot gaining the outline and the one losing it, nothing else. An id
    // whose shot has left the model has no rectangle and is skipped.
    connect(fadeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        fade_ = value.toDouble();
        for (const std::optional<QUuid>& id : {shownSelection_, fadingOut_})
            if (id)
                if (const auto rect = widgetRect(*id))
                    update(paintedBounds(*rect).toAlignedRect());
    });
    connect(fadeAnimation_, &QVariantAnimation::finished, this, [this] { fadingOut_.reset(); });

    liftAnimation_->setDuration(EditorTheme::liftMotion().durationMs());
    liftAnimation_->setEasingCurve(EditorTheme::liftMotion().easingCurve());
    connect(liftAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        lift_ = value.toDouble();
        if (liftedShot_)
            if (const auto rect = widgetRect(*liftedShot_))
                update(paintedBounds(*rect).toAlignedRect());
    });
    connect(liftAnimation_, &QVariantAnimation::finished, this, [this] {
        // Only a lift that has come down to 0 lets go of the shot; one that has finished rising
        // stays while the button is held.
        if (lift_ <= 0)
            liftedShot_.reset();
    });

    connect(&model_, &ShotTrayModel::freeformFramesChanged, this, &FreeformCanvasView::framesChanged);
    connect(&model_, &ShotTrayModel::shotsChanged, this, &FreeformCanvasView::shotsChanged);
    connect(&model_, &ShotTrayModel::selectionChanged, this, &FreeformCanvasView::selectionChanged);
    // A style can change the padding, and with it the scale and the place of every shot, so the
    // drawn state is taken afresh and all is repainted.
    connect(&model_, &ShotTrayModel::styleChanged, this, [this] {
        drawnFrames_ = model_.freeformFrames();
        drawnScale_ = scale();
        update();
    });
    // Annotations may reach past their shot, so a change to them repaints the whole widget.
    AnnotationDocument& annotations = model_.annotations();
    for (auto signal : {&AnnotationDocument::itemsChanged, &AnnotationDocument::redactionsChanged,
                        &AnnotationDocument::storedItemsChanged, &AnnotationDocument::storedRedactionsChanged})
        connect(&annotations, signal, this, qOverload<>(&QWidget::update));

    drawnFrames_ = model_.freeformFrames();
    drawnScale_ = scale();
}

FreeformCanvasView::~FreeformCanvasView() = default;

void FreeformCanvasView::setCanvasSize(QSizeF size)
{
    if (size == canvasSize_)
        return;
    canvasSize_ = size;
    drawnScale_ = scale();
    // The size hint follows the canvas size, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize FreeformCanvasView::sizeHint() const
{
    return (canvasSize_ * zoom()).toSize();
}

// Canvas units per layout unit: a canvas 800 wide, with padding 50 and content 1500, shows 1600
// units at 0.5. Sizes that are not finite and positive give 1, which keeps a zero or NaN scale
// away from the divisions by scale in mouseMoveEvent.
double FreeformCanvasView::scaleFor(double canvasWidth, double outerPadding, double contentWidth)
{
    const double outputWidth = 2 * outerPadding + contentWidth;
    if (!(std::isfinite(canvasWidth) && canvasWidth > 0 && std::isfinite(outputWidth) && outputWidth > 0))
        return 1.0;
    return canvasWidth / outputWidth;
}

double FreeformCanvasView::scale() const
{
    return scaleFor(canvasSize_.width(), model_.style().outerPadding,
                    TrayLayout::freeformContentSize(model_.layoutInput()).width());
}

double FreeformCanvasView::cornerRadiusFor(const QRectF& frame, double cornerRadius)
{
    // Negated, so a NaN side gives 0 as well. The radius stops at half the shorter side: 40 on a
    // 100 by 60 frame becomes 30.
    if (!(frame.width() > 0 && frame.height() > 0))
        return 0;
    return std::max(0.0, std::min(cornerRadius, std::min(frame.width(), frame.height()) / 2));
}

double FreeformCanvasView::zoom() const
{
    return CanvasZoom::of(this);
}

QPointF FreeformCanvasView::canvasPoint(QPointF widgetPosition) const
{
    return widgetPosition / zoom();
}

std::optional<QRectF> FreeformCanvasView::shotRect(const QUuid& id) const
{
    const auto it = model_.freeformFrames().constFind(id);
    if (it == model_.freeformFrames().cend())
        return std::nullopt;
    const double s = scale();
    const double pad = model_.style().outerPadding * s;
    return QRectF(pad + it->x() * s, pad + it->y() * s, it->width() * s, it->height() * s);
}

// The shot's rectangle at rest: a lift is added only while painting, and paintedBounds leaves room
// for it.
std::optional<QRectF> FreeformCanvasView::widgetRect(const QUuid& id) const
{
    const auto rect = shotRect(id);
    if (!rect)
        return std::nullopt;
    const double z = zoom();
    return QRectF(rect->topLeft() * z, rect->size() * z);
}

std::optional<QPointF> FreeformCanvasView::handleCentre(const QUuid& id) const
{
    const auto rect = shotRect(id);
    if (!rect)
        return std::nullopt;
    // The inset is in canvas units and is not multiplied by scale(), so the handle keeps its size
    // and its distance from the corner whatever the scale.
    return rect->bottomRight() - QPointF(kHandleInset, kHandleInset);
}

bool FreeformCanvasView::handleContains(const QUuid& id, QPointF canvasPoint) const
{
    // Only the selected shot has a handle; the others are refused before any geometry is worked
    // out.
    if (model_.selection() != id)
        return false;
    const auto centre = handleCentre(id);
    if (!centre)
        return false;
    const QPointF d = canvasPoint - *centre;
    return std::hypot(d.x(), d.y()) <= kHandleDiameter / 2;
}

std::optional<QUuid> FreeformCanvasView::shotAt(QPointF canvasPoint) const
{
    const QList<ShotItem>& shots = model_.shots();
    // Backwards, because paintEvent draws the list from first to last and the last shot lies on
    // top.
    for (auto it = shots.crbegin(); it != shots.crend(); ++it)
        if (const auto rect = shotRect(it->id); rect && rect->contains(canvasPoint))
            return it->id;
    return std::nullopt;
}

// How far a shot at `rect` may paint, in widget units. It allows for the handle and for the shadow
// at full lift, whose blur and offset both grow by kLiftBlur, whether or not the shot is lifted.
// Bounds that are too small would leave traces behind a moving shot.
QRectF FreeformCanvasView::paintedBounds(const QRectF& rect) const
{
    const StitchStyle& style = model_.style();
    const double z = zoom();
    const double k = scale() * z;
    double margin = kHandleDiameter * z + 2;
    if (style.shadowEnabled) {
        const double sigma = GaussianShadow::sigmaForBlur(style.shadowBlur * 0.5 * k) * kLiftBlur;
        // A Gaussian has all but faded out three sigmas from the edge; the offset is added as a
        // magnitude because it may point either way.
        margin += 3 * std::max(0.0, sigma) + std::abs(style.shadowOffset * k * kLiftBlur);
    }
    // On a shot 400 wide this adds 10 on the left and on the right for the lift's growth.
    const double dx = margin + rect.width() * kLiftReach;
    const double dy = margin + rect.height() * kLiftReach;
    return rect.adjusted(-dx, -dy, dx, dy);
}

bool FreeformCanvasView::event(QEvent* event)
{
    // The zoom reaches the widget as a dynamic property. It changes the size hint as well as the
    // picture, so both the layout and the paint are asked to follow. The cast holds because the
    // event type is tested first.
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == CanvasZoom::kProperty) {
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

// Painting.

void FreeformCanvasView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const StitchStyle& style = model_.style();
    const double z = zoom();

    painter.save();
    // The background is drawn in canvas units under the zoom; the restore below takes off both the
    // scale and this clip before the rest is drawn in widget units.
    painter.scale(z, z);
    const QRectF box(QPointF(), canvasSize_);
    painter.setClipRect(box, Qt::IntersectClip);
    if (style.backgroundEnabled)
        StitchComposer::drawBackground(style.background, painter, canvasSize_);
    else
        TransparencyCheckerboard::paint(painter, box, kCheckerSquare);
    painter.restore();
    // Outside the canvas (the widget may be a rounding larger): the viewport's colour.
    const QRectF shown(QPointF(), canvasSize_ * z);
    if (!shown.contains(QRectF(rect()))) {
        // Two nested rectangles under the path's default odd-even rule fill only the area between
        // them, so the canvas just drawn is left alone.
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        outside.addRect(shown);
        painter.fillPath(outside, EditorTheme::background());
    }

    // Cuts off shots and shadows that hang over the edge of the canvas.
    painter.setClipRect(shown, Qt::IntersectClip);
    const QRectF dirty(event->rect());
    // First to last is back to front; the hit tests walk the other way and have to keep matching
    // this order.
    for (const ShotItem& shot : model_.shots()) {
        const auto rect = widgetRect(shot.id);
        if (!rect || !paintedBounds(*rect).intersects(dirty))
            continue;
        paintShot(painter, shot.id, shot.image, model_.freeformFrames().value(shot.id), style);
    }
}

// The id must have a frame in the model, since its rectangle is dereferenced unchecked; paintEvent
// makes sure of that. Layers go shadow, image, annotations, then outline and handle, all under the
// lift's transform.
void FreeformCanvasView::paintShot(QPainter& painter, const QUuid& id, const QImage& image, const QRectF& frame,
                                   const StitchStyle& style)
{
    const double z = zoom();
    const double s = scale();
    const double k = s * z;
    const QRectF rect = *widgetRect(id);
    if (!(rect.width() > 0 && rect.height() > 0))
        return;
    const double dpr = devicePixelRatioF();
    const double radius = cornerRadiusFor(frame, style.cornerRadius) * k;
    // Sprites are made in device pixels: a width of 200.4 at ratio 2 asks for 401. At least 1 each
    // way, so a very thin shot does not ask for an empty image.
    const QSize pixels(std::max(1, qRound(rect.width() * dpr)), std::max(1, qRound(rect.height() * dpr)));
    // Makes an empty entry on first sight of a shot; shotsChanged drops it when the shot leaves.
    ShotCache& cache = cache_[id];

    painter.save();
    const double lift = liftedShot_ == id ? lift_ : 0.0;
    if (lift != 0) {
        // Grows the shot about its centre: a lift of 0.5 goes half the way from 1 to kLiftScale.
        // The lift is not clamped here, so the spring's overshoot shows.
        const double factor = 1 + (kLiftScale - 1) * lift;
        painter.translate(rect.center());
        painter.scale(factor, factor);
        painter.translate(-rect.center());
    }

    if (style.shadowEnabled) {
        const double sigma = GaussianShadow::sigmaForBlur(style.shadowBlur * 0.5 * k);
        const double offset = style.shadowOffset * k;
        // The spring may pass 0 or 1, which would make a share of the cross-fade negative; the
        // shadow uses the clamped value.
        const double lifted = std::clamp(lift, 0.0, 1.0);
        // Cross-fades two cached shadows instead of blurring a new one at each step of the lift:
        // at 0.25 the resting shadow has 75% of its opacity and the lifted one 25% of its own.
        // Radius and sigma are multiplied by the device ratio because the mask is made in device
        // pixels.
        const auto drawShadow = [&](Sprite& sprite, double blurFactor, double opacity) {
            const Sprite& shadow = shadowSprite(sprite, pixels, radius * dpr, sigma * blurFactor * dpr);
            painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
            painter.drawImage(rect.topLeft() + QPointF(0, offset * blurFactor) + shadow.origin, shadow.image);
        };
        if (lifted < 1)
            drawShadow(cache.shadow, 1.0, style.shadowOpacity * (1 - lifted));
        if (lifted > 0)
            drawShadow(cache.liftedShadow, kLiftBlur, std::min(1.0, style.shadowOpacity * kLiftOpacity) * lifted);
        // The shadow's opacity would otherwise carry over to the image and the annotations.
        painter.setOpacity(1);
    }

    // Drawn into the exact rectangle, which takes up the rounding of the sprite's size. The sprite
    // is empty while a worker is still reducing a large image, and then nothing is drawn here.
    painter.drawImage(rect, imageSprite(id, cache, image, pixels, radius * dpr).image);

    const AnnotationDocument& annotations = model_.annotations();
    // Annotations are asked for at the shot's size in canvas units and the painter applies the
    // zoom, so the size passed does not change as the user zooms.
    const QSizeF size(frame.width() * s, frame.height() * s);
    const QList<AnnotationItem> items = annotations.items(id, size);
    const QList<RedactionRect> redactions = annotations.redactions(id, size);
    if (!items.isEmpty() || !redactions.isEmpty()) {
        painter.save();
        painter.translate(rect.topLeft());
        painter.scale(z, z);
        AnnotationStaticLayer{std::nullopt, items, size, redactions, std::nullopt}.paintAnnotations(painter);
        painter.restore();
    }

    if (const double shown = selectionOpacity(id); shown > 0) {
        QColor outline = EditorTheme::playhead();
        outline.setAlphaF(static_cast<float>(shown));
        painter.setPen(QPen(outline, kOutlineWidth * z));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedOutline(rect, radius));

        // The handle grows as it fades in: half shown, it has 0.8 of its full size.
        const double handleScale = 0.6 + 0.4 * shown;
        const double handleRadius = kHandleDiameter / 2 * z * handleScale;
        painter.setOpacity(shown);
        painter.setPen(QPen(Qt::white, 1.5 * z * handleScale));
        painter.setBrush(EditorTheme::playhead());
        // The same centre as handleCentre, in widget units. Change both together, or the handle
        // drawn and the one that takes the press come apart.
        painter.drawEllipse(rect.bottomRight() - QPointF(kHandleInset, kHandleInset) * z, handleRadius, handleRadius);
    }
    painter.restore();
}

const FreeformCanvasView::Sprite& FreeformCanvasView::imageSprite(const QUuid& id, ShotCache& cache,
                                                                  const QImage& image, QSize pixels, double radius)
{
    Sprite& sprite = cache.image;
    // Any difference in image, pixel size or radius makes the sprite anew; cacheKey changes with
    // the image's contents, so an edited image is noticed without comparing pixels.
    if (sprite.imageKey == image.cacheKey() && sprite.pixelSize == pixels && sprite.radius == radius)
        return sprite;
    // A resize scales the image on every step: from a reduced copy while that is larger than
    // what is shown, so a big screenshot costs no more than a small one.
    if (cache.reducedKey != image.cacheKey()) {
        const qint64 key = image.cacheKey();
        cache.reducedKey = key;
        cache.reduced = QImage();
        cache.reducing = false;
        // A null result means the image is within kReducedSide both ways and serves as its own
        // source.
        const auto reduce = [](const QImage& full) {
            return full.width() > kReducedSide || full.height() > kReducedSide
                       ? full.scaled(kReducedSide, kReducedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       : QImage();
        };
        // Widened before multiplying: 50000 by 50000 is 2.5 billion, more than a 32-bit int holds.
        if (qint64(image.width()) * image.height() <= kReduceAtOncePixels) {
            cache.reduced = reduce(image);
        } else {
            // Tens of milliseconds at 100 megapixels: made on a worker, and the shot is drawn
            // again when it comes.
            cache.reducing = true;
            // The callback takes the id and the key, not the cache entry, because the entry may be
            // erased before the result comes.
            runThenCallback([image, reduce] { return reduce(image); }, this,
                            [this, id, key](QImage reduced) {
                                const auto entry = cache_.find(id);
                                // The shot may have gone, or been given another image, while the
                                // worker ran; a result for the earlier image is dropped.
                                if (entry == cache_.end() || entry->reducedKey != key)
                                    return;
                                entry->reduced = std::move(reduced);
                                entry->reducing = false;
                                update();
                            });
        }
    }
    if (cache.reducing) {
        // Handed out without being stored in the cache, so the repaint after the worker's result
        // comes through here again and makes the real sprite.
        static const Sprite none;
        return none;
    }
    // The reduced copy serves only while it covers the wanted size both ways; beyond that it would
    // be enlarged and look soft, so the full image is used.
    const bool fromReduced = !cache.reduced.isNull() && cache.reduced.width() >= pixels.width()
                             && cache.reduced.height() >= pixels.height();
    const QImage scaled =
        (fromReduced ? cache.reduced : image).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage clipped(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and those outside the rounded corners are never
    // painted.
    clipped.fill(Qt::transparent);
    {
        // Fills the outline with the image as a brush, which gives smooth corners. The block ends
        // the painter before the image is altered and copied into the sprite.
        QPainter painter(&clipped);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(scaled));
        painter.drawPath(roundedOutline(QRectF(QPointF(), QSizeF(pixels)), radius));
    }
    // Set after painting, so that the outline above is measured in device pixels.
    clipped.setDevicePixelRatio(devicePixelRatioF());
    sprite = Sprite{clipped, QPointF(), image.cacheKey(), pixels, radius, 0};
    return sprite;
}

const FreeformCanvasView::Sprite& FreeformCanvasView::shadowSprite(Sprite& sprite, QSize pixels, double radius,
                                                                   double sigma)
{
    // The resting and the lifted shadow each have a sprite of their own, so a lift does not make
    // them push each other out; moving a shot without resizing it reuses both.
    if (!sprite.image.isNull() && sprite.pixelSize == pixels && sprite.radius == radius && sprite.sigma == sigma)
        return sprite;
    const GaussianShadow::Mask mask = GaussianShadow::blurredMask(
        roundedOutline(QRectF(QPointF(), QSizeF(pixels)), radius), sigma);
    QImage shadow(mask.alpha.size(), QImage::Format_ARGB32_Premultiplied);
    // Solid black whose alpha is then replaced by the blurred mask. The style's opacity is applied
    // when drawing, so a change of opacity needs no new blur.
    shadow.fill(Qt::black);
    if (!mask.alpha.isNull())
        shadow.setAlphaChannel(mask.alpha);
    const double dpr = devicePixelRatioF();
    shadow.setDevicePixelRatio(dpr);
    // The mask reaches past the outline, and its origin says by how much; dividing by the device
    // ratio turns that into the widget units paintShot adds to the shot's corner.
    sprite = Sprite{shadow, QPointF(mask.origin) / dpr, 0, pixels, radius, sigma};
    return sprite;
}

// Following the model.

void FreeformCanvasView::framesChanged()
{
    const double s = scale();
    const QHash<QUuid, QRectF>& frames = model_.freeformFrames();
    // Another scale, as when a shot dragged outwards widens the content, moves and resizes every
    // shot, so there is nothing to gain from comparing frames.
    if (s != drawnScale_) {
        drawnScale_ = s;
        drawnFrames_ = frames;
        update();
        return;
    }
    const double k = s * zoom();
    const double pad = model_.style().outerPadding * k;
    // A shot's annotations may reach past it: one that has any repaints everything.
    const AnnotationDocument& annotations = model_.annotations();
    const auto annotated = [&](const QUuid& id, const QRectF& frame) {
        const QSizeF size(frame.width() * s, frame.height() * s);
        return !annotations.items(id, size).isEmpty() || !annotations.redactions(id, size).isEmpty();
    };
    // The same mapping as widgetRect, but for a given frame, so that old frames can be mapped too.
    // The current scale fits them because it was just found equal to drawnScale_.
    const auto bounds = [&](const QRectF& frame) {
        return paintedBounds(QRectF(pad + frame.x() * k, pad + frame.y() * k, frame.width() * k, frame.height() * k))
            .toAlignedRect();
    };
    QRegion dirty;
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        const auto old = drawnFrames_.constFind(it.key());
        if (old == drawnFrames_.cend()) {
            dirty += bounds(it.value());
        } else if (*old != it.value()) {
            if (annotated(it.key(), it.value())) {
                // Recorded before leaving early, or the next change would be compared with frames
                // no longer on screen.
                drawnFrames_ = frames;
                update();
                return;
            }
            // Both places need paint: the old one to uncover what lay beneath, the new one to show
            // the shot.
            dirty += bounds(*old);
            dirty += bounds(it.value());
        }
    }
    // Shots that have left the model are found only in the drawn frames; their last place is
    // cleared.
    for (auto it = drawnFrames_.cbegin(); it != drawnFrames_.cend(); ++it)
        if (!frames.contains(it.key()))
            dirty += bounds(it.value());
    drawnFrames_ = frames;
    if (!dirty.isEmpty())
        update(dirty);
}

void FreeformCanvasView::shotsChanged()
{
    // Erasing hands back the next entry, so the iterator steps forward only when the entry stays.
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (std::ranges::none_of(model_.shots(), [&](const ShotItem& shot) { return shot.id == it.key(); }))
            it = cache_.erase(it);
        else
            ++it;
    }
    drawnFrames_ = model_.freeformFrames();
    drawnScale_ = scale();
    update();
}

void FreeformCanvasView::selectionChanged()
{
    const std::optional<QUuid> previous = shownSelection_;
    shownSelection_ = model_.selection();
    // Stopped before the fade is reset, so that no step of the earlier fade writes over the new
    // value.
    fadeAnimation_->stop();
    if (ReducedMotion::isOn()) {
        fadingOut_.reset();
        fade_ = 1;
    } else {
        fadingOut_ = previous;
        fade_ = 0;
        fadeAnimation_->setStartValue(0.0);
        fadeAnimation_->setEndValue(1.0);
        fadeAnimation_->start();
    }
    for (const std::optional<QUuid>& id : {previous, shownSelection_})
        if (id)
            if (const auto rect = widgetRect(*id))
                update(paintedBounds(*rect).toAlignedRect());
}

double FreeformCanvasView::selectionOpacity(const QUuid& id) const
{
    // Tested first, so a shot that is both shown and fading out counts as selected.
    if (shownSelection_ == id)
        return fade_;
    if (fadingOut_ == id)
        return 1 - fade_;
    return 0;
}

void FreeformCanvasView::startLift(const QUuid& id, bool lifted)
{
    liftAnimation_->stop();
    // The animation repaints only liftedShot_, so the shot that loses its lift has to be repainted
    // before the id is replaced.
    if (liftedShot_ && *liftedShot_ != id)
        if (const auto rect = widgetRect(*liftedShot_))
            update(paintedBounds(*rect).toAlignedRect());
    liftedShot_ = id;
    const double target = lifted ? 1.0 : 0.0;
    // With reduced motion no animation runs, so its finished handler cannot let go of the shot;
    // that is done here.
    if (ReducedMotion::isOn()) {
        lift_ = target;
        if (!lifted)
            liftedShot_.reset();
        if (const auto rect = widgetRect(id))
            update(paintedBounds(*rect).toAlignedRect());
        return;
    }
    // Starts from the present value, so a release halfway up comes down from there without a jump.
    liftAnimation_->setStartValue(lift_);
    liftAnimation_->setEndValue(target);
    liftAnimation_->start();
}

// Input.

void FreeformCanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF point = canvasPoint(event->position());
    Press press{std::nullopt, false, point};
    const QList<ShotItem>& shots = model_.shots();
    // Front to back, trying each shot's handle before its body. The handle of the selected shot
    // can therefore be taken even where it reaches past the shot, but a shot lying in front of it
    // gets the press first.
    for (auto it = shots.crbegin(); it != shots.crend(); ++it) {
        if (handleContains(it->id, point)) {
            press.shot = it->id;
            press.onHandle = true;
            break;
        }
        if (const auto rect = shotRect(it->id); rect && rect->contains(point)) {
            press.shot = it->id;
            break;
        }
    }
    press_ = press;
    // Empty bases mean that nothing has moved yet; the first real step in mouseMoveEvent fills one
    // of them.
    dragBase_.reset();
    resizeBase_.reset();
    event->accept();
}

void FreeformCanvasView::mouseMoveEvent(QMouseEvent* event)
{
    if (!press_ || !press_->shot || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPointF t = canvasPoint(event->position()) - press_->start;
    // Less than one canvas unit of travel still counts as a click: (0.6, 0.6) is about 0.85 and
    // does nothing. Once a drag has begun, coming back near the start no longer stops it.
    if (!isManipulating() && std::hypot(t.x(), t.y()) < 1.0)
        return;
    const QUuid id = *press_->shot;
    const auto frame = model_.freeformFrames().constFind(id);
    // The shot may lose its frame while the button is down.
    if (frame == model_.freeformFrames().cend())
        return;
    const double s = scale();

    if (press_->onHandle) {
        if (!resizeBase_) {
            // The size at the first step is kept, and each later step works from it with the whole
            // travel since the press, so rounding and the minimum width do not add up.
            resizeBase_ = frame->size();
            startLift(id, true);
        }
        const QSizeF base = *resizeBase_;
        const double aspect = base.height() > 0 ? base.width() / base.height() : 1.0;
        // Only the horizontal travel counts, and the height follows the aspect: a 400 by 200 shot
        // at scale 0.5, pulled 50 to the right, asks for 500 by 250 as long as that is above the
        // minimum width.
        const double width = std::max(base.width() + t.x() / s, kMinResizeWidth);
        model_.resizeFreeform(id, QSizeF(width, width / aspect));
        return;
    }

    if (!dragBase_) {
        dragBase_ = frame->topLeft();
        model_.setSelection(id);
        startLift(id, true);
        if (onSelectShot_)
            onSelectShot_();
    }
    // Travel is in canvas units, and dividing by the scale turns it into layout units: 50 at scale
    // 0.5 moves the frame by 100.
    model_.moveFreeform(id, *dragBase_ + t / s);
}

void FreeformCanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !press_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Copied, because press_ is cleared before the shot is used below.
    const Press press = *press_;
    press_.reset();
    // The end of a drag or resize only lowers the shot; the moves have already put its frame into
    // the model, and the selection stays as it is.
    if (isManipulating()) {
        dragBase_.reset();
        resizeBase_.reset();
        startLift(*press.shot, false);
        return;
    }
    // A click on bare canvas clears the selection.
    if (!press.shot) {
        model_.setSelection(std::nullopt);
        return;
    }
    model_.setSelection(*press.shot);
    model_.bringToFront(*press.shot);
    if (onSelectShot_)
        onSelectShot_();
}

} // namespace vantrel

#include "moc_FreeformCanvasView.cpp"
