#include "app/widgets/WithdrawnWindows.h"

#include "app/widgets/CaptureExclusion.h"
#include "platform/Clock.h"
#include "platform/ServerSync.h"

#include <algorithm>
#include <utility>

namespace vantrel {

bool WithdrawnWindows::withdraw(const QList<QWidget*>& windows, Clock& clock)
{
    bool hidAny = false;
    for (QWidget* window : windows) {
        if (window && window->isVisible() && !windows_.contains(window)) {
            CaptureExclusion::withdraw(window);
            windows_.append(window);
            hidAny = true;
        }
    }
    if (!hidAny)
        return false;
    // The unmapping reaches the server before the grab does; the windows below get their
    // expose events and need a moment to repaint, counted from here.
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
