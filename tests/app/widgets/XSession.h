#pragma once

// Helpers for tests that drive the real X server of the test session: real pointer clicks
// through the window manager (xdotool), and waits for the server's answers.

#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace vantrel::test {

inline bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

inline bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Moves the real pointer to `global` and clicks `button` there (1 left, 3 right).
inline bool clickAt(QPoint global, int button = 1)
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                    QString::number(global.y()), QStringLiteral("click"), QString::number(button)});
}

inline bool clickOn(const QWidget* widget, int button = 1)
{
    return clickAt(widget->mapToGlobal(widget->rect().center()), button);
}

// Shows a top-level widget and waits until the server has mapped it and Qt knows where.
inline bool showAndWait(QWidget* widget)
{
    widget->show();
    return QTest::qWaitForWindowExposed(widget, 5000);
}

// Shows the window and waits until it has the keyboard focus.
inline bool activateAndWait(QWidget* widget)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget, 5000))
        return false;
    widget->activateWindow();
    widget->raise();
    return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == widget->windowHandle(); }, 5000);
}

// Synthetic pointer events through the widget's window, as the window system delivers
// them: the window dispatches them to the widget under the pointer and makes the
// enter/leave events (QTest's widget overloads hand events straight to one widget).
inline void moveTo(QWidget* target, QPoint pos)
{
    QWidget* top = target->window();
    QTest::mouseMove(top->windowHandle(), target->mapTo(top, pos));
    QCoreApplication::processEvents();
}

inline void pressAt(QWidget* target, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget* top = target->window();
    QTest::mousePress(top->windowHandle(), button, {}, target->mapTo(top, pos));
    QCoreApplication::processEvents();
}

inline void releaseAt(QWidget* target, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget* top = target->window();
    QTest::mouseRelease(top->windowHandle(), button, {}, target->mapTo(top, pos));
    QCoreApplication::processEvents();
}

inline void clickIn(QWidget* target, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    pressAt(target, pos, button);
    releaseAt(target, pos, button);
}

} // namespace vantrel::test
