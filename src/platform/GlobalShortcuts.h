#pragma once

#include "platform/GrabbedChords.h"

#include <QObject>
#include <QString>

#include <expected>
#include <memory>

class QKeyEvent;

namespace vantrel {

enum class ShortcutError {
    NoDisplay,   // no X server to talk to (or the connection to it broke)
    NoModifier,  // a bare key is never grabbed system-wide
    UnknownKey,  // the virtual key code is not one the key table knows
    NotInKeymap, // the current keyboard layout has no key for it
    Taken,       // another program holds the chord (the server answered BadAccess)
    Refused,     // the server refused the grab for another reason
};

// System-wide key chords on X11.
//
// Each chord is grabbed with xcb_grab_key on the root window, through an X connection of
// our own (its socket watched by a QSocketNotifier on the thread that made this object),
// so it works whatever Qt platform plugin runs the windows. A chord is given as a stored
// virtual key code and modifier mask (see MacKeyCodes.h); the keycode comes from the
// current keymap, and grabs are renewed whenever the keymap changes.
//
// - Lock keys: a chord is grabbed together with its NumLock and CapsLock variants (the
//   NumLock bit is read from the modifier mapping), so it fires whatever state those are in.
// - Refusals: grabs are checked requests. BadAccess means another client holds the chord;
//   add() then undoes the variants it did get and reports Taken.
// - Several owners: add() returns one id per call. Owners of the same chord share one grab,
//   counted here, so removing one id never ungrabs the chord under another owner; a press
//   activates every id of the chord.
// - Auto-repeat: holding a chord activates it once, whoever holds the keyboard while it is
//   down (our grab, a window of ours through activateFromOwnGrab(), in turns). The connection
//   also listens to XInput's raw key events, which come whoever holds the keyboard and never
//   for the server's auto-repeats: a press event is a new press when a raw press of its key at
//   its time came, and a repeat otherwise. Without XInput 2.2 a press at our grab of a key
//   already down there (no release in between; detectable auto-repeat is switched on for the
//   connection) is a repeat, and so is a press in a window of ours that Qt marks as one.
//
// - Our own chords: grabbedChords() lists every grab held right now, lock variants
//   included, so that a keyboard watcher can leave our chords out of what it shows.
//
// activated() is emitted after the X events of one read have been handled, never while a
// grab is being made or removed.
class GlobalShortcuts final : public QObject {
    Q_OBJECT
public:
    using Id = quint64;

    // Opens a connection to the display named by $DISPLAY. Without one every add() fails
    // with NoDisplay.
    explicit GlobalShortcuts(QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // The instance the application's hot keys share; made on first use on the main thread
    // and kept until the process ends.
    static GlobalShortcuts& shared();

    bool isConnected() const;

    std::expected<Id, ShortcutError> add(quint32 macKeyCode, quint32 carbonModifiers);
    // Unknown ids (and ids already removed) are ignored.
    void remove(Id id);

    // Whether the chord behind the id is grabbed right now. After a keymap change a chord
    // can lose its grab (the new layout has no such key, or another client took it) and
    // win it back at a later change; grabChanged() reports both.
    bool isGrabbed(Id id) const;

    // The chords grabbed right now, kept current by every grab and ungrab (also those a
    // keymap change or a lost connection makes). Safe to ask from any thread, and it
    // outlives this object (it is then empty).
    std::shared_ptr<const GrabbedChords> grabbedChords() const;

    // A key press that one of our own windows received while it held the keyboard (the
    // capture overlay, the region selector): the X server activates no grab while a client
    // holds the keyboard, so the window hands every press on here. A new press of a grabbed
    // chord activates the chord's ids as a press on the grab does, from the event loop, and
    // gives true. A repeat activates nothing and gives true when it is a repeat of a chord, or
    // of a key whose chord fired and that is still down (its modifiers let go), so the window
    // takes it no further. Any other press gives false.
    bool activateFromOwnGrab(const QKeyEvent& press);

    static QString describe(ShortcutError error);

signals:
    void activated(quint64 id);
    void grabChanged(quint64 id, bool grabbed);

private:
    class Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace vantrel
