/*
 * Describes the current top-level windows: type, place, owner and visibility. current() opens a
 * connection, loads the atoms, then calls readWindow() for each window and keeps the order in
 * which they were listed. readWindow() leaves the choice of type to readType(). Details that
 * cannot be read stay at their defaults, and a window is skipped just when its attributes are
 * gone. A connection that breaks on the way turns the whole result into an error.
 */
#include "platform/WindowDescriptions.h"

#include "platform/x11/XConnection.h"

#include <QByteArrayList>

#include <unistd.h>

#include <climits>

namespace vantrel::WindowDescriptions {
namespace {

using x11::XcbReply;
using x11::XConnection;

// A window may list several types in order of preference, and types not known here are passed
// over. An unknown type followed by UTILITY and NORMAL gives other, because UTILITY comes first.
WindowDescription::Type readType(XConnection& c, xcb_window_t window)
{
    const auto types = c.cardinals(window, c.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    const xcb_atom_t normal = c.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t dialog = c.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    // A type added here should also go into the preload list in current(), which names the same
    // atoms.
    const std::initializer_list<const char*> others = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",       "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_UTILITY",    "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_COMBO",      "_NET_WM_WINDOW_TYPE_DND"};
    for (uint32_t type : types) { // the first known type decides
        if (type == normal)
            return WindowDescription::Type::normal;
        if (type == dialog)
            return WindowDescription::Type::dialog;
        for (const char* name : others)
            if (type == c.atom(name))
                return WindowDescription::Type::other;
    }
    // Reached when the window has no type, or none that is known. A window that is transient for
    // another then counts as a dialog, the rest as normal, which is the rule of the window manager
    // hints standard.
    const auto transientFor = c.cardinals(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    return transientFor.empty() ? WindowDescription::Type::normal : WindowDescription::Type::dialog;
}

// More lenient than the function of the same name in the screen listing: a window whose top-level
// window or geometry cannot be read is still described, with its frame left at the default.
std::optional<WindowDescription> readWindow(XConnection& c, xcb_window_t window, const QString& ownHost)
{
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), nullptr));
    if (!attributes)
        return std::nullopt; // gone meanwhile

    WindowDescription description;
    description.id = window;
    // Viewable means that the window and all its ancestors are mapped. It says nothing about being
    // covered by other windows.
    description.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    description.type = readType(c, window);

    // The outer window's position is relative to the root, unlike that of a client inside a frame.
    // The border is added on both sides: a height of 600 with a border of 1 gives 602.
    if (auto frameWindow = c.topLevelOf(window)) {
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), *frameWindow), nullptr));
        if (geometry)
            description.frame = QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                                      geometry->height + 2 * geometry->border_width);
    }

    // Format 8 means the property holds bytes; any other format is ignored rather than read as
    // text.
    if (auto wmClass = c.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING); wmClass && wmClass->format == 8) {
        const char* bytes = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
        const int length = xcb_get_property_value_length(wmClass.get());
        const QList<QByteArray> parts = QByteArray(bytes, length).split('\0'); // "instance\0Class\0"
        const QString instance = parts.size() > 0 ? QString::fromLocal8Bit(parts[0]) : QString();
        const QString klass = parts.size() > 1 ? QString::fromLocal8Bit(parts[1]) : QString();
        // For "xterm\0XTerm\0" this gives "XTerm"; with an empty class it would be "xterm".
        description.ownerName = klass.isEmpty() ? instance : klass;
    }

    if (auto pid = c.cardinals(window, c.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL); !pid.empty()) {
        // A process id means something only on its own machine.
        auto machine = c.text(window, XCB_ATOM_WM_CLIENT_MACHINE);
        // A window that names another host gets no pid, since the number could match an unrelated
        // local process. A missing or empty host name counts as local.
        if (!machine || machine->isEmpty() || *machine == ownHost)
            description.pid = pid.front();
    }

    const xcb_atom_t hidden = c.atom("_NET_WM_STATE_HIDDEN");
    // The state is a list of atoms, and hidden may stand anywhere in it. It is kept apart from
    // viewable, so a caller can tell the two conditions from each other.
    for (uint32_t state : c.cardinals(window, c.atom("_NET_WM_STATE"), XCB_ATOM_ATOM))
        if (state == hidden)
            description.hiddenState = true;
    return description;
}

} // namespace

std::expected<std::vector<WindowDescription>, QString> current()
{
    auto opened = XConnection::open();
    if (!opened)
        return std::unexpected(opened.error());
    XConnection& c = *opened;
    c.preloadAtoms({"_NET_SUPPORTING_WM_CHECK",
                    "_NET_CLIENT_LIST_STACKING",
                    "_NET_CLIENT_LIST",
                    "_NET_WM_PID",
                    "_NET_WM_WINDOW_TYPE",
                    "_NET_WM_WINDOW_TYPE_NORMAL",
                    "_NET_WM_WINDOW_TYPE_DIALOG",
                    "_NET_WM_WINDOW_TYPE_DESKTOP",
                    "_NET_WM_WINDOW_TYPE_DOCK",
                    "_NET_WM_WINDOW_TYPE_TOOLBAR",
                    "_NET_WM_WINDOW_TYPE_MENU",
                    "_NET_WM_WINDOW_TYPE_UTILITY",
                    "_NET_WM_WINDOW_TYPE_SPLASH",
                    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                    "_NET_WM_WINDOW_TYPE_TOOLTIP",
                    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                    "_NET_WM_WINDOW_TYPE_COMBO",
                    "_NET_WM_WINDOW_TYPE_DND",
                    "_NET_WM_STATE",
                    "_NET_WM_STATE_HIDDEN"});
    // Looked up once and passed to every readWindow() call.
    const QString ownHost = XConnection::hostName();
    std::vector<WindowDescription> list;
    for (xcb_window_t window : c.topLevelWindowsFrontToBack(false))
        if (auto description = readWindow(c, window, ownHost))
            list.push_back(std::move(*description));
    // Checked after the loop, because a lost connection makes the remaining windows look as if
    // they had merely closed.
    if (c.hasError())
        return std::unexpected(QStringLiteral("the X connection broke while listing windows"));
    return list;
}

} // namespace vantrel::WindowDescriptions
