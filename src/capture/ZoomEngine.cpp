#include "capture/ZoomEngine.h"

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

ZoomEngine::ZoomEngine(const ZoomConfig& config) : config_(config) {}

void ZoomEngine::updateConfig(const ZoomConfig& config)
{
    std::lock_guard guard(lock_);
    config_ = config;
}

ZoomConfig ZoomEngine::config() const
{
    std::lock_guard guard(lock_);
    return config_;
}

void ZoomEngine::reset(double uptime)
{
    std::lock_guard guard(lock_);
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

    const double zoom = std::max(1.0, currentZoom_);
    const double half = 0.5 / zoom;
    const QPointF moved = currentCenter_ + centerVelocity_ * dt;
    currentCenter_ = QPointF(clampCenter(moved.x(), half, 1.0 - half), clampCenter(moved.y(), half, 1.0 - half));
    return ZoomTransform{zoom, currentCenter_};
}

} // namespace vantrel
