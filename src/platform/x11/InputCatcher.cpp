#include "platform/InputCatcher.h"

#include "platform/x11/QtConnection.h"
#include "platform/x11/XcbEventFilter.h"
#include "platform/x11/XcbReply.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <optional>

namespace vantrel {
namespace {

// Glyphs of the X cursor font (each glyph's mask is the next one) and their names.
struct Glyph {
    uint16_t index;
    const char* name;
};

constexpr Glyph kArrow{68, "left_ptr"};

Glyph glyphFor(Qt::CursorShape shape)
{
    switch (shape) {
    case Qt::UpArrowCursor:
        return {114, "sb_up_arrow"};
    case Qt::CrossCursor:
        return {34, "crosshair"};
    case Qt::WaitCursor:
    case Qt::BusyCursor:
        return {150, "watch"};
    case Qt::IBeamCursor:
        return {152, "xterm"};
    case Qt::SizeVerCursor:
    case Qt::SplitVCursor:
        return {116, "sb_v_double_arrow"};
    case Qt::SizeHorCursor:
    case Qt::SplitHCursor:
        return {108, "sb_h_double_arrow"};
    case Qt::SizeBDiagCursor:
        return {136, "top_right_corner"};
    case Qt::SizeFDiagCursor:
        return {14, "bottom_right_corner"};
    case Qt::SizeAllCursor:
    case Qt::ClosedHandCursor:
        return {52, "fleur"};
    case Qt::PointingHandCursor:
        return {60, "hand2"};
    case Qt::OpenHandCursor:
        return {58, "hand1"};
    case Qt::ForbiddenCursor:
        return {24, "circle"};
    case Qt::WhatsThisCursor:
        return {92, "question_arrow"};
    default:
        return kArrow;
    }
}

Qt::MouseButton buttonFor(xcb_button_t detail)
{
    switch (detail) {
    case 1:
        return Qt::LeftButton;
    case 2:
        return Qt::MiddleButton;
    case 3:
        return Qt::RightButton;
    default:
        // 4 to 7 scroll; 8 and 9 are back and forward, then Qt's extra buttons.
        if (detail >= 8 && detail <= 31)
            return Qt::MouseButton(uint(Qt::BackButton) << (detail - 8));
        return Qt::NoButton;
    }
}

Qt::KeyboardModifiers modifiersFor(uint16_t state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & XCB_MOD_MASK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (state & XCB_MOD_MASK_CONTROL)
        modifiers |= Qt::ControlModifier;
    if (state & XCB_MOD_MASK_1)
        modifiers |= Qt::AltModifier;
    if (state & XCB_MOD_MASK_4)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

// The buttons the core state holds (it has bits for buttons 1 to 5 only).
Qt::MouseButtons coreButtonsFor(uint16_t state)
{
    Qt::MouseButtons buttons;
    if (state & XCB_BUTTON_MASK_1)
        buttons |= Qt::LeftButton;
    if (state & XCB_BUTTON_MASK_2)
        buttons |= Qt::MiddleButton;
    if (state & XCB_BUTTON_MASK_3)
        buttons |= Qt::RightButton;
    return buttons;
}

// The fields read from every kind of pointer event through the button event's layout.
template <class Event> constexpr bool sharesButtonLayout()
{
    using Button = xcb_button_press_event_t;
    return offsetof(Event, time) == offsetof(Button, time) && offsetof(Event, event) == offsetof(Button, event)
           && offsetof(Event, root_x) == offsetof(Button, root_x) && offsetof(Event, root_y) == offsetof(Button, root_y)
           && offsetof(Event, state) == offsetof(Button, state);
}
static_assert(sharesButtonLayout<xcb_motion_notify_event_t>() && sharesButtonLayout<xcb_enter_notify_event_t>());

constexpr uint32_t kEventMask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
                                | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION
                                | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;

} // namespace

struct InputCatcher::Impl {
    Handler handler;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    QRect geometry;
    bool mapped = false;
    Qt::CursorShape cursorShape = Qt::ArrowCursor;
    xcb_font_t cursorFont = XCB_NONE;
    std::map<uint16_t, xcb_cursor_t> cursors; // by glyph
    bool cursorNames = false;                 // XFixes can name cursors
    // Buttons past the fifth: the core state has no bits for them.
    Qt::MouseButtons extraHeld;
    std::optional<x11::XcbEventFilter> filter;

    // The connection while it is still the one the window was made on.
    xcb_connection_t* live() const
    {
        xcb_connection_t* c = x11::qtConnection();
        return c && c == connection && window != XCB_WINDOW_NONE ? c : nullptr;
    }

    bool handle(const xcb_generic_event_t& event);
    void deliver(const CaughtPointerEvent& caught)
    {
        // A copy: the handler may replace the catcher's handler while it runs.
        const Handler call = handler;
        if (call)
            call(caught);
    }
    xcb_cursor_t cursorFor(const Glyph& glyph);
};

bool InputCatcher::Impl::handle(const xcb_generic_event_t& event)
{
    // Button, motion and crossing events share the layout of these fields.
    const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
    const uint8_t type = event.response_type & 0x7f;
    CaughtPointerEvent caught;
    switch (type) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
        if (e.event != window)
            return false;
        caught.button = buttonFor(e.detail);
        if (caught.button == Qt::NoButton)
            return true; // scrolling: taken, never passed on
        caught.kind = type == XCB_BUTTON_PRESS ? CaughtPointerEvent::Kind::press : CaughtPointerEvent::Kind::release;
        if (e.detail >= 8)
            extraHeld.setFlag(caught.button, type == XCB_BUTTON_PRESS);
        break;
    case XCB_MOTION_NOTIFY:
        if (e.event != window)
            return false;
        caught.kind = CaughtPointerEvent::Kind::move;
        break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        const auto& crossing = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
        if (crossing.event != window)
            return false;
        // The crossings of someone else's grab say nothing about where the pointer is.
        if (crossing.mode != XCB_NOTIFY_MODE_NORMAL && crossing.mode != XCB_NOTIFY_MODE_UNGRAB)
            return true;
        caught.kind = type == XCB_ENTER_NOTIFY ? CaughtPointerEvent::Kind::enter : CaughtPointerEvent::Kind::leave;
        break;
    }
    default:
        return false;
    }
    caught.buttons = coreButtonsFor(e.state) | extraHeld;
    if (caught.button != Qt::NoButton)
        caught.buttons.setFlag(caught.button, caught.kind == CaughtPointerEvent::Kind::press);
    caught.modifiers = modifiersFor(e.state);
    caught.position = QPoint(e.root_x, e.root_y) - geometry.topLeft();
    caught.timestamp = e.time;
    deliver(caught);
    return true;
}

