#include "platform/WindowShape.h"

#include "platform/x11/QtConnection.h"
#include "platform/x11/XcbReply.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <span>
#include <vector>

namespace vantrel::WindowShape {
namespace {

// The connection when it can take shape requests, else null.
xcb_connection_t* shapeConnection()
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c)
        return nullptr;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shape_id);
    return extension && extension->present ? c : nullptr;
}

// Window coordinates to the native window's pixels.
QRegion toNative(const QRegion& region, const QWindow* window)
{
    const qreal ratio = window->devicePixelRatio();
    if (ratio == 1.0)
        return region;
    QRegion scaled;
    for (const QRect& r : region) {
        const QRectF f = QTransform::fromScale(ratio, ratio).mapRect(QRectF(r));
        scaled += QRect(QPoint(qFloor(f.left()), qFloor(f.top())), QPoint(qCeil(f.right()) - 1, qCeil(f.bottom()) - 1));
    }
    return scaled;
}

// True when the rectangles are in the Shape extension's YX-banded order: sorted by top, each
// band of rectangles sharing one top and height, sorted by left without overlap, bands apart.
bool isYXBanded(std::span<const xcb_rectangle_t> rects)
{
    for (size_t i = 1; i < rects.size(); ++i) {
        const xcb_rectangle_t& a = rects[i - 1];
        const xcb_rectangle_t& b = rects[i];
        if (a.y == b.y) {
            if (a.height != b.height || int(a.x) + int(a.width) > int(b.x))
                return false;
        } else if (int(a.y) + int(a.height) > int(b.y)) {
            return false;
        }
    }
    return true;
}

bool sendRectangles(xcb_connection_t* c, xcb_window_t window, xcb_shape_op_t operation, const QRegion& region,
                    xcb_shape_kind_t kind = XCB_SHAPE_SK_BOUNDING)
{
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(size_t(region.rectCount()));
    for (const QRect& r : region) {
        if (r.x() < INT16_MIN || r.y() < INT16_MIN || r.right() > INT16_MAX || r.bottom() > INT16_MAX)
            continue; // beyond any window X can have
        rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    }
    const uint8_t ordering = isYXBanded(rects) ? XCB_CLIP_ORDERING_YX_BANDED : XCB_CLIP_ORDERING_UNSORTED;
    // A request holds at most the server's maximum length (in 4-byte units, with big requests
    // when the server has them); the fixed part of ShapeRectangles is 16 bytes.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(c)) * 4;
    const size_t perRequest = std::max<size_t>(1, (maxBytes - 16) / sizeof(xcb_rectangle_t));
    size_t start = 0;
    do {
        const size_t count = std::min(perRequest, rects.size() - start);
        // Later batches join the first: a set is one set of the first batch and unions after it.
        const auto op = start == 0 ? operation : xcb_shape_op_t(XCB_SHAPE_SO_UNION);
        xcb_shape_rectangles(c, op, kind, ordering, xcb_window_t(window), 0, 0, uint32_t(count), rects.data() + start);
        start += count;
    } while (start < rects.size());
    xcb_flush(c);
    return true;
}

struct Target {
    xcb_connection_t* connection;
    xcb_window_t window;
};

// The connection and the native window (made now when there is none yet) to shape.
std::optional<Target> targetOf(QWindow* window)
{
    xcb_connection_t* c = shapeConnection();
    if (!c || !window)
        return std::nullopt;
    const auto id = xcb_window_t(window->winId());
    if (id == XCB_WINDOW_NONE)
        return std::nullopt;
    return Target{c, id};
}

bool apply(QWindow* window, xcb_shape_op_t operation, const QRegion& region)
{
    const auto target = targetOf(window);
    return target && sendRectangles(target->connection, target->window, operation, toNative(region, window));
}

} // namespace

bool isAvailable()
{
    return shapeConnection() != nullptr;
}

bool setBounding(QWindow* window, const QRegion& region)
{
    return apply(window, XCB_SHAPE_SO_SET, region);
}

bool uniteBounding(QWindow* window, const QRegion& region)
{
    if (region.isEmpty())
        return shapeConnection() && window;
    return apply(window, XCB_SHAPE_SO_UNION, region);
}

bool clearBounding(QWindow* window)
{
    const auto target = targetOf(window);
    if (!target)
        return false;
    xcb_shape_mask(target->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, target->window, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(target->connection);
    return true;
}

bool setInput(WId window, const QRegion& region)
{
    xcb_connection_t* c = shapeConnection();
    if (!c || window == 0)
        return false;
    if (region.isEmpty()) {
        // No rectangles at all: a window that takes no input anywhere.
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window),
                             0, 0, 0, nullptr);
        xcb_flush(c);
        return true;
    }
    return sendRectangles(c, xcb_window_t(window), XCB_SHAPE_SO_SET, region, XCB_SHAPE_SK_INPUT);
}

bool clearInput(WId window)
{
    xcb_connection_t* c = shapeConnection();
    if (!c || window == 0)
        return false;
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, xcb_window_t(window), 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(c);
    return true;
}

namespace {

std::optional<QRegion> shapeRegion(WId window, xcb_shape_kind_t kind)
{
    xcb_connection_t* c = shapeConnection();
    if (!c || window == 0)
        return std::nullopt;
    x11::XcbReply<xcb_shape_get_rectangles_reply_t> reply(
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, xcb_window_t(window), kind), nullptr));
    if (!reply)
        return std::nullopt;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(reply.get());
    QRegion region;
    for (int i = 0; i < count; ++i)
        region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    return region;
}

} // namespace

std::optional<QRegion> boundingRegion(WId window)
{
    return shapeRegion(window, XCB_SHAPE_SK_BOUNDING);
}

std::optional<QRegion> inputRegion(WId window)
{
    return shapeRegion(window, XCB_SHAPE_SK_INPUT);
}

std::optional<bool> isShaped(WId window)
{
    xcb_connection_t* c = shapeConnection();
    if (!c || window == 0)
        return std::nullopt;
    x11::XcbReply<xcb_shape_query_extents_reply_t> reply(
        xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, xcb_window_t(window)), nullptr));
    if (!reply)
        return std::nullopt;
    return reply->bounding_shaped != 0;
}

} // namespace vantrel::WindowShape
