/*
 * Paints one pane of the overlay and turns its mouse and key events into delegate calls. In region
 * mode a press sets startPoint_, moves rebuild selection_ from it, and the release clears both
 * before reporting the rectangle. In window mode the pane only reports moves and clicks; the
 * highlight arrives from outside through setHoverRect() and setHoverLabel(). Delegate calls go
 * through liveDelegate(), which yields null once the owner is gone.
 */
#include "screenshots/CaptureOverlayView.h"

#include "screenshots/CaptureOverlayViewDelegate.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

const QColor kDim = QColor::fromRgbF(0, 0, 0, 0.28);

QColor accentColor()
{
    return QColor(10, 132, 255);
}

QFont labelFont()
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

QFont hintFont()
{
    QFont font;
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

CaptureOverlayView::CaptureOverlayView(const QSizeF& size, const ScreenGeometry& geometry, QWidget* parent)
    : QWidget(parent), geometry_(geometry)
{
    resize(size.toSize());
    // Without tracking, Qt sends moves only while a button is down, and hovering would never reach
    // the delegate.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the widget before painting. This holds because paintEvent() first
    // covers the whole rectangle with the backdrop or with black.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    updateCursor();
}

CaptureOverlayView::~CaptureOverlayView() = default;

// A delegate passed with a null owner counts as no delegate, since liveDelegate() tests the owner.
void CaptureOverlayView::setDelegate(CaptureOverlayViewDelegate* delegate, QObject* owner)
{
    delegate_ = delegate;
    delegateOwner_ = delegate ? owner : nullptr;
}

bool CaptureOverlayView::hasDelegate() const
{
    return liveDelegate() != nullptr;
}

// The delegate is a plain pointer that cannot notice its object's death, so the QPointer to the
// owner stands in for it. Fetch the result anew for each event rather than keeping it.
CaptureOverlayViewDelegate* CaptureOverlayView::liveDelegate() const
{
    return delegateOwner_ ? delegate_ : nullptr;
}

void CaptureOverlayView::setMode(CaptureOverlayMode mode)
{
    mode_ = mode;
    updateCursor();
    update();
}

void CaptureOverlayView::setHoverRect(const std::optional<QRectF>& rect)
{
    hoverRect_ = rect;
    update();
}

void CaptureOverlayView::setHoverLabel(const std::optional<QString>& label)
{
    // update() only schedules a paint, so a setHoverRect() call in the same turn of the event loop
    // shows this label, whichever of the two comes first.
    hoverLabel_ = label;
}

void CaptureOverlayView::setHintOverride(const std::optional<QString>& hint)
{
    hintOverride_ = hint;
    update();
}

void CaptureOverlayView::setBackdrop(const QImage& image)
{
    backdrop_ = image;
    update();
}

void CaptureOverlayView::updateCursor()
{
    setCursor(mode_ == CaptureOverlayMode::region ? Qt::CrossCursor : Qt::ArrowCursor);
}

QString CaptureOverlayView::modeHint(CaptureOverlayMode mode)
{
    switch (mode) {
    case CaptureOverlayMode::region:
        //: Capture overlay hint
        return QCoreApplication::translate(
            "CaptureOverlay",
            "Drag to select a region · Space switches to Window · Enter captures the full screen · Esc cancels");
    case CaptureOverlayMode::window:
        //: Capture overlay hint
        return QCoreApplication::translate(
            "CaptureOverlay",
            "Hover a window and click · Space switches to Region · Enter captures the full screen · Esc cancels");
    }
    // Reached only by a value outside the enum; the hint is then empty.
    return {};
}

QString CaptureOverlayView::noWindowHint()
{
    //: Capture overlay hint
    return QCoreApplication::translate("CaptureOverlay", "No window here · hover another one · Esc cancels");
}

QString CaptureOverlayView::currentHint() const
{
    // The test is for presence, not content: an override holding an empty string hides the mode's
    // hint.
    return hintOverride_ ? *hintOverride_ : modeHint(mode_);
}

// A rectangle of 320.9 by 199.5 reads "320 × 199".
QString CaptureOverlayView::sizeLabelText(const QRectF& rect)
{
    const auto w = static_cast<long long>(std::trunc(rect.width()));
    const auto h = static_cast<long long>(std::trunc(rect.height()));
    return QStringLiteral("%1 × %2").arg(w).arg(h);
}

// The 12 added to each side is 6 points of padding all round, which drawLabel() relies on when it
// places the text. With text 16 high the box is 28 high: a highlight at y 100 puts it at 66, while
// one at y 20 would give -14 and is held at 0, so the label then overlaps the highlight.
QRectF CaptureOverlayView::labelBox(const QRectF& highlight, const QSizeF& textSize, const QRectF& bounds)
{
    const qreal boxHeight = textSize.height() + 12;
    const qreal top = std::max(highlight.top() - 6 - boxHeight, bounds.top());
    return QRectF(highlight.left(), top, textSize.width() + 12, boxHeight);
}

// A pane takes the keyboard only from another pane. It never starts a grab itself and leaves one
// held by a different kind of widget alone. The check compares the class name as text, so renaming
// the class or its namespace must change the string too.
void CaptureOverlayView::enterEvent(QEnterEvent* event)
{
    // The pane under the pointer takes the keyboard, so keys follow the pointer from one
    // screen to the next.
    if (liveDelegate() && QWidget::keyboardGrabber() && QWidget::keyboardGrabber() != this
        && QWidget::keyboardGrabber()->inherits("vantrel::CaptureOverlayView"))
        grabKeyboard();
    updateCursor();
    QWidget::enterEvent(event);
}

void CaptureOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (event->buttons() & Qt::LeftButton) {
        if (mode_ == CaptureOverlayMode::region && startPoint_) {
            // Qt keeps sending moves to the pressed widget after the pointer leaves it, so the
            // point is clamped to the pane. Taking the minimum and the absolute difference lets
            // the drag run in any direction: from (300, 200) to (-40, 500) on a 1920 by 1080 pane,
            // the end becomes (0, 500) and the selection is 300 by 300 at (0, 200).
            const QPointF q(std::clamp(p.x(), 0.0, qreal(width())), std::clamp(p.y(), 0.0, qreal(height())));
            selection_ = QRectF(QPointF(std::min(startPoint_->x(), q.x()), std::min(startPoint_->y(), q.y())),
                                QSizeF(std::abs(q.x() - startPoint_->x()), std::abs(q.y() - startPoint_->y())));
            update();
        }
        // Moves with the left button down are not hovers, even in window mode.
        return;
    }
    if (auto* d = liveDelegate())
        d->overlayDidMoveTo(this, p);
}

