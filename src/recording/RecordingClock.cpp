/*
 * Derives recorded time from stored uptimes and the caller's `now`; it reads no clock itself, so
 * all calls must share one time base.
 */
#include "recording/RecordingClock.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

double RecordingClock::elapsed(double now) const
{
    const double openPause = pauseStartedAt ? std::max(0.0, now - *pauseStartedAt) : 0.0;
    // With a start at 100, 5 s of closed pauses and a pause open since 130, `now` = 140 gives 40 -
    // (10 + 5) = 25, and the result stays 25 until resume().
    return std::max(0.0, now - startUptime - (openPause + pausedTotal));
}

void RecordingClock::pause(double now)
{
    if (!pauseStartedAt)
        pauseStartedAt = now;
}

void RecordingClock::resume(double now)
{
    if (!pauseStartedAt)
        return;
    pausedTotal += std::max(0.0, now - *pauseStartedAt);
    pauseStartedAt.reset();
}

QString RecordingClock::format(double seconds)
{
    // NaN and infinities become 0 here because casting them to an integer is undefined. 3725.9
    // gives "1:02:05".
    const double clamped = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    const auto s = static_cast<long long>(std::floor(clamped));
    const long long minutes = s % 3600 / 60;
    const long long secs = s % 60;
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", minutes, secs);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, minutes, secs);
}

} // namespace vantrel
