#pragma once

#include "platform/KeyboardState.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace vantrel::x11 {

// The X11 KeyboardState, for raw XInput 2 key events, which carry neither modifiers nor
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
class XkbKeyboardState final : public KeyboardState {
public:
    // Connects to `displayName` (empty: $DISPLAY) and reads the keymap. The error is a
    // developer text.
    static std::expected<std::unique_ptr<XkbKeyboardState>, QString> open(const QByteArray& displayName);
    ~XkbKeyboardState() override;

    XkbKeyboardState(const XkbKeyboardState&) = delete;
    XkbKeyboardState& operator=(const XkbKeyboardState&) = delete;

    // Feeds one raw event. A press of a key not held yet gives the press read with the keymap
    // and modifiers of that moment; repeats, releases and button events give nothing.
    std::optional<KeyPressInfo> take(const RawInputEvent& event) override;

    // How many times the keymap has been read since open() (1 after it).
    int keymapReads() const override;

private:
    class Impl;
    explicit XkbKeyboardState(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

} // namespace vantrel::x11
