/*
 * Captures an area of the screen or one window into shared memory buffers of a fixed output size.
 * create() checks the request and, for a window, redirects its frame through Composite; grab()
 * then picks the drawable, grabSource() chooses between a direct copy and a scaled one, and
 * shmGet() has the server write the pixels. Buffers come from the ring and leave wrapped as a
 * PixelBufferRef, while a scratch segment holds unscaled pictures between calls. Failures carry a
 * fatal flag that tells the caller whether trying again makes sense.
 */
#include "platform/x11/X11FrameSource.h"

#include <QCoreApplication>

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::x11 {
namespace {

constexpr uint8_t badWindow = 3;
constexpr uint8_t badMatch = 8;
constexpr uint8_t badDrawable = 9;
constexpr int maxSide = 32767; // X11 sizes are 16-bit

QString unavailable(const QString& reason)
{
    //: Capture error; %1 is a technical reason
    return QCoreApplication::translate("ScreenCapture", "Screen capture is not available (%1).").arg(reason);
}

X11FrameSource::Failure readFailed(bool fatal)
{
    //: Capture error
    return {fatal, QCoreApplication::translate("ScreenCapture", "The screen could not be read.")};
}

X11FrameSource::Failure windowClosed()
{
    //: Capture error
    return {true, QCoreApplication::translate("ScreenCapture", "The window being captured was closed.")};
}

X11FrameSource::Failure windowHidden()
{
    //: Capture error
    return {false, QCoreApplication::translate("ScreenCapture", "The window is not visible.")};
}

X11FrameSource::Failure buffersBusy()
{
    return {false, QStringLiteral("every frame buffer is still in use")};
}

int strideFor(int width)
{
    return width * 4; // 32 bits per pixel, scan lines padded to 32 bits
}

// The fourth byte of a 24-bit-deep pixel carries no defined value, so it is set for every pixel:
// 0x00123456 becomes 0xff123456. The stride is in bytes, hence the row address is computed before
// the cast.
void forceOpaque(uint8_t* data, int width, int height, int stride)
{
    for (int y = 0; y < height; ++y) {
        auto* pixel = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x)
            pixel[x] |= 0xff000000u;
    }
}

// A source may exceed the output by one pixel per side and still be copied unscaled, losing its
// last column or row: 1921x1081 fits 1920x1080. A source smaller by even one pixel does not, as
// the grab would reach outside it.
bool fitsDirectly(QSize source, QSize output)
{
    const int dw = source.width() - output.width();
    const int dh = source.height() - output.height();
    return dw >= 0 && dw <= 1 && dh >= 0 && dh <= 1;
}

} // namespace