xcb_cursor_t InputCatcher::Impl::cursorFor(const Glyph& glyph)
{
    if (auto it = cursors.find(glyph.index); it != cursors.end())
        return it->second;
    xcb_connection_t* c = connection;
    if (cursorFont == XCB_NONE) {
        cursorFont = xcb_generate_id(c);
        xcb_open_font(c, cursorFont, 6, "cursor");
    }
    const xcb_cursor_t cursor = xcb_generate_id(c);
    // Black glyph on a white outline, as the cursor font's cursors usually look.
    xcb_create_glyph_cursor(c, cursor, cursorFont, cursorFont, glyph.index, uint16_t(glyph.index + 1), 0, 0, 0, 0xffff,
                            0xffff, 0xffff);
    if (cursorNames)
        xcb_xfixes_set_cursor_name(c, cursor, uint16_t(std::strlen(glyph.name)), glyph.name);
    cursors.emplace(glyph.index, cursor);
    return cursor;
}

InputCatcher::InputCatcher(Handler handler) : impl_(std::make_unique<Impl>())
{
    impl_->handler = std::move(handler);
    xcb_connection_t* c = x11::qtConnection();
    const xcb_screen_t* screen = x11::qtScreen(c);
    if (!c || !screen)
        return;
    impl_->connection = c;
    impl_->geometry = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);

    impl_->cursorNames = x11::xfixesMajorVersion(c) >= 2; // SetCursorName

    impl_->window = xcb_generate_id(c);
    const uint32_t values[] = {1, kEventMask}; // in the order of the value mask's bits
    xcb_create_window(c, 0, impl_->window, screen->root, int16_t(impl_->geometry.x()), int16_t(impl_->geometry.y()),
                      uint16_t(impl_->geometry.width()), uint16_t(impl_->geometry.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    const uint32_t cursor = impl_->cursorFor(kArrow);
    xcb_change_window_attributes(c, impl_->window, XCB_CW_CURSOR, &cursor);
    xcb_flush(c);
    Impl* impl = impl_.get();
    impl_->filter.emplace([impl](const xcb_generic_event_t& event) { return impl->handle(event); });
}

InputCatcher::~InputCatcher()
{
    impl_->filter.reset();
    xcb_connection_t* c = impl_->live();
    if (!c)
        return;
    xcb_destroy_window(c, impl_->window);
    for (const auto& [glyph, cursor] : impl_->cursors)
        xcb_free_cursor(c, cursor);
    if (impl_->cursorFont != XCB_NONE)
        xcb_close_font(c, impl_->cursorFont);
    xcb_flush(c);
}

bool InputCatcher::isValid() const
{
    return impl_->live() != nullptr;
}

WId InputCatcher::winId() const
{
    return impl_->window;
}

QRect InputCatcher::geometry() const
{
    return impl_->geometry;
}

void InputCatcher::setGeometry(const QRect& rootRect)
{
    xcb_connection_t* c = impl_->live();
    if (!c || rootRect.isEmpty())
        return;
    impl_->geometry = rootRect;
    const uint32_t values[] = {uint32_t(int32_t(rootRect.x())), uint32_t(int32_t(rootRect.y())),
                               uint32_t(rootRect.width()), uint32_t(rootRect.height())};
    xcb_configure_window(c, impl_->window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

bool InputCatcher::placeBelow(WId window)
{
    xcb_connection_t* c = impl_->live();
    if (!c || window == 0)
        return false;
    const uint32_t values[] = {uint32_t(window), XCB_STACK_MODE_BELOW};
    x11::XcbError error(
        xcb_request_check(c, xcb_configure_window_checked(
                                 c, impl_->window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values)));
    return !error;
}

void InputCatcher::setMapped(bool mapped)
{
    xcb_connection_t* c = impl_->live();
    if (!c || mapped == impl_->mapped)
        return;
    impl_->mapped = mapped;
    if (mapped)
        xcb_map_window(c, impl_->window);
    else
        xcb_unmap_window(c, impl_->window);
    impl_->extraHeld = {};
    xcb_flush(c);
}

bool InputCatcher::isMapped() const
{
    return impl_->mapped;
}

void InputCatcher::setCursor(Qt::CursorShape shape)
{
    impl_->cursorShape = shape;
    xcb_connection_t* c = impl_->live();
    if (!c)
        return;
    const uint32_t cursor = impl_->cursorFor(glyphFor(shape));
    xcb_change_window_attributes(c, impl_->window, XCB_CW_CURSOR, &cursor);
    xcb_flush(c);
}

Qt::CursorShape InputCatcher::cursor() const
{
    return impl_->cursorShape;
}

} // namespace vantrel
