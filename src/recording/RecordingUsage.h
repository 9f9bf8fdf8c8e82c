#pragma once

#include "capture/CaptureMode.h"
#include "capture/RecordingPipeline.h"

namespace vantrel {

class Telemetry;

// The recorder's usage events, each with its parameters: "recording_started" (the mode, the
// audio source, the webcam, keystroke and backdrop switches and the size in pixels),
// "recording_stopped" (the whole seconds recorded and the clicks) and "recording_discarded"
// (the whole seconds).
namespace RecordingUsage {

void logStarted(Telemetry& telemetry, CaptureMode mode, const RecordingPipelineConfig& config,
                const RecordingPipeline::Started& started);
void logStopped(Telemetry& telemetry, double duration, int clicks);
void logDiscarded(Telemetry& telemetry, double duration);

} // namespace RecordingUsage
} // namespace vantrel
