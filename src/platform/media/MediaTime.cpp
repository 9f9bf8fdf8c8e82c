#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace vantrel::media {
namespace {

__extension__ typedef __int128 Wide;

// Both times at the finer of their timescales.
std::pair<MediaTime, MediaTime> aligned(MediaTime a, MediaTime b)
{
    if (a.timescale == b.timescale)
        return {a, b};
    // Their least common multiple keeps both exact; past 32 bits, the finer of the two.
    const std::int64_t common = std::lcm(std::int64_t{a.timescale}, std::int64_t{b.timescale});
    const std::int32_t scale = common <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(common)
                                                                                  : std::max(a.timescale, b.timescale);
    auto at = [scale](MediaTime t) {
        const Wide scaled = static_cast<Wide>(t.value) * scale;
        // Rounded to the nearest tick, halves away from zero.
        const Wide half = t.timescale / 2;
        const Wide ticks = scaled >= 0 ? (scaled + half) / t.timescale : (scaled - half) / t.timescale;
        return MediaTime{static_cast<std::int64_t>(ticks), scale};
    };
    return {at(a), at(b)};
}

} // namespace

std::optional<MediaTime> MediaTime::fromSeconds(double seconds, std::int32_t timescale)
{
    if (timescale <= 0 || !std::isfinite(seconds))
        return std::nullopt;
    const double ticks = std::round(seconds * timescale);
    // 2^63 is exact as a double; the largest tick count is just below it.
    if (!(ticks >= -9223372036854775808.0 && ticks < 9223372036854775808.0))
        return std::nullopt;
    return MediaTime{static_cast<std::int64_t>(ticks), timescale};
}

MediaTime operator+(MediaTime a, MediaTime b)
{
    const auto [x, y] = aligned(a, b);
    return {x.value + y.value, x.timescale};
}

MediaTime operator-(MediaTime a, MediaTime b)
{
    const auto [x, y] = aligned(a, b);
    return {x.value - y.value, x.timescale};
}

std::strong_ordering operator<=>(MediaTime a, MediaTime b)
{
    return static_cast<Wide>(a.value) * b.timescale <=> static_cast<Wide>(b.value) * a.timescale;
}

} // namespace vantrel::media
