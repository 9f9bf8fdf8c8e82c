#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace vantrel::media {

// A point or a length on a media timeline: `value` ticks of 1/`timescale` second (zero by
// default). Comparisons are exact between any two timescales: 1/2 equals 15000/30000. Sums
// and differences are exact whenever the least common multiple of the two timescales fits in
// 32 bits (otherwise the result is at the larger timescale, rounded to the nearest tick). A
// timescale of 0 is an invalid time, which is also what an overflowing sum gives; it compares
// below every valid time.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 1;

    constexpr MediaTime() = default;
    constexpr MediaTime(int64_t ticks, int32_t scale) : value(ticks), timescale(scale > 0 ? scale : 0) {}

    static constexpr MediaTime zero() { return {0, 1}; }
    static constexpr MediaTime invalid() { return {0, 0}; }
    // The tick nearest to `seconds` (halves away from zero); none when `seconds` is not
    // finite, the timescale is not positive or the ticks do not fit.
    static std::optional<MediaTime> fromSeconds(double seconds, int32_t timescale);

    constexpr bool isValid() const { return timescale > 0; }
    double seconds() const;
    // The same time at `scale`, rounded to the nearest tick (halves away from zero).
    MediaTime convertScale(int32_t scale) const;
    // The ticks at `scale` of the latest tick at or before this time.
    int64_t floorTicks(int32_t scale) const;

    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);
    MediaTime& operator+=(MediaTime other) { return *this = *this + other; }
    MediaTime& operator-=(MediaTime other) { return *this = *this - other; }
    // Equal when they name the same instant: 1/2 equals 15000/30000.
    friend bool operator==(MediaTime a, MediaTime b);
    friend std::weak_ordering operator<=>(MediaTime a, MediaTime b);
};

// A stretch of a timeline: from `start` for `duration`, the end excluded.
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    MediaTime end() const { return start + duration; }
    bool isEmpty() const { return !(duration > MediaTime::zero()); }
    // start ≤ time < end.
    bool contains(MediaTime time) const { return start <= time && time < end(); }
    friend bool operator==(const MediaTimeRange&, const MediaTimeRange&) = default;
};

} // namespace vantrel::media
