#include "ui/catchers/RightClickCatcher.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

namespace vantrel {

RightClickCatcher::RightClickCatcher(QWidget* parent) : EventCatcher(parent)
{
    setObjectName(QStringLiteral("rightClickCatcher"));
}

bool RightClickCatcher::watches(QEvent::Type type) const
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::ContextMenu;
}

bool RightClickCatcher::catchEvent(QWidget* receiver, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu) {
        // The request that follows a right press: swallowed with the press, where the press
        // was, without a second callback.
        const auto* menu = static_cast<const QContextMenuEvent*>(event);
        return menu->reason() == QContextMenuEvent::Mouse && covers(toOwn(receiver, QPointF(menu->pos())));
    }
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() != Qt::RightButton || !covers(toOwn(receiver, mouse->position())))
        return false;
    if (onRightClick_)
        onRightClick_();
    return true;
}

} // namespace vantrel

#include "moc_RightClickCatcher.cpp"
