#include "platform/KeyboardMap.h"

#include "platform/MacKeyCodes.h"
#include "platform/x11/XConnection.h"

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace vantrel::KeyboardMap {
namespace {

struct FreeKeySymbols {
    void operator()(xcb_key_symbols_t* symbols) const noexcept { xcb_key_symbols_free(symbols); }
};

} // namespace

std::vector<quint32> keycodesFor(quint32 macKeyCode)
{
    const MacKeyCodes::Key* key = MacKeyCodes::find(macKeyCode);
    if (!key)
        return {};
    auto connection = x11::XConnection::open();
    if (!connection)
        return {};
    std::unique_ptr<xcb_key_symbols_t, FreeKeySymbols> symbols(xcb_key_symbols_alloc(connection->get()));
    if (!symbols)
        return {};
    std::unique_ptr<xcb_keycode_t, x11::XcbFree> codes(
        xcb_key_symbols_get_keycode(symbols.get(), static_cast<xcb_keysym_t>(key->keysym)));
    std::vector<quint32> result;
    if (codes)
        for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code)
            result.push_back(*code);
    return result;
}

std::optional<quint32> macKeyCodeFor(quint32 keycode)
{
    if (keycode < 8 || keycode > 255)
        return std::nullopt;
    auto connection = x11::XConnection::open();
    if (!connection)
        return std::nullopt;
    std::unique_ptr<xcb_key_symbols_t, FreeKeySymbols> symbols(xcb_key_symbols_alloc(connection->get()));
    if (!symbols)
        return std::nullopt;
    // Two levels per group; a core keymap rarely has more than four groups.
    constexpr int kColumns = 8;
    for (int column = 0; column < kColumns; ++column) {
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols.get(), xcb_keycode_t(keycode), column);
        if (keysym == XCB_NO_SYMBOL)
            continue;
        for (const MacKeyCodes::Key& key : MacKeyCodes::table()) {
            if (key.keysym == keysym)
                return key.macKeyCode;
        }
    }
    return std::nullopt;
}

} // namespace vantrel::KeyboardMap
