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

// Virtual key codes by name, for the default chords and the tests. Letters and digits
// follow the physical ANSI layout, so neither runs in alphabetical or numeric order.
namespace Keys {
inline constexpr quint32 A = 0;
inline constexpr quint32 S = 1;
inline constexpr quint32 D = 2;
inline constexpr quint32 F = 3;
inline constexpr quint32 H = 4;
inline constexpr quint32 G = 5;
inline constexpr quint32 Z = 6;
inline constexpr quint32 X = 7;
inline constexpr quint32 C = 8;
inline constexpr quint32 V = 9;
inline constexpr quint32 B = 11;
inline constexpr quint32 Q = 12;
inline constexpr quint32 W = 13;
inline constexpr quint32 E = 14;
inline constexpr quint32 R = 15;
inline constexpr quint32 Y = 16;
inline constexpr quint32 T = 17;
inline constexpr quint32 Digit1 = 18;
inline constexpr quint32 Digit2 = 19;
inline constexpr quint32 Digit3 = 20;
inline constexpr quint32 Digit4 = 21;
inline constexpr quint32 Digit6 = 22;
inline constexpr quint32 Digit5 = 23;
inline constexpr quint32 Digit9 = 25;
inline constexpr quint32 Digit7 = 26;
inline constexpr quint32 Digit8 = 28;
inline constexpr quint32 Digit0 = 29;
inline constexpr quint32 O = 31;
inline constexpr quint32 U = 32;
inline constexpr quint32 I = 34;
inline constexpr quint32 P = 35;
inline constexpr quint32 Return = 36;
inline constexpr quint32 L = 37;
inline constexpr quint32 J = 38;
inline constexpr quint32 K = 40;
inline constexpr quint32 N = 45;
inline constexpr quint32 M = 46;
inline constexpr quint32 Tab = 48;
inline constexpr quint32 Space = 49;
inline constexpr quint32 Escape = 53;
inline constexpr quint32 Keypad1 = 83;
inline constexpr quint32 F1 = 122;

// The number row, indexed by the digit it types.
inline constexpr quint32 digits[10] = {Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9};
} // namespace Keys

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
