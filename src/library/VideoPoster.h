#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <stop_token>

namespace vantrel {

// The poster of one movie.
struct VideoPoster {
    // The poster frame, at most 264 × 264 pixels, upright; none when no frame could be made.
    std::optional<QImage> image;
    // The movie's duration in seconds; 0 when it reports no positive finite duration.
    double duration = 0.0;
};

namespace VideoPosters {

inline constexpr int maxPixel = 264;
// The frame may come from this far before or after the poster time.
inline constexpr double toleranceBefore = 0.5;
inline constexpr double toleranceAfter = 1.5;

// One second in, or the middle of a movie shorter than two seconds.
double posterTime(double duration);

// Reads the poster of the movie at `path` on the calling thread; none when the movie cannot
// be opened or read, or `stop` tripped. Opening and reading give up soon after `stop` trips.
std::optional<VideoPoster> load(const QString& path, std::stop_token stop);

} // namespace VideoPosters
} // namespace vantrel
