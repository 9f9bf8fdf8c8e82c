#pragma once

#include "platform/x11/XInputListener.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace vantrel::x11 {

// One key press as a keyboard layout reads it.
struct KeyPressInfo {
    uint32_t keycode = 0;
    // The key's symbol with only Shift, Caps Lock, Num Lock and AltGr applied (Shift+Tab is
    // ISO_Left_Tab, Ctrl+C is "c").
    uint32_t keysym = 0;
    // What the key typed at that level, at most 4 UTF-16 units; empty for keys that type
    // nothing (modifiers, arrows, function keys).
    QString characters;
    // The modifiers held at the moment of the press.
    bool ctrl = false;
    bool alt = false;   // Mod1
    bool shift = false;
    bool super = false; // Mod4
};

// A keyboard state of our own for raw XInput 2 key events, which carry neither modifiers nor
// layout nor a repeat flag one can rely on.
//
// The state holds the server's keymap (xkbcommon, read from the core keyboard) and follows
// each press and release it is given, so it knows the held modifiers at every press. It has
// its own X connection on which it hears keymap changes: before each press it catches up
// with the server and reads the keymap again when it changed (`xdotool type` binds missing
// characters to a spare key for the moment it types them). A press of a key that is already
// held is an automatic repeat and is dropped.
//
// Used by one thread at a time (the key tap's).
class XkbKeyboardState {
public:
    // Connects to `displayName` (empty: $DISPLAY) and reads the keymap. The error is a
    // developer text.
    static std::expected<std::unique_ptr<XkbKeyboardState>, QString> open(const QByteArray& displayName);
    ~XkbKeyboardState();

    XkbKeyboardState(const XkbKeyboardState&) = delete;
    XkbKeyboardState& operator=(const XkbKeyboardState&) = delete;

    // Feeds one raw event. A press of a key not held yet gives the press read with the keymap
    // and modifiers of that moment; repeats, releases and button events give nothing.
    std::optional<KeyPressInfo> take(const RawInputEvent& event);

    // How many times the keymap has been read since open() (1 after it).
    int keymapReads() const;

private:
    class Impl;
    explicit XkbKeyboardState(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

} // namespace vantrel::x11
