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
    const auto symbolAt = [&](quint32 code, int level) {
        return xcb_key_symbols_get_keysym(symbols.get(), xcb_keycode_t(code), level);
    };
    // A grab looks a key up as the keys with its symbol on the first level, else those with
    // it on the second, an upper-case letter standing for its lower case; the press is read
    // the same way so that it names a key whose grab includes this very key code.
    const auto sameSymbol = [](xcb_keysym_t symbol, quint32 keysym) {
        return symbol == keysym || (keysym >= 'a' && keysym <= 'z' && symbol == keysym - 0x20);
    };
    const auto onFirstLevelSomewhere = [&](quint32 keysym) {
        for (quint32 code = 8; code <= 255; ++code) {
            if (sameSymbol(symbolAt(code, 0), keysym))
                return true;
        }
        return false;
    };
    for (int level = 0; level < 2; ++level) {
        const xcb_keysym_t symbol = symbolAt(keycode, level);
        if (symbol == XCB_NO_SYMBOL)
            continue;
        for (const MacKeyCodes::Key& key : MacKeyCodes::table()) {
            if (sameSymbol(symbol, key.keysym) && (level == 0 || !onFirstLevelSomewhere(key.keysym)))
                return key.macKeyCode;
        }
    }
    return std::nullopt;
}

} // namespace vantrel::KeyboardMap
