#pragma once

#include <QtGlobal>

#include <vector>

namespace vantrel {

// The hardware key codes of the running X session's current keyboard layout, for code that
// watches raw key events (which report key codes, not symbols).
namespace KeyboardMap {

// Every X key code that produces the key of a stored virtual key code (see MacKeyCodes.h;
// 53 is Escape). Empty when there is no X server or the layout has no such key.
std::vector<quint32> keycodesFor(quint32 macKeyCode);

} // namespace KeyboardMap
} // namespace vantrel
