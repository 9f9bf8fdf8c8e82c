#pragma once

// Helpers for tests that drive the X server of their test process (see TestSession.h): real
// input through xdotool, waits for the server's answers, and synthetic pointer events
// delivered through a widget's window.

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPoint>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vantrel::test {

inline bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

inline bool hasXServer()
{
    return std::getenv("DISPLAY") != nullptr;
}

// Real input through the X server, as a user's hands would give it. Succeeds when xdotool
// ran and exited with 0; the failure names the command and what went wrong.
inline ::testing::AssertionResult xdotool(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xdotool"), args);
    const bool finished = process.waitForFinished(30000);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xdotool " << args.join(u' ').toStdString()
                                         << (finished ? " exited with " + std::to_string(process.exitCode())
                                                      : std::string(" did not finish"))
                                         << ": " << process.readAll().trimmed().toStdString();
}

// Lets the event loop run until `condition` holds; gives up after `timeoutMs` (a bound for
// a broken run, not a timing check).
template <class Condition> bool waitFor(Condition condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Whether the X server's keyboard focus is on the X window `window` now: where a key sent
// through the server goes, whatever Qt has heard so far.
inline bool hasServerFocus(WId window)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return false;
    return process.readAllStandardOutput().trimmed().toULongLong() == static_cast<qulonglong>(window);
}
inline bool hasServerFocus(const QWidget& window)
{
    return hasServerFocus(window.winId());
}

// Lets the event loop run until `window` holds the X server's keyboard focus and Qt knows it.
inline bool waitForServerFocus(const QWidget& window, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return window.isActiveWindow() && window.isVisible() && hasServerFocus(window); },
                           timeoutMs);
}

// Gives `window` the keyboard through the window manager, as a click on its frame would, and
// waits until the server holds it there and Qt knows it. What the window manager still had to
// do for windows shown before (giving each new window the keyboard as it maps it, activations a
// program asked for meanwhile) is ahead of this request in its queue, so none of it moves the
// keyboard on afterwards, as it can after a window that merely became active once.
inline ::testing::AssertionResult giveKeyboardThroughWindowManager(const QWidget& window)
{
    if (!QTest::qWaitForWindowExposed(window.windowHandle(), 20000))
        return ::testing::AssertionFailure() << "the window did not come on the screen";
    if (auto activated = xdotool(
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId())});
        !activated)
        return activated;
    if (!waitForServerFocus(window))
        return ::testing::AssertionFailure() << "the keyboard did not stay on the window";
    return ::testing::AssertionSuccess();
}

// Moves the real pointer to `global` (waiting until it is there) and clicks `button` there
// (1 left, 3 right).
inline ::testing::AssertionResult clickAt(QPoint global, int button = 1)
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                    QString::number(global.y()), QStringLiteral("click"), QString::number(button)});
}

// Where the X server has `window` now, in root coordinates (empty when it cannot say). A
// window inside another client's window (a tray icon in its tray) moves with that window
// without being told, so Qt's idea of its place can lag behind this one.
inline QRect serverGeometry(WId window)
{
    QProcess geometry;
    geometry.start(QStringLiteral("xdotool"),
                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!geometry.waitForFinished(20000) || geometry.exitCode() != 0)
        return {};
    QRect rect;
    for (const QByteArray& line : geometry.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        const QByteArray key = line.left(eq);
        const int value = line.mid(eq + 1).toInt();
        if (key == "X")
            rect.moveLeft(value);
        else if (key == "Y")
            rect.moveTop(value);
        else if (key == "WIDTH")
            rect.setWidth(value);
        else if (key == "HEIGHT")
            rect.setHeight(value);
    }
    return rect;
}

inline ::testing::AssertionResult clickOn(const QWidget* widget, int button = 1)
{
    return clickAt(widget->mapToGlobal(widget->rect().center()), button);
}

