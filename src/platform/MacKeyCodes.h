#pragma once

#include <Qt>
#include <QString>

#include <optional>
#include <span>

namespace vantrel {

// Hot keys are stored the way the desktop they were first designed for stores them: a
// hardware-independent virtual key code (15 is R, 36 is Return, 29 is the 0 key ...) and a
// modifier mask (command 0x100, shift 0x200, option 0x800, control 0x1000). Those numbers
// are kept on disk unchanged; this table translates them for the X11 back end (a keysym,
// looked up in the current keymap when a chord is grabbed) and for Qt (the key a QKeyEvent
// reports and the key shown in a QKeySequence).
//
// Modifiers map as: command → Ctrl, option → Alt (X Mod1), control → Super/Meta (X Mod4),
// shift → Shift.
namespace MacKeyCodes {

inline constexpr quint32 commandMask = 0x100;
inline constexpr quint32 shiftMask = 0x200;
inline constexpr quint32 optionMask = 0x800;
inline constexpr quint32 controlMask = 0x1000;
// The four bits above; any other bit of a stored mask is kept but has no effect.
inline constexpr quint32 chordModifierMask = commandMask | shiftMask | optionMask | controlMask;

struct Key {
    quint32 macKeyCode;
    quint32 keysym; // X keysym of the key's unshifted symbol (lower case for letters)
    Qt::Key qtKey;  // the key Qt reports for it (upper case for letters)
    bool keypad;    // Qt reports it with Qt::KeypadModifier
};

// Every key that can be part of a hot key, ordered by virtual key code.
std::span<const Key> table();

const Key* find(quint32 macKeyCode);

// The virtual key code of a key Qt reported. Besides the table's own keys, the shifted
// symbols of a US layout (Shift+1 arrives as '!', Shift+Tab as Backtab) map to the key that
// carries them. nullopt for keys that cannot be hot keys (modifier keys, media keys, ...).
std::optional<quint32> fromQtKey(int qtKey, bool keypad);

// Stored mask → Qt modifiers, and back. Qt::KeypadModifier and other flags are ignored.
Qt::KeyboardModifiers qtModifiers(quint32 carbonModifiers);
quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

// The text a user sees for a chord: Qt's native text for the mapped modifiers and key,
// e.g. "Ctrl+Alt+R". Empty for a key code that is not in the table.
QString displayText(quint32 macKeyCode, quint32 carbonModifiers);

} // namespace MacKeyCodes
} // namespace vantrel
