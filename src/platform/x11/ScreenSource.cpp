/*
 * Answers one-off questions about the screen (displays, windows, pointer) and takes single
 * pictures. The queries each open an X connection for the one call and turn server replies into
 * plain values; shareableContent() combines readDisplays() with one readWindow() per window. A
 * window that vanishes during the listing is left out, while a broken connection fails the
 * listing. Pictures come from an X11FrameSource instead: captureOnce() makes one for a single
 * grab, and PreparedGrab keeps one ready between prepare() and take().
 */
#include "platform/ScreenSource.h"

#include "platform/x11/X11FrameSource.h"
#include "platform/x11/XConnection.h"

#include <QCoreApplication>

#include <xcb/randr.h>

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace vantrel::ScreenSource {
namespace {

using x11::XcbReply;
using x11::XConnection;

std::vector<ScreenDisplay> readDisplays(XConnection& c)
{
    std::vector<ScreenDisplay> displays;
    // Monitor requests came with RandR 1.5, so the version is negotiated before asking. A missing
    // reply or an older version leads to the whole-root fallback below.
    XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c.get(), xcb_randr_query_version(c.get(), 1, 5), nullptr));
    if (version && (version->major_version > 1 || version->minor_version >= 5)) {
        XcbReply<xcb_randr_get_monitors_reply_t> monitors(
            xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), c.root(), 1), nullptr));
        if (monitors) {
            std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> names;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                ScreenDisplay display;
                display.id = m->name;
                display.bounds = QRect(m->x, m->y, m->width, m->height);
                display.mode = ScreenDisplay::Mode{m->width, m->width}; // X11 does not scale
                display.primary = m->primary != 0;
                displays.push_back(display);
                // Sends the name request without waiting for its answer. Asking for all the names
                // first and reading the replies afterwards avoids a wait per monitor.
                names.emplace_back(m->name, xcb_get_atom_name(c.get(), m->name));
            }
            // names and displays were filled in step, so index i means the same monitor in both. A
            // failed name lookup leaves that display in the list without its name.
            for (std::size_t i = 0; i < names.size(); ++i) {
                XcbReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c.get(), names[i].second, nullptr));
                if (name)
                    displays[i].name = QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                                                         xcb_get_atom_name_name_length(name.get()));
            }
        }
    }
    if (displays.empty()) {
        // No RandR monitors: the whole root is the one display.
        const xcb_screen_t* s = c.screen();
        ScreenDisplay display;
        display.id = 0;
        display.bounds = QRect(0, 0, s->width_in_pixels, s->height_in_pixels);
        display.mode = ScreenDisplay::Mode{s->width_in_pixels, s->width_in_pixels};
        display.primary = true;
        displays.push_back(display);
    }
    // Puts the primary display first and keeps the server's order otherwise: A, B (primary), C
    // becomes B, A, C. This has to come after the names are filled in, since they are matched by
    // index.
    std::stable_partition(displays.begin(), displays.end(), [](const ScreenDisplay& d) { return d.primary; });
    return displays;
}

// Gives nothing if the window's attributes, its top-level window or that window's geometry cannot
// be read. The other properties are optional, and a missing one just leaves its field unset.
std::optional<ScreenWindow> readWindow(XConnection& c, xcb_window_t window, const QString& ownHost)
{
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), nullptr));
    if (!attributes)
        return std::nullopt; // gone meanwhile
    // X reports a position relative to the parent, so the client's own geometry would be relative
    // to its frame. The place and size therefore come from the top-level window, while title,
    // class and process id are read from the client.
    auto frameWindow = c.topLevelOf(window);
    if (!frameWindow)
        return std::nullopt;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), *frameWindow), nullptr));
    if (!geometry)
        return std::nullopt;

    ScreenWindow info;
    info.id = window;
    info.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // X sizes leave out the border, but x and y are the border's outer corner. A width of 800 with
    // a border of 2 covers 804 pixels.
    info.frame = QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                       geometry->height + 2 * geometry->border_width);
    info.scale = 1.0;

    // The UTF-8 title wins; a missing or empty one falls back to the older WM_NAME.
    if (auto name = c.text(window, c.atom("_NET_WM_NAME")); name && !name->isEmpty())
        info.title = *name;
    else if (auto legacy = c.text(window, XCB_ATOM_WM_NAME))
        info.title = *legacy;

    if (auto wmClass = c.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING); wmClass && wmClass->format == 8) {
        const char* bytes = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
        const int length = xcb_get_property_value_length(wmClass.get());
        // "instance\0Class\0"
        const QList<QByteArray> parts = QByteArray(bytes, length).split('\0');
        // The closing null makes split() return a third, empty part, which is ignored. The class
        // is preferred, and the instance serves when the class is missing or empty.
        const QString instance = parts.size() > 0 ? QString::fromLocal8Bit(parts[0]) : QString();
        const QString klass = parts.size() > 1 ? QString::fromLocal8Bit(parts[1]) : QString();
        info.appName = klass.isEmpty() ? instance : klass;
    }

    if (auto pid = c.cardinals(window, c.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL); !pid.empty())
        info.pid = pid.front();
    // The number is compared first, so the host is looked up just for a match. A window that names
    // no machine is taken as local. The pid itself stays in the result even when the window
    // belongs to another host.
    if (info.pid == static_cast<qint64>(getpid())) {
        // A process id means something only on its own machine.
        auto machine = c.text(window, XCB_ATOM_WM_CLIENT_MACHINE);
        info.ownProcess = !machine || machine->isEmpty() || *machine == ownHost;
    }

    const xcb_atom_t desktopType = c.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    // The type property is a list, and the desktop type counts at any position in it.
    for (uint32_t type : c.cardinals(window, c.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM)) {
        if (type == desktopType)
            info.desktop = true;
    }
    return info;
}

} // namespace

