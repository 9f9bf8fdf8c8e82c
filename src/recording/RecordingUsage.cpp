/*
 * Builds the recorder's usage events and hands each to the telemetry object; it keeps no state of
 * its own.
 */
#include "recording/RecordingUsage.h"

#include "media/AudioSource.h"
#include "services/engine/Telemetry.h"

#include <cmath>

namespace vantrel::RecordingUsage {

void logStarted(Telemetry& telemetry, CaptureMode mode, const RecordingPipelineConfig& config,
                const RecordingPipeline::Started& started)
{
    // Switches are sent as the words "on" and "off" instead of booleans.
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    // The webcam switch and the pixel size come from what the pipeline reports once started, while
    // the audio source, keystrokes and backdrop come from the configuration it was given. Swapping
    // one source for the other would change what the event says.
    telemetry.log(QStringLiteral("recording_started"),
                  {
                      {QStringLiteral("capture_mode"), rawValue(mode)},
                      {QStringLiteral("audio_source"), rawValue(config.audioSource)},
                      {QStringLiteral("webcam"), onOff(started.webcamOn)},
                      {QStringLiteral("keystrokes"), onOff(config.compositor.keystrokesEnabled)},
                      {QStringLiteral("backdrop_default"), onOff(config.compositor.backgroundEnabled)},
                      {QStringLiteral("pixel_width"), qint64(started.pixelSize.width())},
                      {QStringLiteral("pixel_height"), qint64(started.pixelSize.height())},
                  });
}

void logStopped(Telemetry& telemetry, double duration, int clicks)
{
    // The duration is rounded to the nearest second, with halves going up: 59.5 is logged as 60
    // and 0.4 as 0.
    telemetry.log(
        QStringLiteral("recording_stopped"),
        {{QStringLiteral("duration_sec"), qint64(std::llround(duration))}, {QStringLiteral("clicks"), qint64(clicks)}});
}

void logDiscarded(Telemetry& telemetry, double duration)
{
    telemetry.log(QStringLiteral("recording_discarded"),
                  {{QStringLiteral("duration_sec"), qint64(std::llround(duration))}});
}

} // namespace vantrel::RecordingUsage
