#pragma once

#include "capture/KeystrokeDisplay.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

namespace vantrel {

class PixelBuffer;

// Draws the keystroke pill: white bold text on a dark translucent capsule, centred
// horizontally near the bottom of the frame, faded by the display's opacity.
//
// Finished pills are kept in a small least-recently-used cache keyed by text and the frame's
// short side, so a text shown over many frames is drawn once and later frames only blend the
// cached image. Used by one thread only (the render thread); it has no lock.
//
// Frames are 32-bit BGRA with premultiplied alpha (QImage::Format_ARGB32_Premultiplied;
// opaque screen frames qualify), rows from the top. The pill's place is defined from the
// frame's bottom-left corner; pillRect() is the one place that turns it into top-left rows.
class KeystrokeRenderer {
public:
    static constexpr int cacheLimit = 32;

    struct CacheKey {
        QString text;
        int minSide = 0; // the frame's short side in pixels, truncated

        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };

    KeystrokeRenderer() = default;
    KeystrokeRenderer(const KeystrokeRenderer&) = delete;
    KeystrokeRenderer& operator=(const KeystrokeRenderer&) = delete;

    // Blends the pill for `display` over the frame, in place. Nothing is drawn when the
    // opacity is not above 0, the text is empty or no pill can be made. The pill is clipped
    // to the frame when it is wider than it.
    void render(uint8_t* bgra, int width, int height, int strideBytes, const KeystrokeDisplay& display);
    void render(PixelBuffer& frame, const KeystrokeDisplay& display);
    // `picture` must be Format_ARGB32_Premultiplied or Format_RGB32; other formats are
    // converted first.
    void render(QImage& picture, const KeystrokeDisplay& display);

    // A pill ready to be blended: its picture, where it goes on the frame (in buffer
    // coordinates; it may reach past the frame's sides) and its fade in 256ths.
    struct Placed {
        QImage pill;
        QRect rect;
        uint32_t fade = 256;
    };
    // The pill for `display` on a frame of `frameSize`, or none when render() would draw
    // nothing.
    std::optional<Placed> place(QSize frameSize, const KeystrokeDisplay& display);
    // Blends `count` pixels of a pill row over the frame's row `target`, faded by `fade` (0 ...
    // 256), as render() does.
    static void blendRow(uint32_t* target, const uint32_t* source, int count, uint32_t fade);

    // The pill for `text` on a frame whose short side is `minSide` pixels: from the cache
    // (which makes it the most recently used) or newly drawn and cached. Null when no pill can
    // be made.
    QImage image(const QString& text, double minSide);

    // Draws one pill (ARGB32_Premultiplied): font size fontSize(minSide), bold system font,
    // width = text advance + 2 × 0.9 f, height = ascent + descent + 2 × 0.45 f, both rounded
    // up; the capsule filled with rgba(0.08, 0.08, 0.10, 0.78) and the text in opaque white.
    // Null for an empty text or a size that is not positive.
    static QImage makePill(const QString& text, double minSide);

    // max(14, 0.034 × minSide): the pill's font size in pixels.
    static double fontSize(double minSide);

    // Where a pill of `pillSize` goes on a frame of `frameSize`, in buffer coordinates (top
    // left, rows downwards). Its bottom-left corner sits at x = (width − pill width) ÷ 2 and
    // 0.05 × the short side above the frame's bottom edge, both rounded half away from zero.
    static QRect pillRect(QSize frameSize, QSize pillSize);

    // The cache as it stands, least recently used first (for tests and diagnostics).
    std::list<CacheKey> cacheOrder() const { return order_; }
    bool isCached(const QString& text, int minSide) const;

private:
    struct KeyHash {
        size_t operator()(const CacheKey& key) const noexcept;
    };

    std::unordered_map<CacheKey, QImage, KeyHash> cache_;
    std::list<CacheKey> order_; // least recently used first
};

} // namespace vantrel
