#include "app/widgets/WindowPresenter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

namespace vantrel::WindowPresenter {
namespace {

// Set on a floating window of ours while it has given up its level for another window.
constexpr char gaveWayProperty[] = "vantrel.floatingGaveWay";

void setKeptAbove(QWidget& window, bool above)
{
    if (QWindow* handle = window.windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, above);
}

// The presented window comes in front of the application's own floating windows too (the
// settings, walkthrough and about windows float above ordinary windows, and the window
// manager keeps a floating window above any raised ordinary one): each visible one gives up
// its level while another window of ours is presented, and takes it back when it is
// presented itself. Panels (tool windows) are left alone.
void bringAboveOwnFloatingWindows(QWidget& window)
{
    if (window.property(gaveWayProperty).toBool()) {
        setKeptAbove(window, true);
        window.setProperty(gaveWayProperty, false);
    }
    if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() || other->windowType() != Qt::Window
            || !other->windowFlags().testFlag(Qt::WindowStaysOnTopHint) || other->property(gaveWayProperty).toBool())
            continue;
        setKeptAbove(*other, false);
        other->setProperty(gaveWayProperty, true);
    }
}

} // namespace

void present(QWidget& window, Placement placement)
{
    if (placement == Placement::centredOnItsScreen)
        centre(window, window.screen());
    bringAboveOwnFloatingWindows(window);
    // A window the user minimised comes back: showing, raising and activating alone leave
    // it minimised in the taskbar.
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
    // Hidden and shown again while Qt still counts it as the focus window (a hide does not
    // always reach Qt as a focus change), the window gets no activation of its own: without
    // this it would stay inactive with the keyboard on it, its shortcuts dead.
    if (QGuiApplication::focusWindow() == window.windowHandle() && QApplication::activeWindow() != &window)
        QApplication::setActiveWindow(&window);
}

void closeOnCtrlW(QWidget& window)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &window);
    shortcut->setObjectName(QStringLiteral("closeWindowShortcut"));
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, &QWidget::close);
}

void centre(QWidget& window, const QScreen* screen)
{
    if (!screen)
        return;
    // The size show() would give a window nobody has sized yet, so that it is centred as it
    // will appear.
    if (window.isWindow() && !window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();
        window.setAttribute(Qt::WA_Resized, false);
    }
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace vantrel::WindowPresenter
