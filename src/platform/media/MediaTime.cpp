/*
 * Does rational-time arithmetic by widening 64-bit tick counts to 128 bits before multiplying.
 * Sums and differences share one routine, and their results are narrowed back through a range
 * check that turns an overflow into the invalid time. An invalid operand makes the result invalid
 * too, so a chain of sums can be checked once at its end.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace vantrel::media {
namespace {

__extension__ typedef __int128 Wide;

constexpr int64_t maxTicks = std::numeric_limits<int64_t>::max();

// value × to / from, rounded to the nearest whole number, halves away from zero.
Wide rescaleNearest(Wide value, Wide to, Wide from)
{
    // A 64-bit count times a 32-bit timescale stays below 96 bits, so the product cannot overflow.
    const Wide scaled = value * to;
    const Wide half = from / 2;
    // Division truncates toward zero, so a negative value is rounded as its positive mirror: -3
    // ticks of 1/2 give -((3 + 1) / 2) = -2.
    if (scaled >= 0)
        return (scaled + half) / from;
    return -((-scaled + half) / from);
}

MediaTime fromWide(Wide value, int32_t timescale)
{
    if (value > maxTicks || value < -maxTicks)
        return MediaTime::invalid();
    return {static_cast<int64_t>(value), timescale};
}

// Both times at one timescale: their least common multiple when it fits, else the larger
// one (the smaller side rounded to it).
MediaTime combine(MediaTime a, MediaTime b, int sign)
{
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    // For 1/2 + 1/3 the common scale is 6, and the sides become 3 and 2, giving 5/6.
    const int64_t common = std::lcm(static_cast<int64_t>(a.timescale), static_cast<int64_t>(b.timescale));
    if (common <= std::numeric_limits<int32_t>::max()) {
        const Wide left = static_cast<Wide>(a.value) * (common / a.timescale);
        const Wide right = static_cast<Wide>(b.value) * (common / b.timescale);
        return fromWide(left + sign * right, static_cast<int32_t>(common));
    }
    const int32_t scale = std::max(a.timescale, b.timescale);
    // The side already at the larger timescale passes through unchanged; only the other can lose
    // precision.
    const Wide left = rescaleNearest(a.value, scale, a.timescale);
    const Wide right = rescaleNearest(b.value, scale, b.timescale);
    return fromWide(left + sign * right, scale);
}

} // namespace

std::optional<MediaTime> MediaTime::fromSeconds(double seconds, int32_t timescale)
{
    if (!std::isfinite(seconds) || timescale <= 0)
        return std::nullopt;
    const double ticks = std::round(seconds * timescale);
    // 2^63 is exact as a double; the largest tick count is just below it.
    if (!(ticks >= -9223372036854775808.0 && ticks < 9223372036854775808.0))
        return std::nullopt;
    return MediaTime{static_cast<int64_t>(ticks), timescale};
}

double MediaTime::seconds() const
{
    if (!isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::convertScale(int32_t scale) const
{
    if (!isValid() || scale <= 0)
        return invalid();
    return fromWide(rescaleNearest(value, scale, timescale), scale);
}

int64_t MediaTime::floorTicks(int32_t scale) const
{
    if (!isValid() || scale <= 0)
        return 0;
    const Wide scaled = static_cast<Wide>(value) * scale;
    Wide quotient = scaled / timescale;
    // Truncation has already floored positive values; a negative one with a remainder needs one
    // step down: -1/2 at scale 1 gives 0, then -1.
    if (scaled % timescale != 0 && scaled < 0)
        --quotient;
    return static_cast<int64_t>(quotient);
}

MediaTime operator+(MediaTime a, MediaTime b)
{
    return combine(a, b, 1);
}

MediaTime operator-(MediaTime a, MediaTime b)
{
    return combine(a, b, -1);
}

bool operator==(MediaTime a, MediaTime b)
{
    return (a <=> b) == 0;
}

std::weak_ordering operator<=>(MediaTime a, MediaTime b)
{
    // False orders before true, so an invalid time sorts below a valid one and two invalid times
    // are equivalent.
    if (!a.isValid() || !b.isValid())
        return a.isValid() <=> b.isValid();
    // Cross-multiplying by positive timescales keeps the order without rounding.
    const Wide left = static_cast<Wide>(a.value) * b.timescale;
    const Wide right = static_cast<Wide>(b.value) * a.timescale;
    return left < right ? std::weak_ordering::less
                        : (left > right ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

} // namespace vantrel::media
