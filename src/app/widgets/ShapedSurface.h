#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>

#include <vector>

class QWidget;

namespace vantrel {

// Keeps a top-level window's bounding shape (see WindowShape) equal to the pixels it draws,
// for overlays in the shaped form (no compositing manager, so no translucency): whatever the
// window and its children leave clear is not part of the window, and the screen below shows
// and takes the clicks there.
//
// After each paint of the window it renders the repainted area, the window's own background
// left out and children included, into a clear image and takes the region of the pixels
// drawn there (ShapedPainting::drawnRegion). Where the window only gained pixels the new ones
// join the shape; where anything went away the whole shape is set again, so it is never stale.
// The server drops what the window drew outside its shape, so the new pixels are sent again
// once the shape holds them, rather than when their exposure comes back to the application.
// A child that moves, resizes, shows or hides counts as a repaint of both its old and new
// rectangles. Content scrolled in place (QWidget::scroll) is not seen: windows in the shaped
// form repaint instead.
//
// The shape is set before the window is first mapped, so it never shows as a whole
// rectangle. Outside X11 the region is still followed (shape()), nothing is sent.
//
// The shape is kept in strips of rows, so that a repaint works only on the strips it crosses:
// a full-screen drawing holds tens of thousands of rectangles, and a pen segment must not
// cost a pass over all of them.
class ShapedSurface : public QObject {
    Q_OBJECT
public:
    // Attaches to `window`, a top-level widget; the surface is its child. The window should
    // bypass the window manager and paint without antialiasing (ShapedPainting).
    explicit ShapedSurface(QWidget* window);
    // Leaves the window unshaped.
    ~ShapedSurface() override;

    // Renders the whole window again and sets its shape from it.
    void reset();

    // For tests: the shape as last sent, in window coordinates, and how many changes reached
    // it by union and by a whole new shape.
    QRegion shape() const;
    struct UpdateCounts {
        int united = 0;
        int set = 0;
    };
    UpdateCounts updateCounts() const { return counts_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);
    void markDirty(const QRegion& windowArea);
    void update();
    QRegion drawnIn(const QRegion& area);
    bool reachesWindow() const;
    // The shape within `area`, and the shape with `area` replaced by `drawn` (within it).
    QRegion shapeIn(const QRegion& area) const;
    void replace(const QRegion& area, const QRegion& drawn);

    QPointer<QWidget> window_;
    // Strip i holds the shape's rows from i × kStripRows on.
    static constexpr int kStripRows = 64;
    std::vector<QRegion> strips_;
    QRegion dirty_;
    UpdateCounts counts_;
    bool needsSet_ = true;
    bool rendering_ = false;
    bool inUpdateRequest_ = false;
    bool updateQueued_ = false;
};

} // namespace vantrel
