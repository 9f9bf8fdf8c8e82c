#pragma once

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

namespace vantrel::test {

// A widget that fills a window and counts what reaches it.
class EventTarget final : public QWidget {
public:
    using QWidget::QWidget;

    int wheels = 0;
    int rightPresses = 0;
    int leftPresses = 0;
    int contextMenus = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        (event->button() == Qt::RightButton ? rightPresses : leftPresses) += 1;
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        ++contextMenus;
        event->accept();
    }
};

// A shown 300 × 200 window filled with an EventTarget; the catcher under test goes over
// `kArea` of it.
struct CatcherWindow {
    static constexpr QRect kArea{50, 40, 100, 80};

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    EventTarget* target = new EventTarget(window.get());

    explicit CatcherWindow(QPoint at = {100, 100})
    {
        window->setGeometry(QRect(at, QSize(300, 200)));
        target->setGeometry(0, 0, 300, 200);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
};

// A wheel turn at `pos` in `window`'s coordinates, delivered as the window system does.
inline void wheelAt(QWidget* window, QPointF pos, QPoint pixelDelta, QPoint angleDelta, Qt::KeyboardModifiers mods)
{
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), pos, window->mapToGlobal(pos), pixelDelta,
                                             angleDelta, mods);
    QCoreApplication::processEvents();
}

} // namespace vantrel::test
