#pragma once

#include "platform/InputTap.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace vantrel {

// One key press as a keyboard layout reads it.
struct KeyPressInfo {
    uint32_t keycode = 0;
    // The key's XKB keysym with only Shift, Caps Lock, Num Lock and AltGr applied (Shift+Tab
    // is ISO_Left_Tab, Ctrl+C is "c").
    uint32_t keysym = 0;
    // What the key typed at that level, at most 4 UTF-16 units; empty for keys that type
    // nothing (modifiers, arrows, function keys).
    QString characters;
    // The modifiers held at the moment of the press.
    bool ctrl = false;
    bool alt = false; // Mod1
    bool shift = false;
    bool super = false; // Mod4
    // Every modifier held or locked at the press, as the display server's own key events
    // carry it (X11: the core state, Shift 0x1, Lock 0x2, Control 0x4, Mod1...Mod5
    // 0x8...0x80). System-wide grabs are matched against this (GrabbedChords).
    uint32_t modifierState = 0;
};

// A keyboard state of our own for the raw key events of an InputTap, which carry neither
// modifiers nor layout nor a repeat flag one can rely on.
//
// The state holds the session's keymap and follows each press and release it is given, so it
// knows the held modifiers at every press. It follows keymap changes too: a press is read
// with the keymap of that moment. A press of a key that is already held is an automatic
// repeat and is dropped.
//
// Used by one thread at a time (the key tap's).
class KeyboardState {
public:
    // Opens the state of the back end this build has on `displayName` (empty: $DISPLAY) and
    // reads the keymap. The error is a developer text.
    static std::expected<std::unique_ptr<KeyboardState>, QString> open(const QByteArray& displayName);

    virtual ~KeyboardState() = default;

    KeyboardState(const KeyboardState&) = delete;
    KeyboardState& operator=(const KeyboardState&) = delete;

    // Feeds one raw event. A press of a key not held yet gives the press read with the keymap
    // and modifiers of that moment; repeats, releases and button events give nothing.
    virtual std::optional<KeyPressInfo> take(const RawInputEvent& event) = 0;

    // How many times the keymap has been read since open() (1 after it).
    virtual int keymapReads() const = 0;

protected:
    KeyboardState() = default;
};

} // namespace vantrel
