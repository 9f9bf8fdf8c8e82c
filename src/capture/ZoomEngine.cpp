#include "capture/ZoomEngine.h"

#include "core/Finite.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Raised to `low` when at or below it, then lowered to `high` when above it.
double clampCenter(double value, double low, double high)
{
    if (value <= low)
        value = low;
    if (value > high)
        value = high;
    return value;
}

} // namespace

ZoomEngine::ZoomEngine(const ZoomConfig& config) : config_(config.sanitized()) {}

void ZoomEngine::updateConfig(const ZoomConfig& config)
{
    std::lock_guard guard(lock_);
    config_ = config.sanitized();
}

ZoomConfig ZoomEngine::config() const
{
    std::lock_guard guard(lock_);
    return config_;
}

void ZoomEngine::reset(double uptime)
{
    std::lock_guard guard(lock_);
    if (!std::isfinite(uptime))
        uptime = 0.0;
    currentZoom_ = 1.0;
    zoomVelocity_ = 0.0;
    currentCenter_ = {0.5, 0.5};
    centerVelocity_ = {0.0, 0.0};
    targetZoom_ = 1.0;
    targetCenter_ = {0.5, 0.5};
    lastMouseNorm_ = {0.5, 0.5};
    lastActivityUptime_ = uptime;
    lastUpdateUptime_ = uptime;
}

void ZoomEngine::registerMouse(MouseSample::Kind kind, QPointF norm, double uptime)
{
    // A sample that is not a place or a time says nothing; it is dropped.
    if (!isFinite(norm) || !std::isfinite(uptime))
        return;
    norm = QPointF(std::clamp(norm.x(), 0.0, 1.0), std::clamp(norm.y(), 0.0, 1.0));
    std::lock_guard guard(lock_);
    const QPointF previous = lastMouseNorm_;
    lastMouseNorm_ = norm;

    if (kind == MouseSample::Kind::leftDown || kind == MouseSample::Kind::rightDown) {
        targetZoom_ = config_.zoomFactor;
        targetCenter_ = norm;
        lastActivityUptime_ = uptime;
        return;
    }

    if (distance(previous, norm) <= config_.moveThreshold)
        return;
    lastActivityUptime_ = uptime;
    if (targetZoom_ > 1.0 && distance(targetCenter_, norm) > config_.centerDeadzone)
        targetCenter_ = norm;
}

ZoomTransform ZoomEngine::update(double uptime)
{
    std::lock_guard guard(lock_);
    // A time that is not a number advances by one frame and leaves the clock where it was.
    if (!std::isfinite(uptime))
        uptime = lastUpdateUptime_;
    double dt = uptime - lastUpdateUptime_;
    if (!(dt > 0.0))
        dt = 1.0 / 60.0;
    dt = std::min(dt, 1.0 / 30.0);
    lastUpdateUptime_ = uptime;

    if (uptime - lastActivityUptime_ > config_.inactivityTimeout)
        targetZoom_ = 1.0;

    const double wz = config_.zoomOmega;
    zoomVelocity_ += (wz * wz * (targetZoom_ - currentZoom_) - 2.0 * wz * zoomVelocity_) * dt;
    currentZoom_ += zoomVelocity_ * dt;

    const double wp = config_.panOmega;
    centerVelocity_ += (wp * wp * (targetCenter_ - currentCenter_) - 2.0 * wp * centerVelocity_) * dt;

    QPointF moved = currentCenter_ + centerVelocity_ * dt;
    // The tuning is kept where the springs settle, so this does not happen; should the
    // arithmetic ever leave the numbers all the same, the springs come to rest at the full
    // picture instead of handing on a centre that is not a place.
    if (!std::isfinite(currentZoom_) || !std::isfinite(zoomVelocity_) || !isFinite(moved)
        || !isFinite(centerVelocity_)) {
        currentZoom_ = 1.0;
        zoomVelocity_ = 0.0;
        centerVelocity_ = {0.0, 0.0};
        moved = {0.5, 0.5};
    }

    const double zoom = std::clamp(currentZoom_, 1.0, ZoomConfig::maxZoomFactor);
    const double half = 0.5 / zoom;
    currentCenter_ = QPointF(clampCenter(moved.x(), half, 1.0 - half), clampCenter(moved.y(), half, 1.0 - half));
    return ZoomTransform{zoom, currentCenter_};
}

} // namespace vantrel