std::expected<std::unique_ptr<X11FrameSource>, QString> X11FrameSource::create(const GrabRequest& request,
                                                                               int ringCapacity)
{
    const QSize out = request.outputSize;
    if (out.width() < 1 || out.height() < 1 || out.width() > maxSide || out.height() > maxSide)
        return std::unexpected(unavailable(QStringLiteral("output size %1x%2").arg(out.width()).arg(out.height())));

    auto opened = XConnection::open();
    if (!opened)
        return std::unexpected(unavailable(opened.error()));
    XConnection& c = *opened;

    XcbReply<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(c.get(), xcb_shm_query_version(c.get()), nullptr));
    if (!shm)
        return std::unexpected(unavailable(QStringLiteral("no MIT-SHM")));

    const xcb_screen_t* screen = c.screen();
    if (request.kind == GrabRequest::Kind::area) {
        const QRect rootRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        if (request.area.isEmpty() || !rootRect.contains(request.area))
            return std::unexpected(unavailable(QStringLiteral("area outside the screen")));
        if (c.bitsPerPixel(screen->root_depth) != 32 || !c.isBgrx(screen->root_visual))
            return std::unexpected(unavailable(QStringLiteral("the screen is not a 32-bit BGRX picture")));
    }

    std::unique_ptr<X11FrameSource> source(new X11FrameSource(std::move(*opened), request, ringCapacity));
    if (request.kind == GrabRequest::Kind::window) {
        // The connection has been moved into the source, so `c` must not be used from here on.
        // Redirection also belongs to the client that asked for it, which has to be the connection
        // that later names the pixmaps.
        XConnection& sc = source->connection_;
        XcbReply<xcb_composite_query_version_reply_t> composite(
            xcb_composite_query_version_reply(sc.get(), xcb_composite_query_version(sc.get(), 0, 4), nullptr));
        // Naming a window's pixmap, which grab() relies on, came with Composite 0.2.
        if (!composite || (composite->major_version == 0 && composite->minor_version < 2))
            return std::unexpected(unavailable(QStringLiteral("no Composite 0.2")));
        auto frame = sc.topLevelOf(request.window);
        if (!frame)
            return std::unexpected(windowClosed().message);
        source->frameWindow_ = *frame;
        // Automatic redirection keeps the window's pixels off screen while the server still
        // shows it as before; it ends with our connection at the latest.
        XcbError error(xcb_request_check(
            sc.get(), xcb_composite_redirect_window_checked(sc.get(), *frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
        if (error)
            return std::unexpected(error->error_code == badWindow
                                       ? windowClosed().message
                                       : unavailable(QStringLiteral("Composite refused the window")));
        // Set only after the server accepted the redirection, so the destructor never undoes one
        // that was not made.
        source->redirected_ = true;
    }
    return source;
}

// ring_ is built from connection_, not from the moved-from parameter. This relies on connection_
// being declared before ring_, since members are initialised in declaration order.
X11FrameSource::X11FrameSource(XConnection connection, const GrabRequest& request, int ringCapacity)
    : connection_(std::move(connection)), request_(request), ring_(connection_, ringCapacity)
{
}

X11FrameSource::~X11FrameSource()
{
    if (redirected_ && !connection_.hasError()) {
        xcb_composite_unredirect_window(connection_.get(), frameWindow_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(connection_.get());
    }
}

std::expected<PixelBufferRef, X11FrameSource::Failure> X11FrameSource::grab()
{
    if (connection_.hasError())
        return std::unexpected(readFailed(true));

    if (request_.kind == GrabRequest::Kind::area)
        return grabSource({connection_.root(), request_.area}, connection_.screen()->root_depth);

    xcb_connection_t* c = connection_.get();
    // A named pixmap keeps the size it had when named; after a resize the window draws into
    // another one, so each picture needs a new name.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    auto nameCookie = xcb_composite_name_window_pixmap_checked(c, frameWindow_, pixmap);
    // Sent before the naming result is known, to save waiting twice. If naming failed, this
    // request fails too; its error is collected here and the naming error decides the outcome.
    auto geometryCookie = xcb_get_geometry(c, pixmap);
    XcbError nameError(xcb_request_check(c, nameCookie));
    xcb_generic_error_t* rawGeometryError = nullptr;
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, &rawGeometryError));
    XcbError geometryError(rawGeometryError);
    if (nameError) {
        if (nameError->error_code == badWindow)
            return std::unexpected(windowClosed());
        if (nameError->error_code == badMatch)
            return std::unexpected(windowHidden());
        return std::unexpected(readFailed(connection_.hasError()));
    }
    // Created only once naming has succeeded, so there is a pixmap to free. It is released on
    // every return below, after grabSource() has finished with it.
    struct PixmapFree {
        xcb_connection_t* c;
        xcb_pixmap_t p;
        ~PixmapFree() { xcb_free_pixmap(c, p); }
    } release{c, pixmap};
    if (!geometry)
        return std::unexpected(readFailed(connection_.hasError()));
    return grabSource({pixmap, QRect(0, 0, geometry->width, geometry->height)}, geometry->depth);
}

// Blocks until the server has written the pixels at the start of the segment, so the data may be
// read as soon as this succeeds. The segment must hold 4 bytes for each pixel of the rectangle.
std::expected<void, X11FrameSource::Failure> X11FrameSource::shmGet(const Source& source,
                                                                    const ShmRing::SegmentRef& segment)
{
    xcb_connection_t* c = connection_.get();
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, source.drawable, static_cast<int16_t>(source.rect.x()),
                          static_cast<int16_t>(source.rect.y()), static_cast<uint16_t>(source.rect.width()),
                          static_cast<uint16_t>(source.rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->xid, 0),
        &rawError));
    XcbError error(rawError);
    if (reply)
        return {};
    if (connection_.hasError())
        return std::unexpected(readFailed(true));
    // For a window these errors are treated as temporary, as when it was unmapped or resized
    // between naming and grabbing; the next grab() names a fresh pixmap.
    if (error && request_.kind == GrabRequest::Kind::window
        && (error->error_code == badMatch || error->error_code == badDrawable))
        return std::unexpected(windowHidden());
    // A root area that no longer fits the screen (the screen shrank) will not come back.
    return std::unexpected(readFailed(request_.kind == GrabRequest::Kind::area));
}

