/*
 * Finds out whether screen capture and global input watching can work by trying the first steps of
 * each. Each probe rules out a Wayland session, opens an X connection of its own and stops at the
 * first step that fails, whose reason goes into the result. The capture probe goes as far as
 * grabbing one real pixel through shared memory, while the input probe ends at the XInput check.
 * Scope-bound owners release everything on each way out.
 */
#include "platform/AccessProbe.h"

#include "platform/x11/RawInput.h"
#include "platform/x11/XcbReply.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <memory>

namespace vantrel::AccessProbe {
namespace {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// xcb allocates replies and errors with malloc, so they need free() rather than delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Opens a connection of our own; returns null (and the reason) when the server does not answer.
Connection connect(QString& reason, xcb_screen_t** screenOut)
{
    int screenNumber = 0;
    Connection c(x11::connectXcb(nullptr, &screenNumber));
    // xcb reports a failed connection through an error state on an object that is not null and
    // still has to be released.
    if (!c || xcb_connection_has_error(c.get())) {
        reason = QStringLiteral("no X server answers on DISPLAY");
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    // The screen number comes from the display name: a display ending in ".1" takes one step.
    // `rem` counts the screens left, so a number past the end stops at zero.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        reason = QStringLiteral("the X server reports no screen");
        return nullptr;
    }
    *screenOut = it.data;
    return c;
}

// An address of -1 is how shmat() reports failure, so it also stands for "not attached". Removing
// the id is needed because a System V segment otherwise outlives the process.
struct ShmSegment {
    int id = -1;
    void* addr = reinterpret_cast<void*>(-1);
    ~ShmSegment()
    {
        if (addr != reinterpret_cast<void*>(-1))
            shmdt(addr);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
};

} // namespace

bool isWaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && QString::fromLocal8Bit(type).compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0)
        return true;
    // Consulted whenever the session type does not say Wayland, even if it names another type; an
    // empty value counts as unset.
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return wl && *wl;
}

AccessResult screenCapture()
{
    if (isWaylandSession())
        return {false, QStringLiteral("Wayland session: X11 screen grabs only see XWayland's black picture")};
    QString reason;
    xcb_screen_t* screen = nullptr;
    Connection c = connect(reason, &screen);
    if (!c)
        return {false, reason};

    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c.get(), xcb_shm_query_version(c.get()), nullptr));
    if (!version)
        return {false, QStringLiteral("the X server has no MIT-SHM extension")};

    ShmSegment seg;
    // Four bytes hold the single pixel grabbed below at 32 bits per pixel.
    seg.id = shmget(IPC_PRIVATE, 4, IPC_CREAT | 0600);
    if (seg.id < 0)
        return {false, QStringLiteral("shared memory is not available")};
    seg.addr = shmat(seg.id, nullptr, 0);
    if (seg.addr == reinterpret_cast<void*>(-1))
        return {false, QStringLiteral("shared memory cannot be attached")};

    const xcb_shm_seg_t shmSeg = xcb_generate_id(c.get());
    // The checked form waits for the server's verdict. A server on another machine, for example,
    // cannot attach a local segment even though the extension is present.
    if (Reply<xcb_generic_error_t> err(
            xcb_request_check(c.get(), xcb_shm_attach_checked(c.get(), shmSeg, static_cast<uint32_t>(seg.id), 0)));
        err)
        return {false, QStringLiteral("the X server refused to attach shared memory")};

    xcb_generic_error_t* rawErr = nullptr;
    // One pixel at the root window's origin, all planes, written by the server at offset 0 of the
    // segment.
    Reply<xcb_shm_get_image_reply_t> image(xcb_shm_get_image_reply(
        c.get(), xcb_shm_get_image(c.get(), screen->root, 0, 0, 1, 1, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg, 0),
        &rawErr));
    Reply<xcb_generic_error_t> err(rawErr);
    // Sent before the result is looked at, so that success and failure both detach. The segment is
    // then removed locally before the connection closes, in reverse order of declaration.
    xcb_shm_detach(c.get(), shmSeg);
    xcb_flush(c.get());
    if (!image || err)
        return {false, QStringLiteral("a shared-memory grab of the root window failed")};
    return {true, {}};
}

AccessResult inputMonitoring()
{
    if (isWaylandSession())
        return {false, QStringLiteral("Wayland session: global input cannot be observed through X11")};
    QString reason;
    xcb_screen_t* screen = nullptr;
    Connection c = connect(reason, &screen);
    if (!c)
        return {false, reason};
    // An error text from the check is passed on unchanged as the reason.
    if (const std::expected<uint8_t, QString> xinput = x11::xinput22(c.get()); !xinput)
        return {false, xinput.error()};
    return {true, {}};
}

} // namespace vantrel::AccessProbe
