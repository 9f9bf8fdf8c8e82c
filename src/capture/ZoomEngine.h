#pragma once

#include "capture/MouseSample.h"
#include "capture/ZoomConfig.h"
#include "capture/ZoomTransform.h"

#include <QPointF>

#include <mutex>

namespace vantrel {

// The automatic zoom: a click aims the zoom at its place, a rest zooms back out. Zoom and
// pan each follow a critically damped spring, so every change eases in and out without
// overshoot.
//
// Mouse samples arrive on the main thread (positions normalised to the captured area, top
// left origin, times in seconds of steady-clock uptime); the render thread advances the
// springs once per frame with update(). One lock guards every field, held for the whole
// body of each call.
class ZoomEngine {
public:
    explicit ZoomEngine(const ZoomConfig& config = {});
    ZoomEngine(const ZoomEngine&) = delete;
    ZoomEngine& operator=(const ZoomEngine&) = delete;

    // Replaces the tuning; the recording start follows it with reset(). A value outside what
    // the springs can follow is taken at its default (ZoomConfig::sanitized()), here as in
    // the constructor.
    void updateConfig(const ZoomConfig& config);
    ZoomConfig config() const;

    // At rest with the springs at rest: zoom 1, centre (0.5, 0.5), no velocity; the last
    // activity and the last update both at `uptime`.
    void reset(double uptime);

    // One mouse sample at `norm` (clamped to 0...1). A press (left or right) aims the zoom at
    // it; any other kind counts only as movement, and only when it moved farther than the
    // move threshold since the previous sample: then it is activity, and, while zoomed, it
    // re-aims the pan when it is farther than the dead zone from the current aim. A sample whose
    // place or time is not a number is dropped.
    void registerMouse(MouseSample::Kind kind, QPointF norm, double uptime);

    // Advances the springs to `uptime` (a step of 1/60 s when time did not advance, at most
    // 1/30 s) and returns the transform of the frame being drawn. The centre is kept where the
    // visible rectangle stays inside the captured area. A time that is not a number advances
    // by one frame; the transform is always finite, with a zoom from 1 to 8.
    ZoomTransform update(double uptime);

private:
    mutable std::mutex lock_;
    ZoomConfig config_;
    double currentZoom_ = 1.0;
    double zoomVelocity_ = 0.0;
    QPointF currentCenter_{0.5, 0.5};
    QPointF centerVelocity_{0.0, 0.0};
    double targetZoom_ = 1.0;
    QPointF targetCenter_{0.5, 0.5};
    double lastActivityUptime_ = 0.0;
    QPointF lastMouseNorm_{0.5, 0.5};
    double lastUpdateUptime_ = 0.0;
};

} // namespace vantrel
