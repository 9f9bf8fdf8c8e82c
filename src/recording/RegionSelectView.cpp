/*
 * Lets the user drag out a rectangle over a background image and reports it, or a cancel, through
 * callbacks. A left press sets the start point, moves rebuild the selection from it, and the
 * release clears it and decides between onFinish and onCancel. A set start point is what marks a
 * drag as running. Painting depends on the selection alone: without an area it shows the hint,
 * with one it shows the outline and a size label.
 */
#include "recording/RegionSelectView.h"

#include "app/widgets/PanelStyle.h"
#include "platform/GlobalShortcuts.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

QColor dimColor()
{
    return QColor::fromRgbF(0, 0, 0, 0.35f);
}

QFont labelFont()
{
    // The digits of the system font are of equal width, so the label does not jitter while
    // dragging.
    return PanelStyle::font(13, QFont::DemiBold);
}

} // namespace

RegionSelectView::RegionSelectView(QImage background, QWidget* parent)
    : QWidget(parent), background_(std::move(background))
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
    // This tells Qt not to clear the background first, so paintEvent has to cover the whole
    // widget, which its image or black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

RegionSelectView::~RegionSelectView() = default;

QString RegionSelectView::sizeText(const QSizeF& size)
{
    // Fractions are cut off, not rounded: 640.9 by 480.2 reads "640 × 480".
    const auto whole = [](double v) { return static_cast<long long>(std::trunc(v)); };
    return QStringLiteral("%1 × %2").arg(whole(size.width())).arg(whole(size.height()));
}

QString RegionSelectView::hintText()
{
    //: Region selector hint drawn on the overlay
    return QCoreApplication::translate("vantrel::RegionSelectView", "Drag to select the capture region · Esc cancels");
}

QRectF RegionSelectView::sizeLabelRect(const QRectF& selection, const QRectF& bounds, const QSizeF& textSize)
{
    // The 12 is 6 of padding on each side and pairs with the offset of 6 at which paintEvent draws
    // the text; change them together.
    const QSizeF pill(textSize.width() + 12, textSize.height() + 12);
    // The label sits 6 above the selection but never above the bounds. With a text height of 16
    // the pill is 28 high: a selection at 100 puts it at 66, while one at 10 would give -24 and is
    // held at 0, inside the selection.
    const double top = std::max(selection.top() - 6 - pill.height(), bounds.top());
    return QRectF(QPointF(selection.left(), top), pill);
}

void RegionSelectView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF bounds = rect();
    // Drawing into the bounds scales the image to the widget, so its pixel size may differ from
    // the widget's size.
    if (!background_.isNull())
        p.drawImage(bounds, background_);
    else
        p.fillRect(bounds, Qt::black);

    if (selection_.width() > 0 && selection_.height() > 0) {
        const QRectF s = selection_;
        // The dimming is four bands around the selection: full width above and below, and only the
        // selection's height at the sides. They must not overlap, as the translucent colour would
        // be darker where it is laid on twice.
        p.fillRect(QRectF(0, 0, bounds.width(), s.top()), dimColor());
        p.fillRect(QRectF(0, s.bottom(), bounds.width(), bounds.bottom() - s.bottom()), dimColor());
        p.fillRect(QRectF(0, s.top(), s.left(), s.height()), dimColor());
        p.fillRect(QRectF(s.right(), s.top(), bounds.right() - s.right(), s.height()), dimColor());

        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(PanelStyle::accent(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(s);

        const QString text = sizeText(s.size());
        p.setFont(labelFont());
        const QFontMetricsF metrics(p.font());
        const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
        const QRectF pill = sizeLabelRect(s, bounds, textSize);
        p.setPen(Qt::NoPen);
        p.setBrush(PanelStyle::accent());
        p.drawRoundedRect(pill, 4, 4);
        p.setPen(Qt::white);
        p.drawText(QRectF(pill.topLeft() + QPointF(6, 6), textSize), Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }

    p.fillRect(bounds, dimColor());
    const QString hint = hintText();
    p.setFont(PanelStyle::font(15, QFont::DemiBold));
    const QFontMetricsF metrics(p.font());
    const QSizeF textSize(metrics.horizontalAdvance(hint), metrics.height());
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.9f));
    p.drawText(QRectF(bounds.center() - QPointF(textSize.width() / 2, textSize.height() / 2), textSize),
               Qt::AlignCenter, hint);
}

void RegionSelectView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    startPoint_ = event->position();
    // The old selection goes at once, so the hint shows again until the pointer has moved in both
    // directions.
    selection_ = QRectF();
    update();
}

void RegionSelectView::mouseMoveEvent(QMouseEvent* event)
{
    if (!startPoint_)
        return;
    // Qt keeps sending moves to this widget while the button is held, even from outside it, so the
    // point is clamped to the edges.
    const QPointF at(std::clamp(event->position().x(), 0.0, double(width())),
                     std::clamp(event->position().y(), 0.0, double(height())));
    // The drag may go in any direction: from (300, 200) to (100, 250) gives a rectangle at (100,
    // 200), 200 wide and 50 high.
    selection_ = QRectF(QPointF(std::min(startPoint_->x(), at.x()), std::min(startPoint_->y(), at.y())),
                        QSizeF(std::abs(at.x() - startPoint_->x()), std::abs(at.y() - startPoint_->y())));
    update();
}

void RegionSelectView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag does not end it.
    if (event->button() != Qt::LeftButton || !startPoint_)
        return;
    // The drag is closed and the selection copied before a callback runs, so the callback finds no
    // drag in progress.
    startPoint_.reset();
    const QRectF chosen = selection_;
    // Both sides must be longer than minimumSide; a side of exactly that length still counts as a
    // cancel.
    if (chosen.width() > minimumSide && chosen.height() > minimumSide) {
        if (onFinish)
            onFinish(chosen);
    } else if (onCancel) {
        onCancel();
    }
}

void RegionSelectView::keyPressEvent(QKeyEvent* event)
{
    // The pane holds the keyboard, so the X server gives no global chord to its grab: a press
    // of one of our own chords (cancel-all) is handed on to the hot keys. The chords come
    // first, so one on Escape with modifiers reaches its hot key; a chord always has a
    // modifier, so plain Escape stays the selector's cancel. A held chord fires once.
    if (GlobalShortcuts::shared().activateFromOwnGrab(*event))
        return;
    if (event->key() == Qt::Key_Escape) {
        if (onCancel)
            onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RegionSelectView::enterEvent(QEnterEvent* event)
{
    if (onEntered)
        onEntered();
    QWidget::enterEvent(event);
}

} // namespace vantrel

#include "moc_RegionSelectView.cpp"
