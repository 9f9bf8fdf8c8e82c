#pragma once

#include <optional>

namespace vantrel {

// Whether the user asked the desktop for less motion. One answer for the whole application:
// views that animate (lifts, fades, badge transitions) ask it each time they would start an
// animation and, when it is on, jump to the end state instead.
namespace ReducedMotion {

// The override when one is set, else the desktop's setting; false where the desktop has none.
bool isOn();
// Tests (and a future preference) force the answer; none goes back to the desktop's.
void setOverride(std::optional<bool> reduced);

} // namespace ReducedMotion
} // namespace vantrel
