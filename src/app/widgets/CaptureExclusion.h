#pragma once

class QWidget;

namespace vantrel {

// Our floating panels (the capture overlay and its toolbar, the countdown, the notice, the
// preview cards, the recording control bar, the region border, the on-screen annotation's
// toolbar and handles) stay out of every screenshot; every other window of ours is in the
// picture like any other window, but for the active one, which a screenshot's trigger hides
// (ScreenshotCoordinator).
//
// X11 cannot leave a window out of a grab of the root, so the screenshot road hides the
// excluded windows that show for the grab and gives them back after it. An owner that closes
// such a window meanwhile hides it with hide() below, so that the end of the grab does not
// bring it back.
//
// Main thread only.
namespace CaptureExclusion {

// Marks `window` as one that no screenshot shows (an OverlayPanel is marked from the start),
// or as one that screenshots show after all (the on-screen annotation's canvas).
void setExcluded(QWidget* window, bool excluded = true);
bool isExcluded(const QWidget* window);

// The screenshot road's side: hides `window` for a grab, and shows it again after the grab
// unless its owner has hidden it meanwhile. giveBack() is a no-op for a window that was not
// withdrawn.
void withdraw(QWidget* window);
void giveBack(QWidget* window);
bool isWithdrawn(const QWidget* window);

// The owner's side: hides `window`, which stays hidden also when a grab had withdrawn it.
void hide(QWidget* window);

} // namespace CaptureExclusion
} // namespace vantrel
