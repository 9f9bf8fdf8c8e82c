#pragma once

#include "capture/KeystrokeDisplay.h"

#include <QString>

#include <optional>

namespace vantrel {

// One key press as the pill shows it: its text, whether Ctrl, Alt or Super was held, and when
// it happened (steady-clock uptime, s).
struct Keystroke {
    QString text;
    bool isShortcut = false;
    double uptime = 0.0;
};

// Joins quick typing into one running text and tells, for any moment, what the pill shows
// and how opaque it is. A plain value; the keystroke monitor guards its copy with a lock.
struct KeystrokeBuffer {
    double coalesceWindow = 0.8; // longest pause between two presses joined into one text
    double holdDuration = 1.2;   // fully visible this long after the last press
    double fadeDuration = 0.35;  // then fades out over this long
    int maxLength = 24;          // longest joined text, in characters; older ones drop off the front
    QString text;
    double lastUptime = 0.0;
    bool lastWasShortcut = false;

    // Takes one press. Its text replaces the current one when it or the previous press is a
    // shortcut, when nothing is shown, or when more than `coalesceWindow` (or the whole hold
    // and fade) has passed since the last press; otherwise it is appended and only the last
    // `maxLength` characters (grapheme clusters) stay. A replacing text is kept whole.
    void append(const Keystroke& keystroke);

    // What to show at `uptime`: opacity 1 up to `holdDuration` after the last press (also
    // before it), then a linear fade over `fadeDuration`; nullopt once faded or when empty.
    std::optional<KeystrokeDisplay> display(double uptime) const;

    // Empty text, no last press.
    void clear();

    friend bool operator==(const KeystrokeBuffer&, const KeystrokeBuffer&) = default;
};

} // namespace vantrel
