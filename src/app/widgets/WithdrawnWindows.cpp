#include "app/widgets/WithdrawnWindows.h"

#include "app/widgets/CaptureExclusion.h"
#include "platform/Clock.h"
#include "platform/ServerSync.h"

#include <QApplication>
#include <QRegion>

#include <algorithm>
#include <utility>

namespace vantrel {

bool WithdrawnWindows::withdraw(const QList<QWidget*>& windows, Clock& clock)
{
    QRegion left;
    for (QWidget* window : windows) {
        if (window && window->isVisible() && !windows_.contains(window)) {
            left += window->frameGeometry();
            CaptureExclusion::withdraw(window);
            windows_.append(window);
        }
    }
    if (left.isEmpty())
        return false;
    // The unmapping reaches the server before the grab does; the windows below get their
    // expose events and need a moment to repaint, counted from here.
    ServerSync::roundTrip();
    // Windows of ours that lay below repaint now, not when the event loop reaches their expose
    // events: on a busy machine that can come after the grab, which would then show the
    // withdrawn window's last pixels, since X keeps them where nobody has drawn.
    bool repainted = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && !top->isMinimized() && left.intersects(top->frameGeometry())) {
            top->repaint();
            repainted = true;
        }
    }
    if (repainted)
        ServerSync::roundTrip();
    withdrawnAt_ = clock.uptime();
    return true;
}

void WithdrawnWindows::takeOver(WithdrawnWindows& other)
{
    if (other.windows_.isEmpty())
        return;
    windows_.append(std::exchange(other.windows_, {}));
    withdrawnAt_ = std::max(withdrawnAt_, other.withdrawnAt_);
}

double WithdrawnWindows::settleLeft(Clock& clock, double settle) const
{
    if (windows_.isEmpty())
        return 0.0;
    return std::max(0.0, settle - (clock.uptime() - withdrawnAt_));
}

void WithdrawnWindows::restore()
{
    for (const QPointer<QWidget>& window : std::exchange(windows_, {}))
        CaptureExclusion::giveBack(window);
}

} // namespace vantrel
