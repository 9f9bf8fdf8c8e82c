#include "ui/catchers/EventCatcher.h"

#include <QCoreApplication>
#include <QEvent>

namespace vantrel {

EventCatcher::EventCatcher(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    followParent();
}

EventCatcher::~EventCatcher()
{
    stopMonitoring();
}

void EventCatcher::stopMonitoring()
{
    if (!monitoring_)
        return;
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    monitoring_ = false;
}

void EventCatcher::followParent()
{
    if (!parentWidget()) {
        stopMonitoring();
        return;
    }
    if (monitoring_)
        return;
    auto* app = QCoreApplication::instance();
    if (!app)
        return; // stays idle until it is next put into a window
    app->installEventFilter(this);
    monitoring_ = true;
}

bool EventCatcher::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        followParent();
    return result;
}

bool EventCatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Events reach the filter first at the window object and then at each widget they are
    // delivered to; only the widgets' copies carry a position in a widget's coordinates.
    if (!watches(event->type()) || !watched->isWidgetType() || !isVisible())
        return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (receiver->window() != window())
        return false;
    if (!catchEvent(receiver, event))
        return false;
    // Accepted too, so that it does not travel on to the parents.
    event->accept();
    return true;
}

QPointF EventCatcher::toOwn(const QWidget* receiver, QPointF position) const
{
    const QWidget* top = window();
    return mapFrom(top, receiver->mapTo(top, position));
}

bool EventCatcher::covers(QPointF point) const
{
    return point.x() >= 0 && point.y() >= 0 && point.x() < width() && point.y() < height();
}

} // namespace vantrel

#include "moc_EventCatcher.cpp"
