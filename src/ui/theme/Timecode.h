#pragma once

#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vantrel {

// The two time texts of the editor and the recordings library. Pure functions: safe on any
// thread.
namespace Timecode {

namespace detail {

// A non-negative time rounded to the nearest whole number, halves away from zero, clamped to
// the largest 64-bit value when it does not fit (including an infinite product).
inline std::int64_t roundedClamped(double value)
{
    const double rounded = std::round(value);
    // 2^63 is exactly representable; every double at or above it does not fit.
    if (!(rounded < 9223372036854775808.0))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

inline bool isUsableTime(double seconds)
{
    // Negative zero compares equal to zero and goes on.
    return std::isfinite(seconds) && seconds >= 0.0;
}

} // namespace detail

// Minutes, colon, two-digit seconds, point, two-digit frame within the second: 3725.5 s at 60
// fps gives "62:05.30". Minutes are not wrapped into hours. A time that is negative or not
// finite, and a frame rate below 1 or not finite, give "0:00.00".
inline QString string(double seconds, double fps)
{
    if (!detail::isUsableTime(seconds) || !std::isfinite(fps) || fps < 1.0)
        return QStringLiteral("0:00.00");
    const std::int64_t frames = detail::roundedClamped(seconds * fps);
    const std::int64_t framesPerSecond = detail::roundedClamped(std::trunc(fps));
    const std::int64_t wholeSeconds = frames / framesPerSecond;
    const std::int64_t frame = frames % framesPerSecond;
    return QString::asprintf("%lld:%02lld.%02lld", static_cast<long long>(wholeSeconds / 60),
                             static_cast<long long>(wholeSeconds % 60), static_cast<long long>(frame));
}

// Minutes, colon, two-digit seconds, the time rounded to whole seconds: 59.5 s gives "1:00".
// Minutes are not wrapped into hours. A time that is negative or not finite gives "0:00".
inline QString shortString(double seconds)
{
    if (!detail::isUsableTime(seconds))
        return QStringLiteral("0:00");
    const std::int64_t wholeSeconds = detail::roundedClamped(seconds);
    return QString::asprintf("%lld:%02lld", static_cast<long long>(wholeSeconds / 60),
                             static_cast<long long>(wholeSeconds % 60));
}

} // namespace Timecode

} // namespace vantrel
