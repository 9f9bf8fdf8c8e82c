#pragma once

#include <QRect>
#include <QString>
#include <QtGlobal>

#include <expected>
#include <optional>
#include <vector>

namespace vantrel {

// One top-level window as the window manager describes it, with nothing decided yet about
// whether it can be picked.
struct WindowDescription {
    // What the window is for, from _NET_WM_WINDOW_TYPE (the first type the window lists
    // that is known). A window that names no type is `normal`, or `dialog` when it is
    // transient for another window, as EWMH says.
    enum class Type {
        normal,
        dialog,
        other, // desktop, dock, toolbar, menu, utility, splash, notification, tooltip, ...
    };

    std::optional<quint32> id; // the client window the window manager lists
    Type type = Type::normal;
    std::optional<qint64> pid;        // _NET_WM_PID, only when the window runs on this machine
    std::optional<QRect> frame;       // global pixels, the window manager's frame included
    std::optional<QString> ownerName; // the WM_CLASS class (else instance)
    bool viewable = false;            // mapped and viewable
    bool hiddenState = false;         // _NET_WM_STATE_HIDDEN (minimised while still mapped)
};

// The top-level windows front to back: the window manager's _NET_CLIENT_LIST_STACKING
// reversed (or _NET_CLIENT_LIST), or without a window manager the mapped top-level
// windows that are not override-redirect, top first. Opens its own short connection, so
// any thread may call it. The error is a developer text.
namespace WindowDescriptions {

std::expected<std::vector<WindowDescription>, QString> current();

} // namespace WindowDescriptions
} // namespace vantrel
