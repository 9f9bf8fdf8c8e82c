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

} // namespace vantrel::KeyboardMap
