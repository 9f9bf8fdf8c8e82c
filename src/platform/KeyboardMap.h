#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace vantrel {

// The hardware key codes of the running X session's current keyboard layout, for code that
// watches raw key events (which report key codes, not symbols).
namespace KeyboardMap {

// Every X key code that produces the key of a stored virtual key code (see MacKeyCodes.h;
// 53 is Escape). Empty when there is no X server or the layout has no such key.
std::vector<quint32> keycodesFor(quint32 macKeyCode);

// The stored virtual key code of the key behind an X key code, read from that key's own
// symbols in the current layout, unshifted level first, then the shifted level: the map the
// grabs use (GlobalShortcuts), read the other way. So the
// key that types "&" and, shifted, "1" on a French layout is the 1 key, and Shift+1 on any
// layout is the 1 key, whatever character it types. nullopt when there is no X server or
// none of the key's symbols is a key the table knows (modifier keys, media keys, ...).
std::optional<quint32> macKeyCodeFor(quint32 keycode);

} // namespace KeyboardMap
} // namespace vantrel