void CaptureOverlayView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF p = event->position();
    // A window is picked on the press, not on the release, and no drag is started.
    if (mode_ == CaptureOverlayMode::window) {
        if (auto* d = liveDelegate())
            d->overlayDidClickWindowAt(this, p);
        return;
    }
    startPoint_ = p;
    // Only a move fills the selection, so a click without one leaves it empty and commits nothing.
    selection_ = QRectF();
    update();
}

void CaptureOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (mode_ != CaptureOverlayMode::region)
        return;
    // The drag is copied and cleared first, so the delegate already finds selection() empty, and
    // no member is touched after the call.
    const QRectF committed = selection_;
    startPoint_.reset();
    selection_ = QRectF();
    update();
    // Both sides must exceed the minimum: 8 by 200 is dropped without a call, 9 by 9 is committed.
    if (committed.width() > minimumSelection && committed.height() > minimumSelection)
        if (auto* d = liveDelegate())
            d->overlayDidCommitRegion(this, committed);
}

void CaptureOverlayView::keyPressEvent(QKeyEvent* event)
{
    // The keys named here are consumed even without a live delegate; others go on to the base
    // class.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* d = liveDelegate())
            d->overlayDidRequestFullscreen();
        return;
    case Qt::Key_Space:
        if (auto* d = liveDelegate())
            d->overlayDidToggleMode();
        return;
    case Qt::Key_Escape:
        if (auto* d = liveDelegate())
            d->overlayDidCancel();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CaptureOverlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF bounds = rect();
    if (!backdrop_.isNull())
        p.drawImage(bounds, backdrop_);
    else
        p.fillRect(bounds, Qt::black);

    // Each mode looks only at its own rectangle, so a value left over from the other mode is not
    // drawn.
    std::optional<QRectF> highlight;
    if (mode_ == CaptureOverlayMode::window)
        highlight = hoverRect_;
    else if (selection_.width() > 0 && selection_.height() > 0)
        highlight = selection_;

    if (highlight) {
        // A hovered window may reach past this screen, so only the part on this pane is outlined.
        // If nothing of it lies here, the pane falls through to the full dim and the hint.
        const QRectF r = highlight->intersected(bounds);
        if (r.width() > 0 && r.height() > 0) {
            // Four bands of dim around the highlight, which stays clear.
            p.fillRect(QRectF(0, 0, bounds.width(), r.top()), kDim);
            p.fillRect(QRectF(0, r.bottom(), bounds.width(), bounds.bottom() - r.bottom()), kDim);
            // The side bands span only the highlight's height, because overlapping the upper and
            // lower bands would darken those pixels twice. For a highlight of 300 by 150 at (100,
            // 200) on a 1000 by 800 pane, the bands are 200 high above, 450 high below, 100 wide
            // on the left and 600 wide on the right.
            p.fillRect(QRectF(0, r.top(), r.left(), r.height()), kDim);
            p.fillRect(QRectF(r.right(), r.top(), bounds.right() - r.right(), r.height()), kDim);

            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(accentColor(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);

            if (mode_ == CaptureOverlayMode::window) {
                if (hoverLabel_ && !hoverLabel_->isEmpty())
                    drawLabel(p, *hoverLabel_, r);
            } else {
                drawLabel(p, sizeLabelText(r), r);
            }
            return;
        }
    }
    p.fillRect(bounds, kDim);
    drawHint(p);
}

void CaptureOverlayView::drawLabel(QPainter& painter, const QString& text, const QRectF& at)
{
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    const QRectF box = labelBox(at, textSize, rect());
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    painter.fillPath(path, accentColor());
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(box.left() + 6, box.top() + 6, textSize.width(), textSize.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

// The text stays on one line; if it is wider than the pane, it runs over both sides equally.
void CaptureOverlayView::drawHint(QPainter& painter)
{
    const QString text = currentHint();
    const QFont font = hintFont();
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    const QRectF bounds = rect();
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.92));
    painter.drawText(QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2,
                            size.width(), size.height()),
                     Qt::AlignCenter, text);
}

} // namespace vantrel

#include "moc_CaptureOverlayView.cpp"
