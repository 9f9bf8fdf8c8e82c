#pragma once

#include <QRegion>
#include <QWindow>

#include <optional>

namespace vantrel {

// The bounding shape of our own windows (the X Shape extension): the part of a window that
// exists at all. Outside the shape the window neither shows pixels nor takes the pointer, so
// the windows below show and get the clicks there.
//
// Without a compositing manager a window cannot be translucent; an overlay that should show
// only what it draws is instead shaped to exactly those pixels. Regions are in the window's
// own coordinates. Each call sends its rectangles in one request (more only past the
// server's request size) and flushes. Outside X11 (Wayland, the offscreen platform) or
// without the extension every call does nothing and returns false.
namespace WindowShape {

// True when the application runs on X11 and the server has the Shape extension.
bool isAvailable();

// Makes `region` the window's whole bounding shape; an empty region leaves nothing of the
// window. Creates the native window when it has none yet.
bool setBounding(QWindow* window, const QRegion& region);

// Adds `region` to the window's bounding shape (a window that had none keeps its whole
// rectangle): for content that only grows, such as a new pen segment.
bool uniteBounding(QWindow* window, const QRegion& region);

// Takes the shape away: the window is its plain rectangle again.
bool clearBounding(QWindow* window);

// The bounding shape as the server has it, in the window's pixels: its whole rectangle
// (with the border) when it is not shaped. None when it cannot be read (no X11, no such
// window).
std::optional<QRegion> boundingRegion(WId window);

// Whether the window has a bounding shape of its own; none when that cannot be read.
// The input shape of a window (native pixels, window coordinates): X delivers presses and
// motion to the window only inside it (and inside the bounding shape). An empty region takes
// no input anywhere. Windows of other connections (an InputOnly window) are fine.
bool setInput(WId window, const QRegion& region);
// Back to the default input shape (the bounding shape).
bool clearInput(WId window);
// The input shape as the server has it; none when it cannot be read.
std::optional<QRegion> inputRegion(WId window);

std::optional<bool> isShaped(WId window);

} // namespace WindowShape
} // namespace vantrel
