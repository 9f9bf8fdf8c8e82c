#include "app/widgets/ReducedMotion.h"

#include <atomic>

namespace vantrel::ReducedMotion {
namespace {

// -1: no override; 0 or 1: the forced answer.
std::atomic<int> forced{-1};

} // namespace

bool isOn()
{
    const int value = forced.load();
    if (value >= 0)
        return value == 1;
    // Qt offers no portable reading of the desktop's "reduce motion" switch (GNOME keeps it
    // in its settings daemon as gtk-enable-animations); until one is read, motion stays on.
    return false;
}

void setOverride(std::optional<bool> reduced)
{
    forced.store(reduced ? (*reduced ? 1 : 0) : -1);
}

} // namespace vantrel::ReducedMotion
