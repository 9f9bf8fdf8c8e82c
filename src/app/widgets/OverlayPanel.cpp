#include "app/widgets/OverlayPanel.h"

#include "app/widgets/CaptureExclusion.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

namespace vantrel {

Qt::WindowFlags OverlayPanel::defaultFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

OverlayPanel::OverlayPanel(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setFocusPolicy(Qt::ClickFocus);
    CaptureExclusion::setExcluded(this);
}

OverlayPanel::~OverlayPanel() = default;

bool OverlayPanel::event(QEvent* event)
{
    // The native window exists from the first show on and is made again when the owner
    // changes the window flags; follow it each time.
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
        watchWindowHandle();
    return QWidget::event(event);
}

void OverlayPanel::watchWindowHandle()
{
    if (QWindow* window = windowHandle()) {
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }
}

bool OverlayPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Every press on the panel, whichever child it lands on, first makes the panel the
    // active window, so key presses reach it from then on. The press itself goes on to the
    // control under the pointer.
    if (watched == windowHandle() && event->type() == QEvent::MouseButtonPress && !isActiveWindow()
        && !windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
        activateWindow();
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel

#include "moc_OverlayPanel.cpp"
