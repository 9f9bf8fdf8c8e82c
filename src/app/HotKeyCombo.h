#pragma once

#include "platform/MacKeyCodes.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace vantrel {

class UserDefaults;

// One hot key: a virtual key code (15 is R), a modifier mask (command 0x100, shift 0x200,
// option 0x800, control 0x1000, or-ed) and the text shown for it. Those two numbers are the
// stored form; platform/MacKeyCodes.h translates them for the keyboard and for display.
// On this desktop command is Ctrl, option is Alt, control is Super (Meta) and the text is
// Qt's native text of that chord, e.g. "Ctrl+Alt+R".
//
// Stored in the user defaults under "hotkey." + action id + ".keyCode" (integer),
// ".modifiers" (integer) and ".display" (string).
struct HotKeyCombo {
    quint32 keyCode = 0;
    quint32 carbonModifiers = 0;
    QString display;

    friend bool operator==(const HotKeyCombo&, const HotKeyCombo&) = default;

    static constexpr quint32 commandMask = 0x100;
    static constexpr quint32 shiftMask = 0x200;
    static constexpr quint32 optionMask = 0x800;
    static constexpr quint32 controlMask = 0x1000;
    static constexpr quint32 optionCommandMask = optionMask | commandMask;

    // The combination with its display text made from the key table ("Ctrl+Alt+R").
    static HotKeyCombo make(quint32 keyCode, quint32 carbonModifiers);

    // The combination stored in `defaults` under the action id, or `fallback`:
    // - nothing stored under ".keyCode": `fallback`;
    // - a key code or modifier mask that is not a whole number in 0 ... 4294967295: `fallback`;
    // - no modifier mask stored, or one without any of the four modifiers: `fallback`, so a
    //   bare key is never grabbed system-wide;
    // - no display text stored: the stored keys with `fallback`'s display text.
    static HotKeyCombo load(const QString& id, const HotKeyCombo& fallback, const UserDefaults& defaults);

    // Writes ".keyCode", ".modifiers" and ".display", in that order.
    void save(const QString& id, UserDefaults& defaults) const;

    // Ctrl+Alt with a digit 0 ... 9 of the number row: the digit key with option and command.
    static HotKeyCombo optionCommandDigit(int digit);

    // The defaults of the three main keys: record (Ctrl+Alt+R), screenshot (Ctrl+Alt+S) and
    // annotation (Ctrl+Alt+A). Their owners and the walkthrough's list share them.
    static HotKeyCombo recordDefault() { return optionCommandR(); }
    static HotKeyCombo captureDefault() { return make(MacKeyCodes::Keys::S, optionCommandMask); }
    static HotKeyCombo annotateDefault() { return make(MacKeyCodes::Keys::A, optionCommandMask); }

    // The per-action defaults of the cancel-all key and the per-mode keys.
    static HotKeyCombo cancelAllDefault() { return optionCommandDigit(0); }
    static HotKeyCombo recordDisplayDefault() { return optionCommandDigit(1); }
    static HotKeyCombo recordRegionDefault() { return optionCommandDigit(2); }
    static HotKeyCombo recordWindowDefault() { return optionCommandDigit(3); }
    static HotKeyCombo shotFullScreenDefault() { return optionCommandDigit(4); }
    static HotKeyCombo shotRegionDefault() { return optionCommandDigit(5); }
    static HotKeyCombo shotWindowDefault() { return optionCommandDigit(6); }

    // Ctrl+Alt+R (R with option and command): what a mode without a default of its own
    // falls back to.
    static HotKeyCombo optionCommandR() { return make(MacKeyCodes::Keys::R, optionCommandMask); }

    static QString keyCodeKey(const QString& id) { return QStringLiteral("hotkey.") + id + QStringLiteral(".keyCode"); }
    static QString modifiersKey(const QString& id)
    {
        return QStringLiteral("hotkey.") + id + QStringLiteral(".modifiers");
    }
    static QString displayKey(const QString& id) { return QStringLiteral("hotkey.") + id + QStringLiteral(".display"); }
};

} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::HotKeyCombo)
