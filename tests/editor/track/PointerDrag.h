#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace vantrel::test {

// A left-button press, moves and release delivered to the widget that took the press, as the
// pointer's grab does, at points given in another widget's coordinates (the timeline's).
// The pressed widget may move while the drag goes on.
class PointerDrag {
public:
    PointerDrag(QWidget* target, const QWidget* space) : target_(target), space_(space) {}

    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void move(QPointF at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void click(QPointF at)
    {
        press(at);
        release(at);
    }

private:
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF local = target_->mapFromGlobal(space_->mapToGlobal(at));
        QMouseEvent event(type, local, target_->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target_, &event);
    }

    QWidget* target_;
    const QWidget* space_;
};

} // namespace vantrel::test
