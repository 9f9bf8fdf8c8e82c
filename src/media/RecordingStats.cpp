/*
 * Renders the counters as one log line, built from two lambdas: one writes a count with its
 * percentage, the other joins named counts with commas.
 */
#include "media/RecordingStats.h"

#include <QStringList>

namespace vantrel {

QString RecordingStats::summary() const
{
    const auto share = [this](int64_t count) {
        // Without ticks the share is 0.0 rather than a division by zero; 3 of 600 ticks reads "3
        // (0.50%)".
        const double percent = ticks > 0 ? 100.0 * static_cast<double>(count) / static_cast<double>(ticks) : 0.0;
        return QStringLiteral("%1 (%2%)").arg(count).arg(percent, 0, 'f', 2);
    };
    const auto list = [&](std::initializer_list<std::pair<const char*, int64_t>> counts) {
        QStringList parts;
        for (const auto& [name, count] : counts)
            parts << QStringLiteral("%1 %2").arg(QLatin1String(name), share(count));
        return parts.join(QStringLiteral(", "));
    };
    // Each arg() call fills the lowest markers left: ticks takes %1, the five strings %2 to %6
    // together, the audio blocks %7, so the calls must keep this order.
    return QStringLiteral("recording stats: %1 ticks = %2 written + %3 lost + %4 without frame; lost: %5; "
                          "without frame: %6; audio blocks dropped %7")
        .arg(ticks)
        .arg(share(framesWritten), share(lost()), share(withoutFrame()),
             list({{"late ticks", lateTicks},
                   {"writer busy", writerBusy},
                   {"encoder behind", encoderBehind},
                   {"pool empty", poolEmpty},
                   {"queue full", queueFull},
                   {"writer failed", writerFailed},
                   {"abandoned", abandoned}}),
             list({{"paused", paused},
                   {"before first screen frame", beforeScreenFrame},
                   {"not after last", notAfterLast}}))
        .arg(audioBlocksDropped);
}

} // namespace vantrel
