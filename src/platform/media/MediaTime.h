#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace vantrel::media {

// A point or a length on a movie's timeline: a whole number of ticks over a timescale (ticks
// per second), so that sums of times at one timescale stay exact. Two times compare by the
// instant they name, whatever their timescales: 1/2 equals 15000/30000.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1; // above 0

    // The tick nearest to `seconds` at `timescale` (halves away from zero); none when the
    // seconds are not finite or the ticks do not fit, or the timescale is not above 0.
    static std::optional<MediaTime> fromSeconds(double seconds, std::int32_t timescale);

    double seconds() const { return static_cast<double>(value) / timescale; }

    // At the least common multiple of the two timescales, exact; when that does not fit 32
    // bits, at the finer of the two, to the nearest tick.
    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);
    friend bool operator==(MediaTime a, MediaTime b) { return (a <=> b) == 0; }
    friend std::strong_ordering operator<=>(MediaTime a, MediaTime b);
};

// A stretch of a timeline: where it starts and how long it lasts.
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    MediaTime end() const { return start + duration; }
    // Whether `time` lies in [start, end).
    bool contains(MediaTime time) const { return start <= time && time < end(); }

    friend bool operator==(const MediaTimeRange&, const MediaTimeRange&) = default;
};

} // namespace vantrel::media