std::expected<PixelBufferRef, X11FrameSource::Failure> X11FrameSource::grabSource(const Source& source, uint8_t depth)
{
    if (connection_.bitsPerPixel(depth) != 32)
        return std::unexpected(Failure{true, unavailable(QStringLiteral("%1-bit picture").arg(depth))});
    if (source.rect.isEmpty())
        return std::unexpected(windowHidden());

    const QSize out = request_.outputSize;
    const int outStride = strideFor(out.width());
    const std::size_t outBytes = static_cast<std::size_t>(outStride) * out.height();

    // An error here is fatal, while a null segment only means that none is free now. Once a
    // segment is held, each return below either wraps it into the result or gives it back.
    auto acquired = ring_.acquire(outBytes);
    if (!acquired)
        return std::unexpected(Failure{true, unavailable(acquired.error())});
    ShmRing::SegmentRef target = *acquired;
    if (!target)
        return std::unexpected(buffersBusy());

    if (fitsDirectly(source.rect.size(), out)) {
        auto got = shmGet({source.drawable, QRect(source.rect.topLeft(), out)}, target);
        if (!got) {
            ShmRing::giveBack(target);
            return std::unexpected(got.error());
        }
        forceOpaque(target->data, out.width(), out.height(), outStride);
        return ShmRing::wrap(std::move(target), out.width(), out.height(), outStride);
    }

    // Scaled to fit: grab the whole source into the scratch segment first.
    const int srcStride = strideFor(source.rect.width());
    const std::size_t srcBytes = static_cast<std::size_t>(srcStride) * source.rect.height();
    // The scratch segment is reused while it is large enough and replaced only to grow. It is
    // reset before the new one is made, so a failed creation leaves it empty rather than pointing
    // at a detached segment.
    if (!scratch_ || scratch_->size < srcBytes) {
        if (scratch_)
            xcb_shm_detach(connection_.get(), scratch_->xid);
        scratch_.reset();
        auto made = ShmRing::create(connection_, srcBytes);
        if (!made) {
            ShmRing::giveBack(target);
            return std::unexpected(Failure{true, unavailable(made.error())});
        }
        scratch_ = *made;
    }
    auto got = shmGet(source, scratch_);
    if (!got) {
        ShmRing::giveBack(target);
        return std::unexpected(got.error());
    }
    // The smaller ratio keeps the proportions and fits both sides. For 2000x1000 into 1280x720 the
    // ratios are 0.64 and 0.72, so the picture becomes 1280x640 at x0 = 0, y0 = 40. The clamp
    // matters for thin sources: 4000x1 into 400x300 would round to a height of 0.
    const double factor = std::min(static_cast<double>(out.width()) / source.rect.width(),
                                   static_cast<double>(out.height()) / source.rect.height());
    const int fitW = std::clamp(static_cast<int>(std::lround(source.rect.width() * factor)), 1, out.width());
    const int fitH = std::clamp(static_cast<int>(std::lround(source.rect.height() * factor)), 1, out.height());
    const int x0 = (out.width() - fitW) / 2;
    const int y0 = (out.height() - fitH) / 2;
    // Clears whatever the segment held before, because scaling writes only the fitted rectangle
    // and the bars around it would show old pixels.
    std::memset(target->data, 0, outBytes);
    libyuv::ARGBScale(scratch_->data, srcStride, source.rect.width(), source.rect.height(),
                      target->data + static_cast<std::ptrdiff_t>(y0) * outStride + x0 * 4, outStride, fitW, fitH,
                      libyuv::kFilterBilinear);
    // Covers the whole output, so the zeroed bars become opaque black.
    forceOpaque(target->data, out.width(), out.height(), outStride);
    return ShmRing::wrap(std::move(target), out.width(), out.height(), outStride);
}

} // namespace vantrel::x11
