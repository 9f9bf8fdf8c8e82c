#pragma once

class QScreen;
class QWidget;

namespace vantrel {

// Bringing one of the application's ordinary windows (settings, onboarding, licence, the
// control panel as a window) in front of the user: shown, raised above the other windows
// and given the keyboard focus, so pressing its command again never leaves it behind
// another window.
namespace WindowPresenter {

// Where present() puts the window before it shows.
enum class Placement {
    // Where it is: where the user left it, or where the caller has just moved it.
    asIs,
    // Centred on the available area of the screen it belongs to (for a window never shown:
    // the screen under its geometry, else the primary screen).
    centredOnItsScreen,
};

// Places the window, shows it (un-minimised), raises it and activates it: it comes in front
// of every other window, the application's floating ones (settings, walkthrough, about,
// update) included. The level of the application's floating windows is kept here and only
// here: a floating window gives it up while another window is presented and takes it back
// when it is presented itself, so every floating window is shown through present().
void present(QWidget& window, Placement placement = Placement::asIs);

// Ctrl+W closes `window` while it is the active window, as its close button does (its
// close event runs).
void closeOnCtrlW(QWidget& window);

// Moves the window so that its frame is centred on the available area of `screen`; nothing
// without a screen.
void centre(QWidget& window, const QScreen* screen);

} // namespace WindowPresenter
} // namespace vantrel
