#include "core/AsyncTimeout.h"

#include <climits>
#include <cmath>

namespace vantrel::AsyncTimeout::detail {
namespace {

// Timers count whole milliseconds in an int.
constexpr double maxLimitSec = static_cast<double>(INT_MAX) / 1000.0;

} // namespace

double usableLimit(double seconds)
{
    if (std::isnan(seconds) || seconds <= 0.0)
        return 0.0;
    if (seconds > maxLimitSec)
        return maxLimitSec;
    return seconds;
}

} // namespace vantrel::AsyncTimeout::detail
