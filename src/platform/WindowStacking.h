#pragma once

#include <QList>
#include <QWindow>

namespace vantrel {

// The stacking order of our own top-level windows that bypass the window manager (X
// override-redirect windows such as overlay panels): their order is ours to keep, since no
// window manager keeps it for them.
namespace WindowStacking {

// Stacks each window directly above the one before it, so that they lie in the order given,
// bottom to top, one after another, where the first one is. Null ids (a window not made yet)
// are left out. False when the server refused a step (a window gone, or not a child of the
// root) or outside X11; the steps before it stay done.
bool stackInOrder(const QList<WId>& bottomToTop);

} // namespace WindowStacking
} // namespace vantrel