// Windows are listed in the order topLevelWindowsFrontToBack() gives them; the options filter them
// after they are read.
std::expected<ShareableContent, QString> shareableContent(ContentOptions options)
{
    auto opened = XConnection::open();
    if (!opened)
        return std::unexpected(opened.error());
    XConnection& c = *opened;
    c.preloadAtoms({"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_WM_NAME",
                    "UTF8_STRING", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP"});

    ShareableContent content;
    content.displays = readDisplays(c);
    const QString ownHost = XConnection::hostName();
    for (xcb_window_t window : c.topLevelWindowsFrontToBack(true)) {
        auto info = readWindow(c, window, ownHost);
        if (!info)
            continue;
        if (options.onScreenOnly && !info->onScreen)
            continue;
        if (options.excludeDesktopWindows && info->desktop)
            continue;
        content.windows.push_back(std::move(*info));
    }
    // On a lost connection the replies come back null, which readWindow() takes for windows that
    // have gone. Without this check a cut-off list would pass for a complete one.
    if (c.hasError())
        return std::unexpected(QStringLiteral("the X connection broke while listing the screen"));
    return content;
}

std::expected<std::vector<ScreenDisplay>, QString> displays()
{
    auto opened = XConnection::open();
    if (!opened)
        return std::unexpected(opened.error());
    return readDisplays(*opened);
}

std::expected<QPoint, QString> pointerPosition()
{
    auto opened = XConnection::open();
    if (!opened)
        return std::unexpected(opened.error());
    // Root coordinates are used, so the position does not depend on which window the pointer is
    // over.
    XcbReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(opened->get(), xcb_query_pointer(opened->get(), opened->root()), nullptr));
    if (!pointer)
        return std::unexpected(QStringLiteral("the X server did not report the pointer"));
    return QPoint(pointer->root_x, pointer->root_y);
}

// A one-shot grab with room for a single picture. There is no retry: a passing failure is reported
// just like a fatal one, by its message.
std::expected<PixelBufferRef, QString> captureOnce(const GrabRequest& request)
{
    auto source = x11::X11FrameSource::create(request, 1);
    if (!source)
        return std::unexpected(source.error());
    auto frame = (*source)->grab();
    if (!frame)
        return std::unexpected(frame.error().message);
    // The source is destroyed on return. A frame made by ShmRing::wrap() holds its own reference
    // to the segment, so its pixels stay readable.
    return *frame;
}

class PreparedGrab::Impl {
public:
    Impl(const GrabRequest& request, std::unique_ptr<x11::X11FrameSource> source)
        : request_(request), source_(std::move(source))
    {
    }

    // A copy, so the reference returned by request() is good for as long as the PreparedGrab
    // lives, whatever happens to the caller's object.
    const GrabRequest request_;
    std::unique_ptr<x11::X11FrameSource> source_;
};

std::expected<std::unique_ptr<PreparedGrab>, QString> PreparedGrab::prepare(const GrabRequest& request)
{
    // Room for a second picture while the first is still held.
    auto source = x11::X11FrameSource::create(request, 2);
    if (!source)
        return std::unexpected(source.error());
    // One picture taken and let go: the ring keeps its segment for the next one, attached
    // and with its pages mapped in the server and here.
    if (auto warm = (*source)->grab(); !warm)
        return std::unexpected(warm.error().message);
    // The warm-up picture went out of scope with the if statement, so both places are free when
    // the first take() comes.
    return std::unique_ptr<PreparedGrab>(new PreparedGrab(std::make_unique<Impl>(request, std::move(*source))));
}

PreparedGrab::PreparedGrab(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PreparedGrab::~PreparedGrab() = default;

const GrabRequest& PreparedGrab::request() const
{
    return impl_->request_;
}

// Grabs the screen as it is now; the warm-up picture is not reused. A failure leaves the source in
// place, so the caller may try again.
std::expected<PixelBufferRef, QString> PreparedGrab::take()
{
    auto frame = impl_->source_->grab();
    if (!frame)
        return std::unexpected(frame.error().message);
    return *frame;
}

} // namespace vantrel::ScreenSource