// Drags the real pointer with the left button held from `from` to `to`, in four steps.
inline void dragPointer(QPoint from, QPoint to)
{
    xdotool(
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(from.x()), QString::number(from.y())});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        xdotool(
            {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// Shows `pad` (a plain window of the test's own) and moves the real pointer into its middle,
// so that clicks land on it: on the bare desktop the window manager answers a right click
// with its menu, which keeps the keyboard afterwards.
inline ::testing::AssertionResult pointerOnOwnWindow(QWidget& pad)
{
    pad.setGeometry(300, 300, 200, 150);
    pad.show();
    if (!QTest::qWaitForWindowExposed(&pad, 10000))
        return ::testing::AssertionFailure() << "the pad window was never exposed";
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(pad.winId()),
                    QStringLiteral("100"), QStringLiteral("75")});
}

// Moves the real pointer to `pos` in `target`, through the X server and counted from the
// window as the server has it (wherever the window manager put it, whatever Qt has heard so
// far), and waits until the pointer is there. The crossings it makes reach the widgets later,
// with the window's other input in order: wait for the state a test needs.
inline ::testing::AssertionResult movePointerTo(const QWidget* target, QPoint pos)
{
    const QWidget* top = target->window();
    const QPoint at = target->mapTo(top, pos);
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                    QString::number(top->winId()), QString::number(at.x()), QString::number(at.y())});
}

// Shows a top-level widget and waits until the server has mapped it and Qt knows where.
inline bool showAndWait(QWidget* widget)
{
    widget->show();
    return QTest::qWaitForWindowExposed(widget, 10000);
}

// Shows the window and waits until it has the keyboard focus.
inline bool activateAndWait(QWidget* widget)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget, 10000))
        return false;
    widget->activateWindow();
    widget->raise();
    return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == widget->windowHandle(); }, 10000);
}

// True when the screen shows `widget` where Qt has placed it: the middle of the widget as the
// X server has it on screen matches the widget's own rendering. A window that is exposed
// may still be moved by the window manager or not yet painted; this waits for neither.
inline bool shownOnScreen(QWidget* widget)
{
    // Rendered through its window, so that what lies behind the widget is the same as on screen.
    QWidget* window = widget->window();
    const QRect local(widget->mapTo(window, widget->rect().center()) - QPoint(2, 2), QSize(5, 5));
    const QPoint global = window->mapToGlobal(local.topLeft());
    const QImage own = window->grab(local).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, global.x(), global.y(), local.width(), local.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    return !own.isNull() && own.size() == shown.size() && own == shown;
}

// Lets the event loop run until the screen shows `widget` where Qt has placed it.
inline bool waitUntilShownOnScreen(QWidget* widget, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return shownOnScreen(widget); }, timeoutMs);
}

// Lets the event loop run until the screen pixel at `global` satisfies `match`.
template <class Match> bool waitForScreenPixel(QPoint global, Match match, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&] {
            const QImage pixel =
                QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
            return !pixel.isNull() && match(pixel.pixelColor(0, 0));
        },
        timeoutMs);
}

// Closes a menu the window manager may have left open (a right click on the desktop opens
// one, and it holds the pointer until it closes) and waits until it is gone, so the next
// real click reaches our windows. Under CTest each test has a fresh server; this matters
// when several tests run in one process. False when a menu stays open.
bool closeDesktopMenus();

// Has the X server fill `window` with `colour` wherever it comes into view, as it does a
// desktop's background, before the window's own repaint. A test window under one of the
// program's, which leave the screen for a grab, then shows in the grab however late the busy
// test process repaints it: the grab tells whether the program's windows had left, not how
// soon the test got the processor. Call it on a shown top-level; false when the server did
// not take it.
bool fillFromTheServer(QWidget* window, QColor colour);

// Runs posted work and pending deletions.
inline void drainEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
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

#define VANTREL_REQUIRE_X()                                                                                            \
    do {                                                                                                               \
        if (!::vantrel::test::hasXServer())                                                                            \
            GTEST_SKIP() << "needs an X server (the suite's X_SESSION)";                                               \
    } while (0)
