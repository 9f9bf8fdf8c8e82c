#pragma once

#include <QIcon>
#include <QPixmap>

namespace vantrel {

// The tray icon: the product mark traced from a rendered glyph, drawn light at rest, red
// while recording, and with a small dot at its top right while an update is waiting (never
// on the recording icon). Sizes are in icon units: every image is 16 units high; the glyph
// keeps its traced aspect ratio; the dot adds 5.5 units of width. Images are drawn at
// kScale device pixels per unit, so that a tray slot of any usual size shows them sharp.
// Each state is drawn once and cached for the rest of the process: at most three images
// exist (idle, idle with the dot, recording), and the two idle ones again in a dark variant
// for light panels. Main thread only.
class MenuBarIcon {
public:
    MenuBarIcon() = delete;

    // Device pixels per icon unit of the drawn images.
    static constexpr qreal kScale = 2.0;
    // The product mark glyph.
    static constexpr char16_t kGlyph = u'V';

    // The cached icon for the state; the same icon (same cacheKey) each time. On a light
    // panel (`onLightPanel`) the resting mark is drawn dark, so that it stays visible.
    static QIcon vantrel(bool recording, bool updateAvailable, bool onLightPanel = false);
    // The cached image behind vantrel(); its device pixel ratio is kScale, so its
    // deviceIndependentSize() is in icon units.
    static QPixmap pixmap(bool recording, bool updateAvailable, bool onLightPanel = false);
    // Whether a panel drawn as `image` (the tray's pixels around and under the icon) is
    // light: its typical pixel, the median of their lightness, is above the middle.
    static bool isLightPanel(const QImage& image);
};

} // namespace vantrel
