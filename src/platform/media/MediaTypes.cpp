#include "platform/media/MediaTypes.h"

#include <cmath>

namespace vantrel::media {

int64_t TimeBase::ticks(double seconds) const
{
    return std::llround(seconds * den / num);
}

double TimeBase::seconds(int64_t ticks) const
{
    return static_cast<double>(ticks) * num / den;
}

} // namespace vantrel::media
