#pragma once

#include <QString>

namespace vantrel {

// What one mode shows on a tile of the ModeTilePicker. The mode types (CaptureMode,
// ScreenshotMode) provide their label and symbol; the caller adds the hot-key text.
struct ModeTileItem {
    int id = 0;         // the mode, as an integer the caller maps back to its enum
    QString label;      // the caption, already translated
    QString symbolName; // the symbol drawn above the caption
    QString hotKeyText; // the display text of the mode's hot key, may be empty

    friend bool operator==(const ModeTileItem&, const ModeTileItem&) = default;
};

} // namespace vantrel
