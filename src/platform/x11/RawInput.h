#pragma once

#include "platform/x11/XcbReply.h"

#include <QString>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>
#include <expected>

namespace vantrel::x11 {

// XInput 2.2 on `c`, which raw events need: its major opcode (the extension field of its
// events), or why not (a developer text).
inline std::expected<uint8_t, QString> xinput22(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present)
        return std::unexpected(QStringLiteral("the X server has no XInputExtension"));
    const XcbReply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version)
        return std::unexpected(QStringLiteral("XInput did not answer a version query"));
    if (version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2))
        return std::unexpected(
            QStringLiteral("XInput %1.%2 is older than 2.2").arg(version->major_version).arg(version->minor_version));
    return extension->major_opcode;
}

// Selects the raw events `bits` (XCB_INPUT_XI_EVENT_MASK_RAW_…) of every master device on
// `root`; they then come whoever holds the keyboard or pointer. Empty, or why the server
// refused (a developer text).
inline std::expected<void, QString> selectRawEvents(xcb_connection_t* c, xcb_window_t root, uint32_t bits)
{
    // The request body of XISelectEvents for one device: the mask header and one mask word.
    struct SingleEventMask {
        xcb_input_event_mask_t head;
        uint32_t bits;
    };
    const SingleEventMask mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, bits};
    const XcbError error(xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &mask.head)));
    if (error)
        return std::unexpected(
            QStringLiteral("the X server refused the raw-event selection (error %1)").arg(error->error_code));
    return {};
}

} // namespace vantrel::x11
