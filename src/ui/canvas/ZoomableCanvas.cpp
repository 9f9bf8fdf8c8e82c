#include "ui/canvas/ZoomableCanvas.h"

#include "app/widgets/ReducedMotion.h"
#include "ui/theme/EditorTheme.h"
#include "ui/catchers/ScrollWheelZoom.h"
#include "ui/canvas/CanvasZoom.h"
#include "ui/canvas/ZoomBar.h"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QShortcut>
#include <QVariantAnimation>

#include <cmath>

namespace vantrel {

// The 1-point outline over the magnified content, on a rounded rectangle of radius 4. It
// lies over the content (and its children) without taking any input.
class ZoomableCanvas::ContentBorder final : public QWidget {
public:
    explicit ContentBorder(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Only the edges are drawn: a paint of the content's middle draws nothing here.
        const QRect inner = rect().adjusted(5, 5, -5, -5);
        if (inner.contains(event->rect()))
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(EditorTheme::border(), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

ZoomableCanvas::ZoomableCanvas(QSizeF contentSize, std::optional<qreal> pixelWidth, QWidget* content, QWidget* parent)
    : QScrollArea(parent), contentSize_(contentSize), pixelWidth_(pixelWidth)
{
    setObjectName(QStringLiteral("zoomableCanvas"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    // Content with its margins smaller than the viewport sits in the middle of it.
    setAlignment(Qt::AlignCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, EditorTheme::background());
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);

    document_ = new QWidget;
    document_->setObjectName(QStringLiteral("zoomableCanvasDocument"));
    content_ = content ? content : new QWidget;
    content_->setParent(document_);
    border_ = new ContentBorder(document_);
    border_->raise();
    setWidget(document_);

    wheelZoom_ = new ScrollWheelZoom(this);
    wheelZoom_->setModifiers(Qt::ControlModifier);
    wheelZoom_->setOnZoom([this](qreal factor, bool precise, QPointF) { setZoom(zoom() * factor, !precise); });

    bar_ = new ZoomBar([this] { zoomOut(); }, [this] { zoomIn(); }, [this] { zoomToFit(); }, this);
    bar_->raise();

    const auto shortcut = [this](QKeyCombination keys, void (ZoomableCanvas::*action)()) {
        auto* key = new QShortcut(QKeySequence(keys), this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, action);
    };
    shortcut(Qt::CTRL | Qt::Key_Minus, &ZoomableCanvas::zoomOut);
    shortcut(Qt::CTRL | Qt::Key_Equal, &ZoomableCanvas::zoomIn);
    shortcut(Qt::CTRL | Qt::Key_Plus, &ZoomableCanvas::zoomIn);
    shortcut(Qt::CTRL | Qt::Key_0, &ZoomableCanvas::zoomToFit);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(EditorTheme::zoomMotion().durationMs());
    animation_->setEasingCurve(EditorTheme::zoomMotion().easingCurve());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // A finished animation reports its end value, which the last frame already laid out.
        if (animation_->state() == QAbstractAnimation::Running)
            layOut(value.toDouble());
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] { layOut(zoom()); });

    // Pinches are delivered to the widget under the fingers, whichever child of the canvas
    // that is, and do not travel up to its parents: the canvas watches them on their way.
    QCoreApplication::instance()->installEventFilter(this);

    shownZoom_ = 0; // so that the first lay-out announces its zoom
    layOut(zoom());
    updateReadout();
    placeOverlays();
}

ZoomableCanvas::~ZoomableCanvas()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ZoomableCanvas::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

QString ZoomableCanvas::percentText() const
{
    return QString::number(CanvasZoom::percent(zoom(), contentSize_.width(), pixelWidth_)) + u'%';
}

void ZoomableCanvas::setContentSize(QSizeF size)
{
    if (size == contentSize_)
        return;
    contentSize_ = size;
    refit();
    // The chosen zoom stays; the content takes its new size at it.
    if (!isAnimating())
        layOut(shownZoom_);
    updateReadout();
}

void ZoomableCanvas::setPixelWidth(std::optional<qreal> pixelWidth)
{
    pixelWidth_ = pixelWidth;
    updateReadout();
}

void ZoomableCanvas::setZoom(qreal zoom, bool animated)
{
    const qreal before = this->zoom();
    manualZoom_ = CanvasZoom::clamped(zoom);
    zoomStateChanged(before);
    showZoom(this->zoom(), animated);
}

void ZoomableCanvas::zoomIn()
{
    setZoom(zoom() * CanvasZoom::kZoomInStep, true);
}

void ZoomableCanvas::zoomOut()
{
    setZoom(zoom() * CanvasZoom::kZoomOutStep, true);
}

void ZoomableCanvas::zoomToFit()
{
    const qreal before = zoom();
    manualZoom_.reset();
    zoomStateChanged(before);
    showZoom(zoom(), true);
}

void ZoomableCanvas::refit()
{
    const qreal before = zoom();
    fitZoom_ = CanvasZoom::fit(contentSize_, QSizeF(maximumViewportSize()));
    if (manualZoom_)
        return;
    zoomStateChanged(before);
    showZoom(zoom(), false);
}

void ZoomableCanvas::zoomStateChanged(qreal before)
{
    updateReadout();
    if (zoom() != before)
        emit zoomChanged(zoom());
}

void ZoomableCanvas::showZoom(qreal target, bool animated)
{
    animation_->stop();
    if (!animated || ReducedMotion::isOn() || !isVisible() || target == shownZoom_) {
        layOut(target);
        return;
    }
    animation_->setStartValue(shownZoom_);
    animation_->setEndValue(target);
    animation_->start();
}

void ZoomableCanvas::layOut(qreal zoom)
{
    const bool changed = zoom != shownZoom_;
    shownZoom_ = zoom;
    const int margin = static_cast<int>(CanvasZoom::kMargin);
    const auto pixels = [zoom](qreal points) {
        const qreal value = points * zoom;
        return std::isfinite(value) && value > 0 ? static_cast<int>(std::lround(std::min(value, 1e7))) : 0;
    };
    const QSize shown(pixels(contentSize_.width()), pixels(contentSize_.height()));
    content_->setProperty(CanvasZoom::kProperty, zoom);
    const QRect frame(QPoint(margin, margin), shown);
    document_->resize(shown + QSize(2 * margin, 2 * margin));
    content_->setGeometry(frame);
    border_->setGeometry(frame);
    if (changed)
        emit canvasZoomChanged(zoom);
}

void ZoomableCanvas::placeOverlays()
{
    const QRect area = viewport()->geometry();
    wheelZoom_->setGeometry(area);
    bar_->adjustSize();
    const QSize size = bar_->sizeHint();
    bar_->setGeometry(area.right() + 1 - kBarInset - size.width(), area.bottom() + 1 - kBarInset - size.height(),
                      size.width(), size.height());
}

void ZoomableCanvas::updateReadout()
{
    bar_->setPercentText(percentText());
    placeOverlays();
}

void ZoomableCanvas::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    refit();
    placeOverlays();
}

void ZoomableCanvas::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    refit();
    placeOverlays();
}

bool ZoomableCanvas::viewportEvent(QEvent* event)
{
    // The scroll bars come and go with the magnified size: the overlays follow the viewport.
    if (event->type() == QEvent::Resize)
        placeOverlays();
    return QScrollArea::viewportEvent(event);
}

bool ZoomableCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::NativeGesture && watched->isWidgetType()) {
        auto* target = static_cast<QWidget*>(watched);
        if ((target == this || isAncestorOf(target)) && handlePinch(event)) {
            // Accepted, so that it does not travel on to the parents.
            event->accept();
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

bool ZoomableCanvas::handlePinch(QEvent* event)
{
    const auto* gesture = static_cast<const QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
    case Qt::EndNativeGesture:
        pinchBase_.reset();
        pinchScale_ = 1.0;
        return true;
    case Qt::ZoomNativeGesture: {
        // Each event carries the change since the previous one: 0.1 is 10 % larger.
        pinchScale_ *= 1.0 + gesture->value();
        if (!std::isfinite(pinchScale_) || pinchScale_ <= 0)
            pinchScale_ = CanvasZoom::kMinZoom / CanvasZoom::kMaxZoom;
        if (!pinchBase_) {
            // The pinch starts once it has changed the scale by the threshold.
            if (std::abs(pinchScale_ - 1.0) < kPinchThreshold)
                return true;
            pinchBase_ = zoom();
        }
        setZoom(*pinchBase_ * pinchScale_, false);
        return true;
    }
    default:
        return false;
    }
}

} // namespace vantrel

#include "moc_ZoomableCanvas.cpp"
