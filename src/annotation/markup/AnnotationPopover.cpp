/*
 * Shows one content widget in a popup window beside an anchor and tells its owner when it goes
 * away. The usual path is setContent, the two callbacks, then open, which sizes, places and shows
 * the window. Closing ends in hideEvent, which runs onClosed_. The slot functions build on this:
 * openFor installs a closing callback that empties the slot and schedules the popover's deletion.
 * translucent_, set once in the constructor, decides between a painted rounded shape and a masked
 * opaque one.
 */
#include "annotation/markup/AnnotationPopover.h"

#include "app/widgets/ShapedPainting.h"
#include "platform/WindowState.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {
namespace {

// Shared by the mask and the painted outline, so both forms have the same corners.
constexpr qreal kCornerRadius = 10;

QColor popoverFill()
{
    return QColor(36, 36, 38);
}

} // namespace

QPalette markupDarkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, popoverFill());
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(28, 28, 30));
    palette.setColor(QPalette::AlternateBase, QColor(44, 44, 46));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    palette.setColor(QPalette::ToolTipBase, QColor(44, 44, 46));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    return palette;
}

AnnotationPopover::AnnotationPopover(QWidget* anchor, Edge edge)
    : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), anchor_(anchor), edge_(edge)
{
    // Where the window state cannot be asked, a compositor is assumed. The attribute has to be set
    // before the native window exists, so a compositor that starts or stops later does not change
    // this popover.
    translucent_ = !WindowState::isAvailable() || WindowState::compositorRunning();
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    setPalette(markupDarkPalette());
    // paintEvent does the filling; an automatic fill would also colour the corners outside the
    // rounded shape.
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    // The pickers keep their own 14-point inset inside their fixed widths.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window follows its content's size hint, also while open. Its position is not worked out
    // again then, since placement runs from open.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

AnnotationPopover::~AnnotationPopover() = default;

void AnnotationPopover::setContent(QWidget* content)
{
    // Without this check, handing in the current content again would delete it and then use it.
    // Null is allowed and just removes the old content.
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(this);
        layout()->addWidget(content_);
    }
}

void AnnotationPopover::open()
{
    if (!anchor_)
        return;
    // placement needs the final size, so this comes before the move.
    adjustSize();
    const QRect anchorRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QScreen* screen = anchor_->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, the one-pixel area makes placement put the popover's top-left corner
    // at the anchor's centre.
    const QRect available = screen ? screen->availableGeometry() : QRect(anchorRect.center(), QSize(1, 1));
    move(placement(anchorRect, size(), available, edge_));
    show();
}

QPoint AnnotationPopover::placement(const QRect& anchor, QSize size, const QRect& available, Edge edge)
{
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added here and taken off
    // in fitsBelow. An anchor at top 1000, 20 high, with a popover 200 high on a screen of rows 0
    // to 1079 gives belowY 1026, whose last row 1225 does not fit, and aboveY 794, which does.
    const int belowY = anchor.bottom() + 1 + kGap;
    const int aboveY = anchor.top() - kGap - size.height();
    const bool fitsBelow = belowY + size.height() - 1 <= available.bottom();
    const bool fitsAbove = aboveY >= available.top();
    int y = 0;
    // When neither side fits, the preferred edge stays and the clamping below may push the popover
    // over its anchor.
    if (edge == Edge::below)
        y = (fitsBelow || !fitsAbove) ? belowY : aboveY;
    else
        y = (fitsAbove || !fitsBelow) ? aboveY : belowY;
    int x = anchor.left() + (anchor.width() - size.width()) / 2;
    // Inside the screen as far as it goes; the top-left corner wins when it is too large.
    x = std::max(std::min(x, available.right() + 1 - size.width()), available.left());
    y = std::max(std::min(y, available.bottom() + 1 - size.height()), available.top());
    return {x, y};
}

void AnnotationPopover::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (translucent_)
        return;
    // The mask is made for one size, so it has to be cut again at each resize.
    setMask(ShapedPainting::roundedRectRegion(size(), kCornerRadius));
}

void AnnotationPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!translucent_) {
        // A plain fill is enough here because the mask cuts the corners.
        p.fillRect(rect(), popoverFill());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 38), 1));
    p.setBrush(popoverFill());
    // The half-pixel inset centres the 1-pixel pen on whole pixels and keeps the border inside the
    // window.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}

void AnnotationPopover::keyPressEvent(QKeyEvent* event)
{
    if (onKey_ && onKey_(event)) {
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event); // Escape closes a popup
}

void AnnotationPopover::mousePressEvent(QMouseEvent* event)
{
    // A press outside closes the popup and is then given to the widget under it; a press on the
    // anchor is kept, so that its button does not reopen what the press has just closed.
    const bool onAnchor = anchor_ && anchor_->isVisible()
                          && anchor_->rect().contains(anchor_->mapFromGlobal(event->globalPosition().toPoint()));
    // Set before the base call, because that call closes the popup on an outside press and the
    // attribute must be in place by then.
    setAttribute(Qt::WA_NoMouseReplay, onAnchor);
    QFrame::mousePressEvent(event);
}

void AnnotationPopover::showEvent(QShowEvent* event)
{
    // Clears what a press on the anchor left behind, so a popover shown again starts by replaying
    // outside presses.
    setAttribute(Qt::WA_NoMouseReplay, false);
    QFrame::showEvent(event);
}

void AnnotationPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // A copy: the callback may replace or drop itself.
    if (const std::function<void()> onClosed = onClosed_)
        onClosed();
}

namespace {

void closePopover(QObject* popover)
{
    // The slot hands over a plain QObject; null or another type is ignored.
    if (auto* frame = qobject_cast<AnnotationPopover*>(popover))
        frame->close();
}

} // namespace

AnnotationPopover* AnnotationPopover::openFor(PopoverSlot& slot, QWidget* anchor, QWidget* content,
                                              std::function<bool(QKeyEvent*)> onKey, std::function<void()> afterClosed)
{
    auto* popover = new AnnotationPopover(anchor, Edge::below);
    popover->setContent(content);
    popover->setOnKey(std::move(onKey));
    // The callback keeps a reference to the slot, so the slot must outlive the popover. It runs
    // inside the popover's own hideEvent, which is why deletion is deferred with deleteLater. The
    // slot is emptied before afterClosed runs.
    popover->setOnClosed([&slot, popover, afterClosed = std::move(afterClosed)] {
        slot.closed(popover);
        popover->deleteLater();
        if (afterClosed)
            afterClosed();
    });
    popover->open();
    return popover;
}

bool AnnotationPopover::toggleSlot(PopoverSlot& slot, QWidget* anchor, const std::function<QWidget*()>& makeContent,
                                   std::function<bool(QKeyEvent*)> onKey, std::function<void()> afterClosed)
{
    // The content is built inside the opening callback, so a click that closes builds nothing. The
    // handlers are moved out of it, so it may run at most once per call.
    return slot.toggle([&] { return openFor(slot, anchor, makeContent(), std::move(onKey), std::move(afterClosed)); },
                       closePopover);
}

void AnnotationPopover::closeSlot(PopoverSlot& slot)
{
    slot.close(closePopover);
}

} // namespace vantrel

#include "moc_AnnotationPopover.cpp"
