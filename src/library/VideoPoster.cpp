#include "library/VideoPoster.h"

#include "platform/media/MediaReader.h"

#include <algorithm>

namespace vantrel::VideoPosters {

double posterTime(double duration)
{
    return std::min(duration * 0.5, 1.0);
}

std::optional<VideoPoster> load(const QString& path, std::stop_token stop)
{
    auto reader = media::MediaReader::open(path, stop);
    if (!reader)
        return std::nullopt;
    VideoPoster poster;
    poster.duration = (*reader)->probe().duration;
    if (poster.duration <= 0.0)
        return poster;
    auto frame = (*reader)->frameNear(posterTime(poster.duration), toleranceBefore, toleranceAfter,
                                      QSize(maxPixel, maxPixel));
    if (!frame) {
        // A read the limit stopped is no poster; a frame that failed to decode is one
        // without image.
        if (stop.stop_requested())
            return std::nullopt;
        return poster;
    }
    poster.image = std::move(*frame);
    return poster;
}

} // namespace vantrel::VideoPosters
