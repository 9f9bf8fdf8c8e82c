/*
 * Fills a container with one content widget and diverts right clicks within its bounds to a
 * handler by filtering the events of the native window it sits in. event() and
 * setOnRightMouseDown() both lead to watchWindowHandle(), which keeps the filter on the current
 * window. eventFilter() then decides event by event, with containsGlobal() as the bounds test. A
 * press that is taken sets swallowingRightButton_ and the matching release clears it, so the two
 * are consumed as a pair.
 */
#include "app/widgets/FirstMouseHostingView.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace vantrel {

FirstMouseHostingView::FirstMouseHostingView(QWidget* content, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFocusPolicy(Qt::NoFocus);
    setContent(content);
}

FirstMouseHostingView::~FirstMouseHostingView()
{
    // A QPointer, so it reads as null when the window was destroyed first.
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
}

QWidget* FirstMouseHostingView::content() const
{
    return content_;
}

void FirstMouseHostingView::setContent(QWidget* content)
{
    if (content_ == content)
        return;
    // Deleting the old widget also takes it out of the layout, so the new one is the sole item.
    delete content_;
    content_ = content;
    if (content)
        layout()->addWidget(content);
}

const std::function<void()>& FirstMouseHostingView::onRightMouseDown() const
{
    return onRightMouseDown_;
}

void FirstMouseHostingView::setOnRightMouseDown(std::function<void()> handler)
{
    onRightMouseDown_ = std::move(handler);
    watchWindowHandle();
}

bool FirstMouseHostingView::event(QEvent* event)
{
    // Mouse events reach the window before any widget in it; the filter sits on the
    // window, which exists once the container is shown and is made anew when the
    // container moves to another window.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        watchWindowHandle();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void FirstMouseHostingView::watchWindowHandle()
{
    // Null until the top-level widget has a native window; nothing is watched then, and a later
    // Show or WinIdChange tries again.
    QWindow* window = this->window()->windowHandle();
    if (window == watchedWindow_)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window;
    if (window)
        window->installEventFilter(this);
}

bool FirstMouseHostingView::containsGlobal(const QPointF& globalPos) const
{
    if (!isVisible())
        return false;
    return rect().contains(mapFromGlobal(globalPos.toPoint()));
}

bool FirstMouseHostingView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != watchedWindow_)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton || !onRightMouseDown_ || !containsGlobal(mouse->globalPosition()))
            break;
        // Set before the handler runs, so that a release delivered by a nested event loop, such as
        // a menu's, is swallowed too.
        swallowingRightButton_ = true;
        // A window gets a MouseButtonPress for the second click of a double-click as well,
        // followed by the MouseButtonDblClick; running the handler for both would call it twice.
        if (event->type() == QEvent::MouseButtonPress) {
            // A copy, so that a handler that replaces itself stays alive while it runs.
            const auto handler = onRightMouseDown_;
            handler();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // No bounds test here: the pointer may have left the container since the press.
        if (mouse->button() == Qt::RightButton && swallowingRightButton_) {
            swallowingRightButton_ = false;
            return true;
        }
        break;
    }
    case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        // Requests made from the keyboard have another reason and still reach the focused widget.
        if (menu->reason() == QContextMenuEvent::Mouse && onRightMouseDown_ && containsGlobal(menu->globalPos()))
            return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel

#include "moc_FirstMouseHostingView.cpp"
