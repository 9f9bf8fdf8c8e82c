#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vantrel {

// Turns one key press into the text of the keystroke pill: the held modifiers by their Linux
// names in Qt's order ("Ctrl+Alt+Shift+Super+"), then the key's symbol or the character it
// typed ("Ctrl+C", "Shift+⇥", "A").
//
// Modifier flags keep the event-flag bits the rest of the keystroke code uses; the chord
// modifiers map as Ctrl = command, Alt = option, Super = control, as they do for hot keys.
// Special keys are found by X keysym (the values of the X protocol's keysym table).
namespace KeystrokeFormatter {

inline constexpr uint64_t superFlag = 0x40000; // control
inline constexpr uint64_t altFlag = 0x80000;   // option
inline constexpr uint64_t shiftFlag = 0x20000; // shift
inline constexpr uint64_t ctrlFlag = 0x100000; // command
// Ctrl, Alt and Super make a press a shortcut.
inline constexpr uint64_t shortcutMask = superFlag | altFlag | ctrlFlag;

// The symbol or name shown for a special key, or null when `keysym` is an ordinary key.
// Return "↩", Tab "⇥", space "␣", BackSpace "⌫", Delete "⌦", Escape "⎋", the arrows
// "←" "→" "↓" "↑", F1 ... F12, and Qt's names for Enter, Home, End, PgUp and PgDown;
// keypad keys show as their main-block twins.
const char* specialKeySymbol(uint32_t keysym);

// "Ctrl+", "Alt+", "Shift+", "Super+" in that order, each when its flag is set.
QString modifierPrefix(uint64_t flags);

// The pill text for a press of `keysym` with `flags` held, where `characters` is what the
// key typed with only Shift and the lock keys applied; nullopt when there is nothing to show.
// A special key keeps every modifier ("Shift+⇥"). Otherwise the first character that is not
// a control character is the key text: upper-cased when Ctrl, Alt or Super is held, and with
// Shift dropped when none is (the character already shows it).
std::optional<QString> display(uint32_t keysym, uint64_t flags, const QString& characters);

} // namespace KeystrokeFormatter
} // namespace vantrel
